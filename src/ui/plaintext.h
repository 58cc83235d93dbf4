#pragma once
// Showing text that came from the device (names, versions, replies, file
// names) as it is: never as rich text, never with a mnemonic.

#include <QString>

class QLabel;
class QWidget;

namespace gantrel {

// The most of one device text that a label or title shows, and of a whole
// box. A device may send megabytes where a version or a name is expected;
// laying out such a text freezes the window for minutes at every repaint.
inline constexpr int kShownTextMax = 1000;
inline constexpr int kBoxTextMax = 8000;

// `text` cut to `max` characters, the cut marked with an ellipsis; never
// cuts a surrogate pair in two.
QString boundedText(const QString& text, int max = kShownTextMax);

// The text escaped for a window title: Qt would hide "[*]" as the
// modification mark. Cut to kShownTextMax characters.
QString plainWindowTitle(const QString& text);

// A text shown as it is on a button, a group's title or a menu entry, with
// "&" doubled so it is not read as a mnemonic.
QString escapeMnemonic(QString text);

// Sets a label's text as plain text: markup is shown, not interpreted, and
// no link or image is followed or loaded. A label that is nobody's buddy
// shows "&" as it is. Cut to kShownTextMax characters.
void setPlainText(QLabel* label, const QString& text);

// Sets a window's title through plainWindowTitle().
void setPlainWindowTitle(QWidget* window, const QString& text);

}  // namespace gantrel
