#include "cli/commands.h"

namespace gantrel::cli {

void addConfigCommands(std::vector<Command>&) {}

}  // namespace gantrel::cli
