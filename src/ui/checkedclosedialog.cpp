/*
 * Closes at once when nothing is unsaved, otherwise only after confirmDiscard says yes. The result
 * is Accepted once markSaved ran, Rejected otherwise.
 */
#include "ui/checkedclosedialog.h"

#include "ui/buttons.h"

namespace gantrel {

CheckedCloseDialog::CheckedCloseDialog(QWidget* parent, Prompt::Button quitDefault)
    : QDialog(parent), quitDefault_(quitDefault) {}

void CheckedCloseDialog::_checkclose() {
    if (_changesdone() && !confirmDiscard(this, quitDefault_)) return;
    done(saved_ ? Accepted : Rejected);
}

}  // namespace gantrel
