#pragma once
// Ctrl-C for the commands that repeat until interrupted (status --watch,
// logs --follow): the first SIGINT or SIGTERM ends them after the round
// under way; other commands keep the default, which ends the process.

#include <chrono>

namespace gantrel::cli {

void catchInterrupt();
bool interrupted();
// Waits `period` or until interrupted; false when interrupted.
bool pause(std::chrono::milliseconds period);

}  // namespace gantrel::cli
