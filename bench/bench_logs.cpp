// Log window benchmark, one measurement per process (run_logs_bench.sh runs
// them and prints every figure as a ratio against a reference of the same run):
//
//   bench_logs window PORT SIZE   full load of a SIZE-byte log into the
//       offscreen window, then a resize, a find through all of it and
//       "Clear screen". Prints one line:
//         load_s fetch_s cpu_s gap_ms peak_kib resize_gap_ms find_s
//         find_gap_ms clear_gap_ms clear_ms start_kib after_clear_kib
//   bench_logs bare PORT          the same calls in a bare loop through
//       ServiceClient, bytes joined: wall and CPU seconds
//   bench_logs memory KIND SIZE   full load of a SIZE-byte log that is
//       lines (KIND "lines") or one single line ("oneline"), served in
//       process: seconds, CPU seconds, longest gap (ms), peak growth (KiB)
//   bench_logs append             median time of a poll bringing 1 KiB into a
//       pane that holds 1 MiB and one that holds 64 MiB (ms, ms)
//   bench_logs growing            median time of a poll that extends the
//       last line by 1 KiB, while the line is short and once it holds 4 MiB
//   bench_logs capped CAP SECONDS  a pane that keeps CAP MiB, loaded past its
//       cap, then fed 1 MB a second for SECONDS by its own polls: resident
//       memory when the growth starts and the most during it (KiB), and the
//       longest gap (ms)

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "logs/logfindbar.h"
#include "logs/logpane.h"
#include "logs/store/logtext.h"
#include "logs/varkologfile.h"
#include "heartbeat.h"
#include "processmemory.h"
#include "service/serviceclient.h"

using namespace gantrel;
using gantrel::bench::Heartbeat;
using gantrel::bench::peakKb;
using gantrel::bench::runUntil;
using gantrel::bench::residentKb;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `ms` and returns the longest heartbeat gap, with
// `action` done from the loop at its start.
qint64 gapAround(const std::function<void()>& action, int ms) {
    Heartbeat beat;
    beat.start();
    QTimer::singleShot(0, action);
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= ms; });
    return beat.stop();
}

// The calls of the window, timed: the fetch apart from the display. Until
// it is made live it serves empty logs, so that the window is up and
// painted before the load begins.
class TimedService : public DeviceService {
public:
    explicit TimedService(DeviceServicePtr inner) : inner_(std::move(inner)) {}
    void goLive() { live_ = true; }
    Value call(const std::string& method, const ValueList& params) override {
        if (!live_) return Value::bytes({});
        QElapsedTimer clock;
        clock.start();
        Value v = inner_->call(method, params);
        nanos_ += clock.nsecsElapsed();
        return v;
    }
    double seconds() const { return double(nanos_) / 1e9; }

private:
    DeviceServicePtr inner_;
    qint64 nanos_ = 0;
    bool live_ = false;
};

LogPane* plcPane(VarkoLogfile& w) { return w.findChild<LogPane*>(QStringLiteral("pane_plc")); }

// The whole log is in: a character cut by the end of the log waits.
bool loaded(VarkoLogfile& w, std::int64_t size) {
    return runUntil([&] { return w.mrkplc() > size - 4 && !w.busy(); });
}

int window(int port, std::int64_t size) {
    auto timed = std::make_shared<TimedService>(std::make_shared<ServiceClient>("127.0.0.1", port));
    VarkoLogfile w(nullptr, timed);
    w.resize(1100, 600);
    w.show();
    // The open window with empty panes is where "Clear screen" must come back to.
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() > 300 && !w.busy(); });
    const long start = residentKb();

    timed->goLive();
    Heartbeat beat;
    const double cpu = cpuSeconds();
    beat.start();
    clock.restart();
    QTimer::singleShot(0, &w, [&] { w.get_plclog(true); });
    if (!runUntil([&] { return clock.elapsed() > 5 && w.mrkplc() > size - 4 && !w.busy(); })) return 1;
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpuUsed = cpuSeconds() - cpu;
    const qint64 gap = beat.stop();
    const long peak = peakKb() - start;

    const qint64 resizeGap = gapAround([&] { w.resize(800, 700); }, 300);

    LogFindBar* find = plcPane(w)->findBar();
    find->field()->setText(QStringLiteral("not in this log at all"));
    beat.start();
    clock.restart();
    QTimer::singleShot(0, find, &LogFindBar::findNext);
    runUntil([&] { return clock.elapsed() > 5 && !find->searching(); });
    const double findSeconds = clock.nsecsElapsed() / 1e9;
    const qint64 findGap = beat.stop();

    QPushButton* clear = w.findChild<QPushButton*>(QStringLiteral("btn_clearplc"));
    double clearMs = 0;
    const qint64 clearGap = gapAround(
        [&] {
            QElapsedTimer c;
            c.start();
            clear->click();
            clearMs = c.nsecsElapsed() / 1e6;
        },
        300);
    std::printf("%.4f %.4f %.4f %lld %ld %lld %.4f %lld %lld %.2f %ld %ld\n", seconds, timed->seconds(), cpuUsed,
                static_cast<long long>(gap), peak, static_cast<long long>(resizeGap), findSeconds,
                static_cast<long long>(findGap), static_cast<long long>(clearGap), clearMs, start, residentKb());
    return 0;
}

