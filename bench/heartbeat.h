#pragma once
// How long the window thread goes without answering: a 10 ms timer whose
// longest gap is the figure, and running the event loop for a while or
// until something holds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace gantrel::bench {

// The longest time the event loop went without running a 10 ms timer.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, beat_.restart()); });
    }
    void start() {
        longest_ = 0;
        beat_.start();
        timer_.start();
    }
    qint64 stop() {
        timer_.stop();
        return std::max(longest_, beat_.elapsed());
    }

private:
    QTimer timer_;
    QElapsedTimer beat_;
    qint64 longest_ = 0;
};

// Runs the event loop until `done`; false after `limitMs` (ten minutes).
inline bool runUntil(const std::function<bool()>& done, int limitMs = 600000) {
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (guard.elapsed() > limitMs) return false;
    }
    return true;
}

// Runs the event loop for `ms`.
inline void runFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= ms; });
}

}  // namespace gantrel::bench
