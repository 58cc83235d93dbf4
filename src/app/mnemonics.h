#pragma once
// Keyboard mnemonics for texts that come out of the translation lookup: the
// catalogs hold plain texts, and the "&" is placed here, on a letter that no
// other text of the same menu or window already uses.

#include <QSet>
#include <QString>
#include <QStringList>

#include "ui/plaintext.h"

namespace gantrel {

// Marks one letter of each text, preferring the first letter of a later
// word, then of the first word, then any letter of a later word, then any; `used` carries the letters
// taken so far (lower case) and is updated. A text with no free letter stays
// without a mnemonic. "&" already in a text is escaped first.
QStringList withMnemonics(const QStringList& texts, QSet<QChar>& used);
QString withMnemonic(const QString& text, QSet<QChar>& used);

}  // namespace gantrel
