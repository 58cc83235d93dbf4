#pragma once
// Waiting for the answers of device links in tests against the simulator.
// Only the answers are delivered meanwhile, not timers: a test drives the
// ticks itself, so what it counts does not depend on the machine's speed.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <chrono>
#include <functional>
#include <thread>

#include "app/gantrel.h"

namespace gantrel::test {

// Delivers links' answers until `done` holds; false after `msec`.
inline bool awaitAnswers(const std::function<bool()>& done, int msec = 60000) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        if (done()) return true;
        if (clock.elapsed() > msec) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The connect procedure, through to the probe's answer.
inline bool connectAndWait(Gantrel& w, const QString& name, bool reconnect = false) {
    w._opt_conn(name, reconnect);
    return awaitAnswers([&] { return !w.probing(); });
}

// One status poll, through to its answer.
inline bool pollAndWait(Gantrel& w) {
    w.tmr_plcrunning();
    return awaitAnswers([&] { return !w.statusPending(); });
}

}  // namespace gantrel::test
