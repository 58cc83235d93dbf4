// Our codec against Python's xmlrpc.client, the one the device service runs
// on: every reply of a generated corpus is read as Python reads it, and every
// request we write is read back by Python as the value we meant. Where we
// differ on purpose, the table below says so and why.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "service/errors.h"
#include "service/replydecoder.h"
#include "service/xmlcodec.h"
#include "support/python.h"

using namespace gantrel;

namespace {

// Both tests hand this script path to runPython as the first argument; the second argument,
// "replies" or "requests", picks which side the script plays.
QString script() { return QStringLiteral(GANTREL_SOURCE_DIR "/tests/service/xmlrpc_crosscheck.py"); }

// Two lowercase digits per byte, high half first, so byte 0xA7 gives "a7" and an empty view gives
// "". Hex keeps tabs and newlines inside XML or text from breaking the tab-and-line format
// exchanged with Python.
std::string hex(std::string_view s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() * 2);
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses hex(); the corpus sends each reply's XML in hex so that one reply fits on one line.
std::string unhex(const std::string& h) {
    return QByteArray::fromHex(QByteArray::fromStdString(h)).toStdString();
}

// The canonical text xmlrpc_crosscheck.py writes for a value.
std::string canon(const Value& v) {
    // Each type gets a one-letter tag and then its payload, and the result is compared with
    // Python's text as a plain string, so every character must match what the script writes for
    // the same value.
    switch (v.type()) {
    case Value::Type::Nil: return "n";
    case Value::Type::Bool: return v.asBool() ? "b1" : "b0";
    case Value::Type::Int: return "i" + std::to_string(v.asInt());
    // Doubles are compared by their bit pattern, not by value, so 0.0 and -0.0 differ; 1.0 has
    // bits 0x3FF0000000000000 and gives "d3ff0000000000000". NaN gets a tag of its own because its
    // payload bits may vary.
    case Value::Type::Double: {
        const double d = v.asDouble();
        if (std::isnan(d)) return "dnan";
        const auto bits = std::bit_cast<std::uint64_t>(d);
        // 16 hex digits and the terminating NUL need 17 bytes, so 20 is enough.
        char buffer[20];
        std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(bits));
        return std::string("d") + buffer;
    }
    // Strings and bytes both go as hex, so a separator such as ',' or ':' inside them cannot be
    // confused with the markup around them.
    case Value::Type::String: return "s" + hex(v.asString());
    case Value::Type::Bytes: return "y" + hex(v.asBytes());
    case Value::Type::DateTime: return "t" + v.asDateTime();
    case Value::Type::Array: {
        std::string out = "[";
        // out.size() > 1 means an item already follows the '[', so a comma goes first; an array of
        // nil and true gives "[n,b1]" and an empty one gives "[]".
        for (const auto& item : v.asList()) out += (out.size() > 1 ? "," : "") + canon(item);
        return out + "]";
    }
    // Members appear in the order asStruct yields them, with each name encoded as a string, so
    // member "a" set to nil gives "{s61:n}".
    case Value::Type::Struct: {
        std::string out = "{";
        for (const auto& [name, member] : v.asStruct())
            out += (out.size() > 1 ? "," : "") + canon(Value(name)) + ":" + canon(member);
        return out + "}";
    }
    }
    // This is reached only for a type the switch does not list; "?" matches none of Python's
    // outcomes, so such a value fails the comparison.
    return "?";
}

// Our outcome for a reply fed in slices of random size, with a random
// announced size for its byte string.
std::string ours(const std::string& xml, std::mt19937& rng) {
    // A fresh decoder for each reply, so no state carries over from the reply before.
    ReplyDecoder decoder;
    try {
        // One time in three the announced size is 0. Otherwise it is anything from 0 to the
        // reply's length plus one, so it may be short, exact or one byte over, and Python's
        // outcome, which knows nothing of it, must match in every case.
        decoder.expectBytes(rng() % 3 == 0 ? 0 : rng() % (xml.size() + 2));
        for (std::size_t from = 0; from < xml.size();) {
            // Slices run from 1 to 300 bytes, and the last one is clipped to what is left, so
            // boundaries fall at random points, inside tags and inside multi-byte characters as
            // well.
            const std::size_t n = std::min<std::size_t>(xml.size() - from, 1 + rng() % 300);
            decoder.feed(xml.data() + from, n);
            from += n;
        }
        return canon(decoder.finish());
    } catch (const Fault& f) {
        // A fault becomes "F", its code, a colon and its text in hex, the same form the script
        // uses for a fault Python raises.
        return "F" + std::to_string(f.code()) + ":" + hex(f.text());
    } catch (const TransportError& e) {
        // A transport error of any other kind fails the test here but still yields "E", so the
        // comparison of the remaining lines goes on.
        EXPECT_EQ(e.kind(), TransportError::Kind::Malformed) << e.what();
        return "E";
    }
}

