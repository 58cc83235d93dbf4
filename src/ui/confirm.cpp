/*
 * Asks the quit question with the caller's default answer. Unlike confirmDiscard, it returns the
 * answer without checking that the parent outlived the box.
 */
#include "ui/confirm.h"

#include "app/mytools.h"

namespace gantrel {

bool askQuitWithUnsavedChanges(QWidget* parent, Prompt::Button defaultButton) {
    return Prompt::askYesNo(parent, T("Question"),
                            T("Do you really want to quit? \nUnsaved changes will be lost"),
                            defaultButton);
}

}  // namespace gantrel
