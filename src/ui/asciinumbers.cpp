/*
 * Builds the C locale with group separators both omitted and rejected, and gives it to spin boxes
 * and line-edit validators so they show and read plain ASCII digits.
 */
#include "ui/asciinumbers.h"

#include <QAbstractSpinBox>
#include <QValidator>

namespace gantrel {

QLocale asciiNumberLocale() {
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

void useAsciiDigits(QAbstractSpinBox* field) {
    field->setLocale(asciiNumberLocale());
    // The spin box has its own group-separator switch, which is turned off here as well as in the
    // locale.
    field->setGroupSeparatorShown(false);
}

void useAsciiDigits(QValidator* validator) { validator->setLocale(asciiNumberLocale()); }

}  // namespace gantrel
