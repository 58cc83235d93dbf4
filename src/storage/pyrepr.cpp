// The runtime's notation of a value (repr), for messages and tests.
#include <bit>
#include <charconv>
#include <cmath>

#include "storage/pyvalue_p.h"

namespace gantrel {

using detail::PyValueOps;

namespace {

// Double quotes are used only when the text holds a single quote and no double quote, so it's
// becomes "it's". When both kinds appear, single quotes are used and \' is escaped. Other control
// bytes and 0x7f, plus every byte from 0x80 up in bytes, become \x with two lowercase hex digits:
// 0x1b gives \x1b. In a str, bytes from 0x80 up pass through unchanged.
void appendQuoted(std::string& out, const std::string& s, bool isBytes) {
    if (isBytes)
        out += 'b';
    const bool useDouble = s.find('\'') != std::string::npos && s.find('"') == std::string::npos;
    const char quote = useDouble ? '"' : '\'';
    out += quote;
    static const char hex[] = "0123456789abcdef";
    for (unsigned char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f || (isBytes && c >= 0x80)) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += quote;
}

// std::to_chars writes the shortest text that reads back as the same double. When that text has no
// '.' or 'e', ".0" is appended so it still reads as a float: 3.0 prints as "3" and becomes "3.0".
void appendFloat(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "nan";
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    out += text;
    if (text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

}  // namespace

// Nesting is walked with an explicit stack of frames instead of recursion. emit writes a scalar
// whole, but for a container it writes the opening bracket and pushes a frame; the loop then
// resumes the top frame at its next slot.
std::string PyValue::repr() const {
    std::string out;
    struct Frame {
        const PyValue* v;
        std::size_t next;
    };
    std::vector<Frame> frames;
    auto emit = [&](const PyValue& v) {
        switch (v.tag_) {
        case Tag::None: out += "None"; break;
        case Tag::Bool: out += v.b_ ? "True" : "False"; break;
        case Tag::Int: out += std::to_string(v.i_); break;
        case Tag::Big: out += v.big_->str(); break;
        case Tag::Float: appendFloat(out, v.f_); break;
        case Tag::Str: appendQuoted(out, v.s_, false); break;
        case Tag::Bytes: appendQuoted(out, v.s_, true); break;
        case Tag::List: out += '['; frames.push_back({&v, 0}); break;
        case Tag::Tuple: out += '('; frames.push_back({&v, 0}); break;
        case Tag::Dict: out += '{'; frames.push_back({&v, 0}); break;
        }
    };
    emit(*this);
    while (!frames.empty()) {
        Frame& f = frames.back();
        const PyValue& v = *f.v;
        // The slot is read and advanced before emit runs, because emit may push a frame and
        // reallocate frames, which leaves f dangling.
        const std::size_t i = f.next++;
        if (v.tag_ == Tag::Dict) {
            const PyDict& items = v.dict_->items;
            // Slots alternate key, value.
            if (i == 2 * items.size()) {
                out += '}';
                frames.pop_back();
                continue;
            }
            // A dictionary with two entries has slots 0 to 3 (key, value, key, value), and slot 4
            // writes the closing brace. Slot 2 writes ", " and then the second key.
            if (i % 2 == 0) {
                if (i > 0)
                    out += ", ";
                emit(items[i / 2].first);
            } else {
                out += ": ";
                emit(items[i / 2].second);
            }
            continue;
        }
        // Lists and tuples share this path. A one-item tuple gets a trailing comma, as in (5,),
        // and an empty one prints as ().
        const PyList& items = v.list_->items;
        if (i == items.size()) {
            if (v.tag_ == Tag::Tuple)
                out += items.size() == 1 ? ",)" : ")";
            else
                out += ']';
            frames.pop_back();
            continue;
        }
        if (i > 0)
            out += ", ";
        emit(items[i]);
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const PyValue& value) { return os << value.repr(); }

}  // namespace gantrel
