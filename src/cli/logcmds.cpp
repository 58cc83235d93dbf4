#include "cli/commands.h"

namespace gantrel::cli {

void addLogCommands(std::vector<Command>&) {}

}  // namespace gantrel::cli
