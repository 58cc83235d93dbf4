#pragma once
// Number fields show and read plain ASCII digits whatever the desktop's
// locale: under Persian or Arabic locales Qt would show and expect other
// digits, and the numbers read back would not be what the device takes.

#include <QLocale>

class QAbstractSpinBox;
class QValidator;

namespace gantrel {

// The C locale without group separators.
QLocale asciiNumberLocale();

// Gives a spin box (or date/time field) the locale above.
void useAsciiDigits(QAbstractSpinBox* field);
// Gives a validator of a line edit the locale above.
void useAsciiDigits(QValidator* validator);

}  // namespace gantrel
