#pragma once
// Toggles a check box or radio button the way a screen reader does: through
// the accessible "Toggle" action, which changes the state without a click.

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <gtest/gtest.h>

namespace gantrel::test {

inline void accessibleToggle(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(iface, nullptr);
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()))
        << button->objectName().toStdString();
    actions->doAction(QAccessibleActionInterface::toggleAction());
}

}  // namespace gantrel::test
