#include "service/xmlscan.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace gantrel {

MarkupScan scanMarkup(const char* xml, std::size_t size, int limit) {
    const std::string_view text(xml, size);
    MarkupScan scan;
    int depth = 0;
    std::size_t i = 0;
    // Past the end of a construct that is never closed the parser stops with
    // an error, so nothing after it can open an element.
    auto skipPast = [&](std::size_t from, std::string_view end) {
        const std::size_t at = text.find(end, from);
        i = at == std::string_view::npos ? size : at + end.size();
    };
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i + 1);
        if (rest.starts_with("!--")) {
            skipPast(i + 4, "-->");
        } else if (rest.starts_with("![CDATA[")) {
            skipPast(i + 9, "]]>");
        } else if (rest.starts_with('!')) {
            scan.declaration = true;
            return scan;
        } else if (rest.starts_with('?')) {
            skipPast(i + 2, "?>");
        } else if (rest.starts_with('/')) {
            depth = std::max(0, depth - 1);
            i += 2;
        } else {
            // A start tag, whatever follows the '<': counting too many only
            // makes the bound safer. It ends at the first '>' outside quotes;
            // an unterminated one still counts as open.
            std::size_t j = i + 1;
            char quote = 0;
            for (; j < size; ++j) {
                const char c = text[j];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            const bool empty = j < size && j > i + 1 && text[j - 1] == '/';
            if (!empty) {
                ++depth;
                scan.depth = std::max(scan.depth, depth);
                if (depth > limit) return scan;
            }
            i = j;
        }
        if (i >= size) break;
    }
    return scan;
}

}  // namespace gantrel
