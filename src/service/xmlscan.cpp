#include "service/xmlscan.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace gantrel {

namespace {

// Every byte from 0x80 up belongs to a well-formed UTF-8 sequence, and no
// byte is NUL: then no reading of the text sees an ASCII byte as anything
// but itself.
bool plainUtf8(const unsigned char* p, std::size_t size) {
    const unsigned char* const end = p + size;
    while (p < end) {
        const unsigned char c = *p;
        if (c >= 0x01 && c < 0x80) {
            ++p;
            continue;
        }
        int more;
        unsigned char low = 0x80, high = 0xbf;  // the second byte's range
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            if (c == 0xe0) low = 0xa0;   // no overlong forms
            if (c == 0xed) high = 0x9f;  // no surrogates
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;  // nothing past U+10FFFF
        } else {
            return false;  // NUL, a stray continuation byte, or no lead byte
        }
        if (end - p <= more) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int k = 2; k <= more; ++k)
            if (p[k] < 0x80 || p[k] > 0xbf) return false;
        p += more + 1;
    }
    return true;
}

}  // namespace

MarkupScan scanMarkup(const char* xml, std::size_t size, int limit) {
    const std::string_view text(xml, size);
    MarkupScan scan;
    if (!plainUtf8(reinterpret_cast<const unsigned char*>(xml), size)) {
        scan.notUtf8 = true;
        return scan;
    }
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
            // An empty element is opened and closed at once: one level
            // deeper, for a moment.
            const bool empty = j < size && j > i + 1 && text[j - 1] == '/';
            scan.depth = std::max(scan.depth, depth + 1);
            if (scan.depth > limit) return scan;
            if (!empty) ++depth;
            i = j;
        }
        if (i >= size) break;
    }
    return scan;
}

}  // namespace gantrel