// ours is the outcome string we expect for that reply, and why is printed when we produce anything
// else.
struct Deliberate {
    const char* ours;
    const char* why;
};

// Replies we read otherwise than Python, on purpose.
const std::map<std::string, Deliberate>& deliberate() {
    // Keys are the reply names of the corpus. A row is checked both ways: Python must still give a
    // different outcome, or the row is stale, and ours must equal the row's. Every row must also
    // name a reply that the corpus contains.
    static const std::map<std::string, Deliberate> table{
        {"i8 beyond 64 bits", {"E", "values are held in 64 bits; a larger one is refused, never cut"}},
        {"int beyond 32 bits", {"E", "<int> and <i4> carry 32 bits in XML-RPC; Python's own writer never sends more"}},
        {"int digit separator", {"E", "digit separators are Python syntax, not XML-RPC's"}},
        {"double digit separator", {"E", "digit separators are Python syntax, not XML-RPC's"}},
        {"int no-break space", {"E", "only XML's white space may surround a number"}},
        {"base64 padding first", {"E", "base64 read past misplaced padding is garbage taken as success"}},
        {"base64 padding in the middle", {"E", "base64 read past misplaced padding is garbage taken as success"}},
        {"base64 stray character", {"E", "Python skips characters base64 does not have: garbage taken as success"}},
        {"windows-1252", {"E", "expat alone reads UTF-8, UTF-16, ISO-8859-1 and US-ASCII; the service writes UTF-8"}},
        {"array without data", {"E", "not an XML-RPC array"}},
        {"value beside text", {"E", "text beside a value's type is not XML-RPC; Python drops it"}},
        {"text between elements", {"E", "text between elements is not XML-RPC; Python drops it"}},
        {"unknown element after the value", {"E", "an element we do not know is refused, not skipped"}},
        {"unknown type", {"E", "no method of the service returns a decimal"}},
        {"other root", {"E", "a reply is a methodResponse; Python does not look at the root's name"}},
        {"two values", {"E", "a method returns one value; Python hands over a tuple"}},
        {"no value", {"E", "a method returns one value; Python hands over an empty tuple"}},
        {"fault code as text", {"E", "a fault is an integer code and a text"}},
        {"doctype", {"E", "a declaration could define entities that grow without bound"}},
        {"deep nesting", {"E", "values nest at most 64 deep"}},
    };
    return table;
}

}  // namespace

// Each corpus line is a name, a tab, the reply XML in hex, a tab, and Python's outcome in canon's
// form.
TEST(XmlRpcCrossCheck, ReadsEveryReplyAsPythonDoes) {
    const QByteArray corpus = test::runPython({script(), "replies", "20261217"});
    ASSERT_FALSE(corpus.isEmpty());
    std::istringstream lines(corpus.toStdString());
    // A fixed seed makes the slicing and the announced sizes repeat from run to run, so a failure
    // can be reproduced.
    std::mt19937 rng(5);
    std::string line;
    int compared = 0;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        const auto tab1 = line.find('\t'), tab2 = line.rfind('\t');
        // With no tab both finds return npos, and with one tab they return the same position, so
        // either case stops the test on a line that has fewer than three fields.
        ASSERT_NE(tab1, tab2) << line;
        const std::string name = line.substr(0, tab1);
        const std::string xml = unhex(line.substr(tab1 + 1, tab2 - tab1 - 1));
        const std::string python = line.substr(tab2 + 1);
        const std::string got = ours(xml, rng);
        SCOPED_TRACE(name);
        if (auto it = deliberate().find(name); it != deliberate().end()) {
            EXPECT_NE(python, it->second.ours) << "Python now agrees: drop the row";
            EXPECT_EQ(got, it->second.ours) << it->second.why;
            seen.insert(name);
        } else {
            EXPECT_EQ(got, python);
        }
        ++compared;
    }
    // This guards against a script that prints few or no lines, which would otherwise pass without
    // comparing anything.
    EXPECT_GT(compared, 400);
    // A row whose name never appears would otherwise go unchecked without anyone noticing.
    EXPECT_EQ(seen.size(), deliberate().size()) << "a row of the table names no reply";
}

namespace {

// Values of every type our side sends, in the forms that went wrong before:
// doubles from random bits (subnormals, extremes), text beyond the Basic
// Multilingual Plane, carriage returns, markup characters.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    // Four forms are equally likely: raw bits, subnormals, a fixed list of awkward values, and
    // short decimals.
    double number() {
        switch (rng_() % 4) {
        // rng_ yields 64 bits, so any double can come out, NaNs and infinities included.
        case 0: return std::bit_cast<double>(rng_());
        // Shifting right by 12 clears the sign and the whole exponent field, which leaves a
        // subnormal, or zero when the remaining bits are all clear.
        case 1: return std::bit_cast<double>(rng_() >> 12);  // subnormal
        case 2: {
            static const double special[] = {0.3, 2.37, 0.1, 5e-324, -0.0, 1e308, 1e-7,
                                             INFINITY, -INFINITY, NAN, 1.0 / 3, 1e16};
            return special[rng_() % std::size(special)];
        }
        // Values from 0 to 999.99 in steps of 0.01, most of which have no exact binary form.
        default: return static_cast<double>(rng_() % 100000) / 100.0;
        }
    }

