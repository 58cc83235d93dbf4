#include "cli/commands.h"

namespace gantrel::cli {

void addTransferCommands(std::vector<Command>&) {}

}  // namespace gantrel::cli
