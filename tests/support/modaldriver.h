#pragma once
// Acting on real boxes and choosers while their exec() waits, the way a user
// would: a timer polls for the window and runs a step on it. Tests switch
// the prompt queue off with RealPrompts to see Qt's own windows.

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <functional>

#include "ui/prompt.h"

namespace gantrel::test {

// Shows real boxes and choosers for as long as it lives.
class RealPrompts {
public:
    RealPrompts() : was_(Prompt::testMode()) { Prompt::setTestMode(false); }
    ~RealPrompts() { Prompt::setTestMode(was_); }
    RealPrompts(const RealPrompts&) = delete;
    RealPrompts& operator=(const RealPrompts&) = delete;

private:
    bool was_;
};

// Polls every few milliseconds for the first visible top-level widget for
// which `match` holds and runs `step` on it once. A window that never shows
// within the generous bound fails the test, and every open dialog is then
// rejected so the test cannot hang.
void whenShown(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> step,
               int boundMs = 20000);

template <class W>
void whenShown(std::function<void(W*)> step, int boundMs = 20000) {
    whenShown([](QWidget* w) { return qobject_cast<W*>(w) != nullptr; },
              [step = std::move(step)](QWidget* w) { step(qobject_cast<W*>(w)); }, boundMs);
}

// Runs `step` after `polls` rounds of the event loop, each a few
// milliseconds apart: lets a window stay open while timers would fire.
void afterPolls(int polls, std::function<void()> step);

}  // namespace gantrel::test
