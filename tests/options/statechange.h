#pragma once
// Changing a check box or radio button as the operator does, and then
// running what the change queued for the event loop: the work behind the
// XML-RPC switch runs from there, never inside the change itself.

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace gantrel::test {

// Runs the slot calls that a change of state queued.
inline void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

// A click, and what it queued.
inline void press(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    button->click();
    settle();
}

// The way a screen reader changes the state: the accessible "Toggle"
// action, which toggles without a click.
inline void accessibleToggle(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(iface, nullptr);
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()))
        << button->objectName().toStdString();
    actions->doAction(QAccessibleActionInterface::toggleAction());
    settle();
}

}  // namespace gantrel::test
