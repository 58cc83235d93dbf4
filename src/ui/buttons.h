#pragma once
// The small pieces every window builds its buttons and its closing from.

#include <QString>

#include "ui/prompt.h"

class QPushButton;
class QWidget;

namespace gantrel {

// A push button named `name` (its object name, which tests find it by) that
// Return in a field never presses behind the operator's back.
QPushButton* makeButton(const QString& text, const char* name, QWidget* parent);

// Asks "Do you really want to quit?" before unsaved edits are dropped; true
// only on "yes" while `dialog` still exists. The default answer keeps the
// edits unless the window says otherwise.
bool confirmDiscard(QWidget* dialog, Prompt::Button defaultAnswer = Prompt::Button::No);

}  // namespace gantrel