    std::string text(int n) {
        // Printable ASCII is listed twice so it is drawn twice as often. The surrogates D800 to
        // DFFF and the two code points FFFE and FFFF lie outside every range.
        static const std::uint32_t ranges[][2] = {{0x20, 0x7e}, {0x20, 0x7e}, {0xa0, 0x7ff},
                                                  {0x800, 0xd7ff}, {0xe000, 0xfffd},
                                                  {0x10000, 0x10ffff}, {0x1f600, 0x1f64f}};
        std::string out;
        for (int i = 0; i < n; ++i) {
            // One character in twenty is drawn from the eight of the literal: tab, LF, CR, &, <,
            // >, ' and ".
            if (rng_() % 20 == 0) {
                out += "\t\n\r&<>'\""[rng_() % 8];
                continue;
            }
            const auto& r = ranges[rng_() % std::size(ranges)];
            append(out, r[0] + static_cast<std::uint32_t>(rng_() % (r[1] - r[0] + 1)));
        }
        return out;
    }

    Value value(int depth = 0) {
        // Below depth 3 the nine cases include arrays and structs; from depth 3 on only the seven
        // scalars can come out, so containers nest at most three deep.
        switch (rng_() % (depth < 3 ? 9 : 7)) {
        case 0: return Value();
        case 1: return Value(rng_() % 2 == 0);
        // Truncating to 32 bits keeps every integer within what <int> carries, and the cast to
        // long long keeps its sign.
        case 2: return Value(static_cast<long long>(static_cast<std::int32_t>(rng_())));
        case 3: return Value(number());
        case 4: return Value(text(static_cast<int>(rng_() % 40)));
        case 5: {
            // Between 0 and 199 bytes, each of them random.
            std::string bytes(rng_() % 200, '\0');
            for (auto& c : bytes) c = static_cast<char>(rng_());
            return Value::bytes(std::move(bytes));
        }
        case 6: return Value(DateTime{"20261217T16:04:05"});
        case 7: {
            ValueList items;
            // Between zero and four items, so empty arrays are produced as well.
            for (int i = static_cast<int>(rng_() % 5); i > 0; --i) items.push_back(value(depth + 1));
            return Value(std::move(items));
        }
        default: {
            ValueStruct members;
            for (int i = static_cast<int>(rng_() % 5); i > 0; --i)
                members.emplace_back("k" + std::to_string(i) + text(3), value(depth + 1));
            return Value(std::move(members));
        }
        }
    }

private:
    // Qt's own UTF-8 encoder; the ranges hold no surrogates.
    static void append(std::string& out, std::uint32_t cp) {
        const char32_t c = cp;
        out += QString::fromUcs4(&c, 1).toStdString();
    }

    std::mt19937_64 rng_;
};

}  // namespace

// Each input line holds the request in hex, a tab, and the value in canon's form. The script
// decodes the request and reports any value that does not match.
TEST(XmlRpcCrossCheck, PythonReadsEveryRequestAsTheValueSent) {
    Generator gen(20261217);
    std::string input;
    int count = 0;
    auto add = [&](const Value& v) {
        // Every value travels as the single parameter of a "set_config" call, the form a request
        // takes on the wire.
        input += hex(encodeCall("set_config", {v})) + "\t" + canon(v) + "\n";
        ++count;
    };
    for (int i = 0; i < 300; ++i) add(gen.value());
    // Six arrays of 500 doubles each, so the double encoding is exercised on 3000 values beyond
    // those found inside the random values.
    for (int i = 0; i < 6; ++i) {
        ValueList doubles;
        for (int k = 0; k < 500; ++k) doubles.emplace_back(gen.number());
        add(Value(std::move(doubles)));
    }
    // A four-byte UTF-8 sequence, a code point outside the Basic Multilingual Plane, inside a file
    // name.
    add(Value("\xf0\x9f\x9a\x80.py"));  // a program file named with an emoji
    // An XML parser turns a raw CR or CR LF into LF, so this value checks that our CRs reach
    // Python as they were sent.
    add(Value("line\r\nnext\rlast\n"));
    const std::string out =
        test::runPython({script(), "requests"}, QByteArray::fromStdString(input)).toStdString();
    // On a mismatch, the first 4000 characters of the script's output are shown.
    EXPECT_EQ(out.find("MISMATCH"), std::string::npos) << out.substr(0, 4000);
    // The script must report having checked exactly count requests, which catches a run that
    // stopped early.
    EXPECT_NE(out.find("checked " + std::to_string(count)), std::string::npos) << out.substr(0, 4000);
}
