#pragma once
// Keyboard mnemonics for texts that come out of the translation lookup: the
// catalogs hold plain texts, and the "&" is placed here, on a letter that no
// other text of the same menu or window already uses. Placing it after the
// lookup keeps every language free of clashes without hand-picked letters.

#include <QSet>
#include <QString>
#include <QStringList>

#include "ui/plaintext.h"

class QWidget;

namespace gantrel {

// Marks one letter of each text, preferring the first letter of a later
// word, then of the first word, then any letter of a later word, then any; `used` carries the letters
// taken so far (lower case) and is updated. A text with no free letter stays
// without a mnemonic. "&" already in a text is escaped first.
QStringList withMnemonics(const QStringList& texts, QSet<QChar>& used);
QString withMnemonic(const QString& text, QSet<QChar>& used);

// The letter after a single "&" of `text` ("&&" is a literal ampersand), in
// lower case; null when the text has none.
QChar mnemonicOf(const QString& text);

// `text` as shown, every "&&" read as "&" and the mnemonic marker dropped.
QString withoutMnemonic(const QString& text);

// Gives every push button, check box, radio button, checkable group and
// buddied label of `window` that has none a mnemonic no other control of the
// window or its menu bar uses. Letters already placed (a "&" in the text) are
// kept unless an earlier control has the same one. Controls
// marked with keepWithoutMnemonic() and texts holding an escaped "&&" (text
// shown as it came) are left alone. Run again after controls are added or
// their texts change.
void assignMnemonics(QWidget* window);

// Marks a control whose text is not ours (a device's name) or that exists once
// per device or IO: it never gets a mnemonic. Tab reaches it.
void keepWithoutMnemonic(QWidget* control);
bool keptWithoutMnemonic(const QWidget* control);

}  // namespace gantrel
