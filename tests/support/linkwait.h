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
#include "device/devicelink.h"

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

// Every job queued on `service`, when it is a link, has run and its answer
// has been handed out (or dropped, for a window that is gone).
inline bool linkIdle(DeviceService& service, int msec = 60000) {
    auto* link = dynamic_cast<DeviceLink*>(&service);
    if (!link) return true;
    // An answer is posted before its job stops counting as pending: one more
    // round hands out the last of them.
    if (!awaitAnswers([&] { return link->pending() == 0; }, msec)) return false;
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    return link->pending() == 0 || linkIdle(service, msec);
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
