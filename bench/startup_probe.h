#pragma once
// Shared by the two start-up programs: notes when the window is first
// painted, idles a second, then prints one JSON line and ends the program.
//
// The time origin is GANTREL_BENCH_T0_NS, a CLOCK_MONOTONIC reading the
// launching script takes just before it starts the process; without it, the
// process start time from /proc/self/stat (10 ms resolution).

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <link.h>
#include <unistd.h>

namespace gantrel::bench {

inline long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

inline long long processStartNs() {
    if (const char* t0 = std::getenv("GANTREL_BENCH_T0_NS")) return std::atoll(t0);
    // Field 22 of /proc/self/stat: start time in clock ticks after boot.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return monotonicNs();
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const long long ticks = fields.size() > 19 ? fields[19].toLongLong() : 0;
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const long long sinceBoot = boot.tv_sec * 1000000000LL + boot.tv_nsec;
    const long long startSinceBoot = ticks * 1000000000LL / sysconf(_SC_CLK_TCK);
    return monotonicNs() - (sinceBoot - startSinceBoot);
}

inline long rssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// Shared objects mapped into the process (libraries, plugins, the vDSO): a
// count that, unlike the times, does not depend on the machine's load.
inline int sharedObjects() {
    int count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* n) {
            if (info->dlpi_name && info->dlpi_name[0]) ++*static_cast<int*>(n);
            return 0;
        },
        &count);
    return count;
}

class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, long long t0, long long entry)
        : t0_(t0), entry_(entry) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && shown_ == 0) {
            shown_ = monotonicNs();
            objects_ = sharedObjects();
            watched->removeEventFilter(this);
            QTimer::singleShot(1000, qApp, [this] {
                std::printf("{\"main_ms\": %.2f, \"shown_ms\": %.2f, \"rss_kb\": %ld, "
                            "\"objects\": %d}\n",
                            (entry_ - t0_) / 1e6, (shown_ - t0_) / 1e6, rssKb(), objects_);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    long long t0_, entry_, shown_ = 0;
    int objects_ = 0;
};

}  // namespace gantrel::bench