int bare(int port) {
    ServiceClient cli("127.0.0.1", port);
    QElapsedTimer clock;
    const double cpu = cpuSeconds();
    clock.start();
    std::string all;
    for (;;) {
        const Value v = cli.call("load_plclog", {Value(std::int64_t(all.size())), Value(16384)});
        const std::string& block = v.asBytes();
        all += block;
        if (block.size() < 16384) break;
    }
    std::printf("%.4f %.4f %zu\n", clock.nsecsElapsed() / 1e9, cpuSeconds() - cpu, all.size());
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

std::string oneLine(std::size_t size) {
    std::string out;
    for (int i = 0; out.size() < size; ++i) out += "Größe=" + std::to_string(i) + " € 状态 ";
    out.resize(size);
    // No character cut at the end: pieces of it are appended one after another.
    const std::size_t cut = incompleteUtf8Tail(out);
    out.replace(size - cut, cut, cut, ' ');
    return out;
}

int memory(const std::string& kind, std::int64_t size) {
    auto log = std::make_shared<MemoryLog>();
    log->data = kind == "oneline" ? oneLine(std::size_t(size)) : lines(std::size_t(size));
    const long start = residentKb();
    Heartbeat beat;
    QElapsedTimer clock;
    const double cpu = cpuSeconds();
    clock.start();
    VarkoLogfile w(nullptr, log);
    w.resize(1100, 600);
    w.show();
    beat.start();
    if (!loaded(w, std::int64_t(log->data.size()))) return 1;
    std::printf("%.4f %.4f %lld %ld\n", clock.nsecsElapsed() / 1e9, cpuSeconds() - cpu,
                static_cast<long long>(beat.stop()), peakKb() - start);
    return 0;
}

// Median time of a poll after `grow` added to the log, `rounds` times.
double medianPollMs(VarkoLogfile& w, MemoryLog& log, const std::function<void()>& grow, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        grow();
        QElapsedTimer clock;
        clock.start();
        w.get_plclog(false);
        if (!loaded(w, std::int64_t(log.data.size()))) return -1;
        // The view catches up and paints from the event loop: part of the poll's cost.
        QCoreApplication::processEvents();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

double appendInto(std::size_t held) {
    auto log = std::make_shared<MemoryLog>();
    log->data = lines(held);
    VarkoLogfile w(nullptr, log);
    w.resize(1000, 600);
    w.show();
    if (!loaded(w, std::int64_t(log->data.size()))) return -1;
    const std::string kib = lines(1024);
    return medianPollMs(w, *log, [&] { log->data += kib; }, 101);
}

int append() {
    const double small = appendInto(1u << 20);
    const double large = appendInto(64u << 20);
    std::printf("%.4f %.4f\n", small, large);
    return 0;
}

int growing() {
    auto log = std::make_shared<MemoryLog>();
    log->data = "start\n";
    VarkoLogfile w(nullptr, log);
    w.resize(1000, 600);
    w.show();
    if (!loaded(w, std::int64_t(log->data.size()))) return -1;
    const std::string kib = oneLine(1024);
    auto grow = [&] { log->data += kib; };
    const double early = medianPollMs(w, *log, grow, 21);
    while (log->data.size() < (4u << 20)) log->data += kib;
    w.get_plclog(false);
    if (!loaded(w, std::int64_t(log->data.size()))) return 1;
    const double late = medianPollMs(w, *log, grow, 21);
    std::printf("%.4f %.4f\n", early, late);
    return 0;
}

// A log that grows without the benchmark holding it: its bytes are lines
// repeated, made on demand for each call.
class GeneratedLog : public DeviceService {
public:
    GeneratedLog() : pattern_(lines(1u << 20)) {}
    std::int64_t size = 0;
    Value call(const std::string& method, const ValueList& p) override {
        if (method != "load_plclog") return Value::bytes({});
        const std::int64_t start = std::min<std::int64_t>(p.at(0).asInt(), size);
        const std::int64_t count = std::min<std::int64_t>(p.at(1).asInt(), size - start);
        std::string out;
        out.reserve(std::size_t(count));
        for (std::int64_t at = start; at < start + count;) {
            const auto in = std::size_t(at % std::int64_t(pattern_.size()));
            const std::size_t take = std::min(pattern_.size() - in, std::size_t(start + count - at));
            out.append(pattern_, in, take);
            at += std::int64_t(take);
        }
        return Value::bytes(std::move(out));
    }

private:
    std::string pattern_;
};

int capped(int capMib, int seconds) {
    auto log = std::make_shared<GeneratedLog>();
    log->size = (std::int64_t(capMib) << 20) + (4 << 20);
    VarkoLogfile w(nullptr, log);
    plcPane(w)->setScrollbackMiB(capMib);
    w.resize(1100, 600);
    w.show();
    if (!loaded(w, log->size)) return 1;
    // Settled: a few polls with nothing new.
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() > 2000; });
    const long start = residentKb();
    long most = start;
    // 1 MB a second in tenths; the window polls on its own once a second.
    QTimer grow;
    grow.setInterval(100);
    QObject::connect(&grow, &QTimer::timeout, [&] {
        log->size += 100000;
        most = std::max(most, residentKb());
    });
    Heartbeat beat;
    beat.start();
    grow.start();
    clock.restart();
    runUntil([&] { return clock.elapsed() >= seconds * 1000; });
    grow.stop();
    const qint64 gap = beat.stop();
    most = std::max(most, residentKb());
    std::printf("%ld %ld %lld\n", start, most, static_cast<long long>(gap));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "window" && argc == 4) return window(std::atoi(argv[2]), std::atoll(argv[3]));
    if (mode == "bare" && argc == 3) return bare(std::atoi(argv[2]));
    if (mode == "memory" && argc == 4) return memory(argv[2], std::atoll(argv[3]));
    if (mode == "append") return append();
    if (mode == "growing") return growing();
    if (mode == "capped" && argc == 4) return capped(std::atoi(argv[2]), std::atoi(argv[3]));
    std::fprintf(stderr,
                 "usage: bench_logs window PORT SIZE | bare PORT | memory lines|oneline SIZE | append | growing\n");
    return 2;
}
