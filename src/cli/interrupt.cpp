/*
 * Keeps one process-wide flag that SIGINT and SIGTERM set once catchInterrupt has installed the
 * handler; interrupted() and interruptFlag() read it, and nothing here resets it. pause() sleeps
 * in steps of at most 50 ms, so a signal ends the wait within about that time.
 */
#include "cli/interrupt.h"

#include <csignal>
#include <thread>

namespace gantrel::cli {

namespace {
// Lock-free, so a signal handler may set it.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
extern "C" void onInterrupt(int) { g_interrupted.store(true); }
}  // namespace

void catchInterrupt(bool once) {
    struct sigaction sa = {};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = once ? SA_RESETHAND : 0;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool interrupted() { return g_interrupted.load(); }

const std::atomic<bool>* interruptFlag() { return &g_interrupted; }

bool pause(std::chrono::milliseconds period) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + period;
    while (!interrupted()) {
        const auto now = steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(end - now, milliseconds(50)));
    }
    return false;
}

}  // namespace gantrel::cli
