/*
 * Gives each text one keyboard mnemonic by sorting its letter and digit positions into four groups
 * in order of preference, then taking the first position whose lower-case character is not yet in
 * the shared `used` set.
 */
#include "app/mnemonics.h"

#include <vector>

namespace gantrel {


QString withMnemonic(const QString& text, QSet<QChar>& used) {
    std::vector<qsizetype> laterStarts, firstStart, laterOthers, firstOthers;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isLetterOrNumber()) continue;
        const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
        if (wordStart && i > 0 && !firstStart.empty())
            laterStarts.push_back(i);
        else if (wordStart && firstStart.empty())
            firstStart.push_back(i);
        else if (!laterStarts.empty())
            laterOthers.push_back(i);
        else
            firstOthers.push_back(i);
    }
    // For "Save as" with nothing used, laterStarts is [5], so "a" is taken and the result is "Save
    // &as". If "a" were already used, "S" at 0 would come next, giving "&Save as".
    for (const auto* candidates : {&laterStarts, &firstStart, &laterOthers, &firstOthers}) {
        for (qsizetype i : *candidates) {
            const QChar key = text[i].toLower();
            if (used.contains(key)) continue;
            used.insert(key);
            return escapeMnemonic(text.left(i)) + u'&' + escapeMnemonic(text.mid(i));
        }
    }
    return escapeMnemonic(text);
}

QStringList withMnemonics(const QStringList& texts, QSet<QChar>& used) {
    QStringList out;
    for (const QString& t : texts) out.push_back(withMnemonic(t, used));
    return out;
}

}  // namespace gantrel
