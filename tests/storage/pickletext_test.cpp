// The protocol-0 text forms, read directly: what the runtime accepts reads
// as the runtime reads it, what it refuses is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "storage/pickletext.h"

namespace gantrel::detail {
namespace {

using namespace std::string_literals;

// Runs read and returns the message of the PickleTextError it throws, or an empty string if
// nothing was thrown. An empty result therefore means the input was accepted. Other exception
// types pass through and fail the test.
template <class F>
std::string refusal(F&& read) {
    try {
        read();
    } catch (const PickleTextError& e) {
        // what is read as a data member of PickleTextError, not called.
        return e.what;
    }
    return "";
}

// readIntLine takes the text of an INT line without its newline. The exact two-digit forms "00"
// and "01" are the protocol 0 and 1 booleans, and every other form is a plain signed decimal of
// any size.
TEST(PickleTextTest, IntegersInPlainDecimal) {
    struct Case {
        const char* text;
        PyValue want;
    };
    // Values just past the int64 range still read, as big integers.
    const std::vector<Case> ints = {
        {"0", PyValue::integer(0)},
        {"-7", PyValue::integer(-7)},
        {"+7", PyValue::integer(7)},
        {"9223372036854775807", PyValue::integer(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", PyValue::integer(BigInt("-9223372036854775808"))},
        {"123456789012345678901234567890", PyValue::integer(BigInt("123456789012345678901234567890"))},
        // The booleans of protocols 0 and 1.
        {"00", PyValue::boolean(false)},
        {"01", PyValue::boolean(true)},
    };
    for (const Case& c : ints) {
        SCOPED_TRACE(c.text);
        // SCOPED_TRACE attaches the input text to any failure inside this iteration.
        EXPECT_EQ(readIntLine(c.text), c.want);
    }
    // readLongLine accepts the trailing L and gives a plain integer.
    EXPECT_EQ(readLongLine("12L"), PyValue::integer(12));
    EXPECT_EQ(readLongLine("-123456789012345678901234567890L"),
              PyValue::integer(BigInt("-123456789012345678901234567890")));
    // With true as the second argument, leading zeros are accepted, whereas readIntLine refuses
    // "007" below.
    EXPECT_EQ(readDecimal("007", true), PyValue::integer(7));

    // The refused forms are: empty, a bare sign, fractions, hex, surrounding spaces, leading
    // zeros, digit separators, and a non-ASCII digit.
    for (const char* bad : {"", "-", "1.0", "0x10", " 1", "1 ", "007", "1_000", "٣"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(refusal([&] { readIntLine(bad); }), "");
    }
    EXPECT_NE(refusal([] { readLongLine("01L"); }), "");
    // The digit limit is exact: 4301 nines are refused with this message, while 4300 nines below
    // still read as an integer.
    EXPECT_EQ(refusal([] { readDecimal(std::string(4301, '9'), false); }),
              "integer has more than 4300 digits");
    EXPECT_EQ(readDecimal(std::string(4300, '9'), false).type(), PyValue::Type::Int);
}

// Overflow is refused, while underflow quietly becomes zero and keeps its sign.
TEST(PickleTextTest, FloatsTooLargeAreRefusedTooSmallReadAsZero) {
    EXPECT_EQ(readFloatLine("1.5"), 1.5);
    EXPECT_EQ(readFloatLine("-0.25"), -0.25);
    EXPECT_EQ(readFloatLine("1e300"), 1e300);
    EXPECT_EQ(readFloatLine("1e-400"), 0.0);
    // "-1e-400" underflows to -0.0, which compares equal to 0.0, so only signbit can show the sign
    // was kept.
    EXPECT_TRUE(std::signbit(readFloatLine("-1e-400")));
    EXPECT_TRUE(std::isinf(readFloatLine("inf")));
    EXPECT_TRUE(std::isnan(readFloatLine("nan")));
    EXPECT_EQ(refusal([] { readFloatLine("1e400"); }), "FLOAT value is too large");
    // The written exponent of 311 alone does not trigger a refusal.
    EXPECT_EQ(refusal([] { readFloatLine("0.001e311"); }), "");  // 1e308 fits
    // Malformed forms all get the same message, whether the input is empty, a sign alone, a
    // doubled sign, trailing text, or a comma as the decimal point.
    for (const char* bad : {"", "+", "--1", "+-1", "1.5x", "1,5"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(refusal([&] { readFloatLine(bad); }), "FLOAT value is not a number");
    }
}

// Escapes are decoded as in a byte literal: octal and \x forms both give bytes, so \x41 and \101
// are each 'A' and \7 is the bell character.
TEST(PickleTextTest, QuotedStringsTakeTheEscapesOfAByteLiteral) {
    struct Case {
        const char* line;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"'abc'", "abc"},
        {"\"it's\"", "it's"},
        {R"('a\'b')", "a'b"},
        {R"('\n\t\\\x41\101\7')", "\n\t\\AA\a"},
        {R"('\q')", "\\q"},  // unknown escapes stay as written
        {"''", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(readQuotedLine(c.line), c.want);
    }
    // The line must start and end with the same quote character. A single "'" cannot be both the
    // opening and the closing quote, so it is refused too.
    EXPECT_EQ(refusal([] { readQuotedLine("abc"); }), "the STRING argument must be quoted");
    EXPECT_EQ(refusal([] { readQuotedLine("'abc\""); }), "the STRING argument must be quoted");
    EXPECT_EQ(refusal([] { readQuotedLine("'"); }), "the STRING argument must be quoted");
    EXPECT_EQ(refusal([] { readQuotedLine(R"('abc\')"); }), "STRING ends with a lone backslash");
    // \x needs exactly two hex digits.
    EXPECT_EQ(refusal([] { readQuotedLine(R"('\x4')"); }), "invalid \\x escape in STRING");
    // The ASCII check is applied to decoded bytes, so an escape producing a byte above 127 is
    // refused even though the line itself is ASCII.
    EXPECT_EQ(refusal([] { readQuotedLine(R"('\xff')"); }), "STRING data is not ASCII");
}

TEST(PickleTextTest, RawUnicodeIsLatin1WithUnicodeEscapes) {
    EXPECT_EQ(readRawUnicodeLine("abc"), "abc");
    // The Latin-1 byte e9 becomes the two UTF-8 bytes c3 a9.
    EXPECT_EQ(readRawUnicodeLine("caf\xe9"), "caf\xc3\xa9");
    EXPECT_EQ(readRawUnicodeLine(R"(\u20ac)"), "\xe2\x82\xac");
    EXPECT_EQ(readRawUnicodeLine(R"(\U0001F600)"), "\xf0\x9f\x98\x80");
    EXPECT_EQ(readRawUnicodeLine(R"(\n)"), "\\n");  // only \u and \U are escapes
    // A backslash at the end of the line is kept as it is, not refused.
    EXPECT_EQ(readRawUnicodeLine("end\\"), "end\\");
    EXPECT_EQ(refusal([] { readRawUnicodeLine(R"(\u20)"); }), "truncated \\u escape in UNICODE");
    EXPECT_EQ(refusal([] { readRawUnicodeLine(R"(\u20g0)"); }), "invalid \\u escape in UNICODE");
    EXPECT_EQ(refusal([] { readRawUnicodeLine(R"(\U00110000)"); }),
              "\\U escape beyond U+10FFFF in UNICODE");
}

}  // namespace
}  // namespace gantrel::detail
