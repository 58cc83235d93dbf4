/*
 * Copies the pattern character by character, replacing "{n}" for a single digit n below
 * args.size() by args[n]; "{12}", "{9}" with fewer args, and inserted text stay as written.
 */
#include "settings/textfill.h"

namespace gantrel {

QString fillText(const QString& pattern, const QStringList& args) {
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'{' && i + 2 < pattern.size() && pattern[i + 2] == u'}') {
            const int n = pattern[i + 1].digitValue();
            if (n >= 0 && n < args.size()) {
                out += args[n];
                i += 2;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace gantrel
