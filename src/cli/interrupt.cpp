#include "cli/interrupt.h"

#include <csignal>
#include <thread>

namespace gantrel::cli {

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void onInterrupt(int) { g_interrupted = 1; }
}  // namespace

void catchInterrupt() {
    struct sigaction sa = {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool interrupted() { return g_interrupted != 0; }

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
