#pragma once
// Showing text that came from the device (names, versions, replies, file
// names) as it is: never as rich text, never with a mnemonic.

#include <QString>

class QLabel;
class QWidget;

namespace gantrel {

// The text escaped for a window title: Qt would hide "[*]" as the
// modification mark.
QString plainWindowTitle(const QString& text);

// Sets a label's text as plain text: markup is shown, not interpreted, and
// no link or image is followed or loaded. A label that is nobody's buddy
// shows "&" as it is.
void setPlainText(QLabel* label, const QString& text);

// Sets a window's title through plainWindowTitle().
void setPlainWindowTitle(QWidget* window, const QString& text);

}  // namespace gantrel
