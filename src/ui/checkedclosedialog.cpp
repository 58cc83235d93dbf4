#include "ui/checkedclosedialog.h"

#include "settings/translation.h"

namespace gantrel {

CheckedCloseDialog::CheckedCloseDialog(QWidget* parent, Prompt::Button quitDefault)
    : QDialog(parent), quitDefault_(quitDefault) {}

void CheckedCloseDialog::_checkclose() {
    if (_changesdone() &&
        !Prompt::askYesNo(this, T("Question"),
                          T("Do you really want to quit? \nUnsaved changes will be lost"),
                          quitDefault_))
        return;
    done(saved_ ? Accepted : Rejected);
}

}  // namespace gantrel
