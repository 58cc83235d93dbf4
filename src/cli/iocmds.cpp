#include "cli/commands.h"

namespace gantrel::cli {

void addIoCommands(std::vector<Command>&) {}

}  // namespace gantrel::cli
