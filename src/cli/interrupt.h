#pragma once
// Ctrl-C for the commands that repeat until interrupted (status --watch,
// logs --follow): SIGINT or SIGTERM ends them after the round under way. An
// upload stops before its next file at the first one, and a second ends the
// process. Other commands keep the default, which ends the process.

#include <atomic>
#include <chrono>

namespace gantrel::cli {

// `once`: only the first signal is caught; the next one has the default
// effect.
void catchInterrupt(bool once = false);
bool interrupted();
// The flag an upload's send loop looks at before each file.
const std::atomic<bool>* interruptFlag();
// Waits `period` or until interrupted; false when interrupted.
bool pause(std::chrono::milliseconds period);

}  // namespace gantrel::cli
