#pragma once
// A dialog that asks before it drops unsaved edits. "Close", Escape and the
// window's close button all come to _checkclose().

#include <QDialog>

#include "ui/prompt.h"

namespace gantrel {

class CheckedCloseDialog : public QDialog {
    Q_OBJECT
public:
    // Closes at once when nothing is unsaved; otherwise asks "Do you really
    // want to quit?" and closes only on "yes".
    void _checkclose();
    void reject() override { _checkclose(); }

protected:
    // The question defaults to "no": Escape then Return never throws away
    // the operator's edits.
    explicit CheckedCloseDialog(QWidget* parent,
                                Prompt::Button quitDefault = Prompt::Button::No);
    virtual bool _changesdone() const = 0;
    // After a successful save: exec() returns Accepted once the dialog closes.
    void markSaved() { saved_ = true; }

private:
    Prompt::Button quitDefault_;
    bool saved_ = false;
};

}  // namespace gantrel
