/*
 * Polls for windows on timers parented to the application, so steps run while a modal exec()
 * blocks the caller. Each timer deletes itself once it has run its step or given up. Shared
 * pointers carry the clock and the countdown into lambdas that outlive the calling function.
 */
#include "support/modaldriver.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace gantrel::test {

namespace {
constexpr int kPollMs = 5;
}

void whenShown(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> step,
               int boundMs) {
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, clock, boundMs, match = std::move(match),
                      step = std::move(step)] {
                         for (QWidget* w : QApplication::topLevelWidgets()) {
                             // The timer stops before step runs, so a step that opens its own
                             // modal loop cannot trigger it again.
                             if (!w->isVisible() || !match(w)) continue;
                             timer->stop();
                             timer->deleteLater();
                             step(w);
                             return;
                         }
                         if (clock->elapsed() < boundMs) return;
                         timer->stop();
                         timer->deleteLater();
                         ADD_FAILURE() << "the awaited window never showed";
                         // Rejecting every visible dialog ends any exec() the test is stuck in.
                         for (QWidget* w : QApplication::topLevelWidgets())
                             if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                                 d->reject();
                     });
    timer->start();
}

void afterPolls(int polls, std::function<void()> step) {
    auto* timer = new QTimer(qApp);
    auto left = std::make_shared<int>(polls);
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, left, step = std::move(step)] {
        // With polls = 3 the step runs on the third timeout, about 15 ms in; polls of 0 or 1 run
        // it on the first.
        if (--*left > 0) return;
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start();
}

}  // namespace gantrel::test
