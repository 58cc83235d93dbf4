// Writing a methodCall. Python's service reads it with expat and
// xmlrpc.client, so every value must come out as the one Python reads back:
// text as UTF-8 with a carriage return kept as one, doubles in the shortest
// form that parses to the same bits, inf and nan as Python writes them.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "service/base64.h"
#include "service/errors.h"
#include "service/xmlcodec.h"

namespace gantrel {

namespace {

// Every refusal of an argument is a BadRequest TransportError whose message starts with the
// method, e.g. "cannot send foo: text is not UTF-8".
[[noreturn]] void badRequest(const std::string& method, const std::string& why) {
    throw TransportError(TransportError::Kind::BadRequest, "cannot send " + method + ": " + why);
}

// Why `s` cannot stand in an XML 1.0 document as text, or nullptr. Only
// well-formed UTF-8 of the characters XML allows: tab, line feed, carriage
// return, U+0020 up to U+10FFFF less the surrogates, U+FFFE and U+FFFF.
const char* unfitText(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return "text holds a control character that XML cannot carry";
            ++p;
            continue;
        }
        int more;
        std::uint32_t cp;
        // The lead byte fixes how many continuation bytes follow and seeds the code point with its
        // payload bits. C0, C1 and F5 to FF can never start a valid sequence, so they fall to the
        // else.
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return "text is not UTF-8";
        }
        // The lead byte and its `more` continuation bytes must all lie before end: with end - p ==
        // 1 and more == 1 the check refuses it.
        if (end - p <= more) return "text is not UTF-8";
        for (int k = 1; k <= more; ++k) {
            if ((p[k] & 0xc0) != 0x80) return "text is not UTF-8";
            cp = (cp << 6) | (p[k] & 0x3f);
        }
        // Each length has a least code point, and anything below it is an overlong form: E0 80 80
        // decodes to 0, under 0x800, and is refused. F4 90 80 80 gives 0x110000, past the top.
        const std::uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return "text is not UTF-8";
        if (cp == 0xfffe || cp == 0xffff)
            return "text holds a character that XML cannot carry (U+FFFE or U+FFFF)";
        p += more + 1;
    }
    return nullptr;
}

class Marshaller {
public:
    Marshaller(const std::string& method, CallWriter& out) : method_(method), out_(out) {}

    // Params are written in order, each in its own <param>, starting at depth 1, so a top-level
    // value counts as one level against kMaxValueDepth.
    void call(const ValueList& params) {
        out_.text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<methodCall>\r\n");
        textElement("methodName", method_);
        out_.text("\r\n<params>\r\n");
        for (const Value& p : params) {
            out_.text("<param>");
            value(p, 1);
            out_.text("</param>\r\n");
        }
        out_.text("</params>\r\n</methodCall>\r\n");
    }

private:
    void value(const Value& v, int depth) {
        // A refusal throws partway through writing, and whatever already went to out_ stays
        // written.
        if (depth > kMaxValueDepth) badRequest(method_, "arguments nested too deeply");
        out_.text("<value>");
        switch (v.type()) {
        case Value::Type::Nil: out_.text("<nil/>"); break;
        case Value::Type::Bool: out_.text(v.asBool() ? "<boolean>1</boolean>" : "<boolean>0</boolean>"); break;
        case Value::Type::Int: {
            const std::int64_t i = v.asInt();
            // i4 holds only signed 32 bits, so 2147483648 or -2147483649 is refused instead of
            // being sent.
            if (i < std::numeric_limits<std::int32_t>::min() ||
                i > std::numeric_limits<std::int32_t>::max())
                badRequest(method_, "integer " + std::to_string(i) +
                                        " is outside the XML-RPC range (signed 32 bits)");
            out_.text("<i4>");
            out_.text(std::to_string(i));
            out_.text("</i4>");
            break;
        }
        case Value::Type::Double:
            out_.text("<double>");
            out_.text(formatDouble(v.asDouble()));
            out_.text("</double>");
            break;
        case Value::Type::String: textElement("string", v.asString()); break;
        case Value::Type::Bytes:
            out_.text("<base64>\r\n");
            out_.bytes(v.asBytes());
            out_.text("</base64>");
            break;
        case Value::Type::Array:
            out_.text("<array><data>\r\n");
            for (const Value& item : v.asList()) {
                value(item, depth + 1);
                out_.text("\r\n");
            }
            out_.text("</data></array>");
            break;
        case Value::Type::Struct:
            out_.text("<struct>\r\n");
            // Members go out in the order asStruct yields them, and each name is checked and
            // escaped like any other text.
            for (const auto& [name, member] : v.asStruct()) {
                out_.text("<member>");
                textElement("name", name);
                out_.text("\r\n");
                value(member, depth + 1);
                out_.text("</member>\r\n");
            }
            out_.text("</struct>");
            break;
        case Value::Type::DateTime:
            // Carried back as it came; only what XML cannot hold is refused.
            textElement("dateTime.iso8601", v.asDateTime());
            break;
        }
        out_.text("</value>");
    }

