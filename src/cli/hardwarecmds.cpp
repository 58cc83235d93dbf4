#include "cli/commands.h"

namespace gantrel::cli {

void addHardwareCommands(std::vector<Command>&) {}

}  // namespace gantrel::cli
