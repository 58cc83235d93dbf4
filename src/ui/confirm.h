#pragma once
// The question every editing window asks before it drops unsaved edits.

#include <QWidget>

#include "ui/prompt.h"

namespace gantrel {

// True when the user agrees to close and lose the edits. The connections
// dialog defaults to "yes", every other window to "no".
bool askQuitWithUnsavedChanges(QWidget* parent, Prompt::Button defaultButton = Prompt::Button::No);

}  // namespace gantrel