    // <tag>text</tag>, the text checked and escaped.
    void textElement(std::string_view tag, std::string_view text) {
        // The text is checked before the opening tag goes out, so a refused text writes none of
        // its element.
        checkText(text);
        out_.text("<");
        out_.text(tag);
        out_.text(">");
        escaped(text);
        out_.text("</");
        out_.text(tag);
        out_.text(">");
    }

    void checkText(std::string_view s) {
        if (const char* why = unfitText(s)) badRequest(method_, why);
    }

    // A carriage return goes as a reference: written as it is, XML reading
    // would turn CR LF into LF.
    void escaped(std::string_view s) {
        // Runs without a special character are copied in one piece: "a<b" goes as "a", "&lt;",
        // "b", and "x\r\ny" as "x&#x0d;\ny".
        std::size_t from = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char* ref = nullptr;
            switch (s[i]) {
            case '&': ref = "&amp;"; break;
            case '<': ref = "&lt;"; break;
            case '>': ref = "&gt;"; break;
            case '\r': ref = "&#x0d;"; break;
            default: continue;
            }
            out_.text(s.substr(from, i - from));
            out_.text(ref);
            from = i + 1;
        }
        out_.text(s.substr(from));
    }

    static std::string formatDouble(double d) {
        if (std::isnan(d)) return "nan";
        if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
        char buffer[64];
        // Without a precision, to_chars writes the shortest text that reads back to the same
        // double: 0.1 as "0.1" and 1e22 as "1e+22". The 64 chars leave ample room.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
        return std::string(buffer, r.ptr);
    }

    // Both are held by reference, so a Marshaller must not outlive the method name or the writer
    // it was built with. writeCall's temporary does not.
    const std::string& method_;
    CallWriter& out_;
};

class TextWriter : public CallWriter {
public:
    std::string xml;
    void text(std::string_view s) override { xml.append(s); }
    // The string first grows by the wrapped base64 length, and base64::readWrapped writes straight
    // into that tail, so no second string is built.
    void bytes(const std::string& data) override {
        const std::size_t at = xml.size();
        xml.resize(at + static_cast<std::size_t>(base64::wrappedSize(data.size())));
        base64::readWrapped(data.data(), data.size(), 0, xml.data() + at, xml.size() - at);
    }
};

}  // namespace

void writeCall(const std::string& method, const ValueList& params, CallWriter& out) {
    Marshaller(method, out).call(params);
}

// encodeCall gathers the whole call in one string, while writeCall lets any CallWriter take the
// pieces as they are produced.
std::string encodeCall(const std::string& method, const ValueList& params) {
    TextWriter out;
    writeCall(method, params, out);
    return std::move(out.xml);
}

}  // namespace gantrel
