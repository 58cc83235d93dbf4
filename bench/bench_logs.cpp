// Log window benchmark, one measurement per run (the script run_logs_bench.sh
// runs them in separate processes and prints the ratios):
//   bench_logs window PORT SIZE  full load of a SIZE-byte log into the
//                                 offscreen window: seconds, the longest gap
//                                 of a 10 ms heartbeat timer (ms) and the
//                                 growth of peak resident memory (KiB)
//   bench_logs bare PORT          the same calls in a bare loop through
//                                 ServiceClient, bytes joined: seconds
//   bench_logs append             median time of a poll bringing 1 KiB into a
//                                 pane that holds 1 MiB and one holding 64 MiB
//                                 (in-process service): two figures in ms

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "logs/varkologfile.h"
#include "service/serviceclient.h"

using namespace gantrel;

namespace {

long statusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return 0;
}

bool waitFor(VarkoLogfile& w, std::int64_t size) {
    QElapsedTimer guard;
    guard.start();
    while (!(w.mrkplc() == size && !w.busy())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (guard.elapsed() > 600000) return false;
    }
    return true;
}

int window(int port, std::int64_t size) {
    const long before = statusKb("VmRSS:");
    auto cli = std::make_shared<ServiceClient>("127.0.0.1", port);
    QElapsedTimer clock, beat;
    qint64 longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest = std::max(longest, beat.restart());
    });
    clock.start();
    VarkoLogfile w(nullptr, cli);
    w.show();
    // The load runs from the event loop, which the heartbeat shares.
    beat.start();
    heartbeat.start();
    if (!waitFor(w, size)) return 1;
    const double seconds = clock.nsecsElapsed() / 1e9;
    heartbeat.stop();
    std::printf("%.4f %lld %ld\n", seconds, static_cast<long long>(longest),
                statusKb("VmHWM:") - before);
    return 0;
}

int bare(int port) {
    ServiceClient cli("127.0.0.1", port);
    QElapsedTimer clock;
    clock.start();
    std::string all;
    for (;;) {
        const Value v = cli.call("load_plclog", {Value(std::int64_t(all.size())), Value(16384)});
        const std::string& block = v.asBytes();
        all += block;
        if (block.size() < 16384) break;
    }
    std::printf("%.4f %zu\n", clock.nsecsElapsed() / 1e9, all.size());
    return 0;
}

// A log in memory, served without any transport.
class MemoryLog : public DeviceService {
public:
    std::string data;
    Value call(const std::string& method, const ValueList& p) override {
        if (method != "load_plclog") return Value::bytes({});
        const auto start = std::size_t(p.at(0).asInt());
        return Value::bytes(data.substr(std::min(start, data.size()), std::size_t(p.at(1).asInt())));
    }
};

std::string lines(std::size_t size) {
    std::string out;
    for (int i = 0; out.size() < size; ++i)
        out += "2026-12-16 INFO Größe " + std::to_string(i) + " € 状态 normal, counter ok\n";
    out.resize(size - 1);
    return out + '\n';
}

double medianPollMs(std::size_t held) {
    auto log = std::make_shared<MemoryLog>();
    log->data = lines(held);
    VarkoLogfile w(nullptr, log);
    w.resize(1000, 600);
    w.show();
    if (!waitFor(w, std::int64_t(log->data.size()))) return -1;
    const std::string kib = lines(1024);
    std::vector<double> ms;
    for (int i = 0; i < 101; ++i) {
        log->data += kib;
        QElapsedTimer clock;
        clock.start();
        w.get_plclog(false);
        if (!waitFor(w, std::int64_t(log->data.size()))) return -1;
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

int append() {
    const double small = medianPollMs(1u << 20);
    const double large = medianPollMs(64u << 20);
    std::printf("%.4f %.4f\n", small, large);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "window" && argc == 4) return window(std::atoi(argv[2]), std::atoll(argv[3]));
    if (mode == "bare" && argc == 3) return bare(std::atoi(argv[2]));
    if (mode == "append") return append();
    std::fprintf(stderr, "usage: bench_logs window PORT SIZE | bare PORT | append\n");
    return 2;
}
