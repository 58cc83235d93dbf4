/*
 * Fills single-digit placeholders "{0}" to "{9}" in one left-to-right pass, copying every other
 * character as it is.
 */
#include "ui/textfill.h"

#include <vector>

namespace gantrel {

QString fillText(const QString& pattern, std::initializer_list<QString> args) {
    const std::vector<QString> values(args);
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // A placeholder is exactly three characters, so "{10}" stays text; with values "a" and
        // "b", "{1}{5}" gives "b{5}".
        if (pattern[i] == u'{' && i + 2 < pattern.size() && pattern[i + 2] == u'}') {
            const int n = pattern[i + 1].digitValue();
            if (n >= 0 && static_cast<std::size_t>(n) < values.size()) {
                out += values[static_cast<std::size_t>(n)];
                i += 2;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace gantrel
