/*
 * Keeps the shared socket time-out in an atomic, set and read from any thread.
 */
#include "service/timeout.h"

#include <atomic>

namespace gantrel {

namespace {
std::atomic<int> g_timeout{kTimeoutProbeSeconds};
}

void setSocketTimeout(int seconds) { g_timeout.store(seconds); }
int socketTimeout() { return g_timeout.load(); }

}  // namespace gantrel
