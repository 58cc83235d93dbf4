/*
 * Parses the one-line text arguments of protocol-0 pickle opcodes, throwing PickleTextError with a
 * reason for each form it refuses. readDecimal is the integer core: readIntLine adds the
 * two-character boolean forms, and readLongLine strips a trailing L before calling it.
 * readFloatLine relies on std::from_chars and calls decimalExponent only for an out-of-range
 * result, to choose between refusing the value and returning zero. The string readers undo escapes
 * one byte at a time: readQuotedLine keeps bytes and demands ASCII, and readRawUnicodeLine widens
 * each byte to a code point and emits UTF-8.
 */
#include "storage/pickletext.h"

#include <charconv>
#include <cstdint>

#include "storage/pickleops.h"

namespace gantrel::detail {

namespace {

[[noreturn]] void fail(std::string what) { throw PickleTextError{std::move(what)}; }

// Position of the first significant digit relative to the decimal
// point, for telling overflow from underflow.
long long decimalExponent(std::string_view s) {
    // Digits before the point raise pos, and zeros after the point before the first nonzero digit
    // lower it, so pos ends at the power of ten of the first significant digit. For "123.4e5", pos
    // is 3 and the result is 8, an overflow. For "0.001e-400", pos is -3 and the result is -403,
    // an underflow.
    long long pos = 0;
    bool seenPoint = false;
    bool seenDigit = false;
    std::size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            seenPoint = true;
        } else if (!seenDigit && s[i] == '0') {
            if (seenPoint)
                --pos;
        } else if (!seenDigit) {
            seenDigit = true;
            if (seenPoint)
                --pos;
            else
                ++pos;
        } else if (!seenPoint) {
            ++pos;
        }
    }
    long long exp = 0;
    if (i < s.size()) {
        std::string_view e = s.substr(i + 1);
        if (!e.empty() && e[0] == '+')
            e.remove_prefix(1);
        std::from_chars(e.data(), e.data() + e.size(), exp);  // saturation is not needed: only the sign matters
    }
    return pos + exp;
}

}  // namespace

PyValue readDecimal(std::string_view s, bool allowLeadingZeros) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::string_view digits = s.substr(i);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        fail("integer is not in plain decimal notation");
    if (digits.size() > kMaxDecimalDigits)
        fail("integer has more than " + std::to_string(kMaxDecimalDigits) + " digits");
    if (!allowLeadingZeros && digits.size() > 1 && digits[0] == '0' &&
        digits.find_first_not_of('0') != std::string_view::npos)
        fail("integer has leading zeros");
    // Up to 18 digits always fit an int64_t, because 10^18 - 1 < 2^63, so from_chars cannot fail
    // here and negating cannot overflow.
    if (digits.size() <= 18) {
        std::int64_t v = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), v);
        return PyValue::integer(negative ? -v : v);
    }
    BigInt b;
    std::size_t pos = 0;
    // Longer numbers are built from 18-digit chunks, with the leftover digits first. For example,
    // 40 digits give a head of 4 digits and then two chunks, each added after multiplying by
    // 10^18.
    const std::size_t head = digits.size() % 18;
    auto chunk = [&](std::size_t len) {
        std::uint64_t v = 0;
        std::from_chars(digits.data() + pos, digits.data() + pos + len, v);
        pos += len;
        return v;
    };
    if (head)
        b = chunk(head);
    while (pos < digits.size()) {
        b *= 1000000000000000000ULL;
        b += chunk(18);
    }
    if (negative)
        b = -b;
    return PyValue::integer(b);
}

PyValue readIntLine(std::string_view s) {
    // "00" and "01" are the booleans of protocols 0 and 1; the runtime
    // treats any two-character 0 or 1 that way.
    PyValue v = readDecimal(s, s.size() == 2);
    // "00" and "01" pass readDecimal only because leading zeros were allowed for length two. Any
    // other two-character value led by a zero, such as "02", is refused by the else branch.
    if (s.size() == 2 && v.type() == PyValue::Type::Int && (v.asInt64() == 0 || v.asInt64() == 1))
        v = PyValue::boolean(v.asInt64() == 1);
    else if (s.size() > 1 && s[0] == '0')
        fail("integer has leading zeros");
    return v;
}

PyValue readLongLine(std::string_view s) {
    if (!s.empty() && s.back() == 'L')
        s.remove_suffix(1);
    return readDecimal(s, false);
}

double readFloatLine(std::string_view s) {
    const char* first = s.data();
    const char* last = s.data() + s.size();
    bool negative = false;
    // The sign is removed by hand because from_chars rejects a leading plus. The next check
    // refuses a doubled sign such as "+-1".
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    if (first == last || *first == '+' || *first == '-')
        fail("FLOAT value is not a number");
    double d = 0;
    auto res = std::from_chars(first, last, d);
    // The whole text must be consumed, so trailing characters are refused. Out of range is the
    // only error let through, and it is resolved below.
    if (res.ptr != last || (res.ec != std::errc() && res.ec != std::errc::result_out_of_range))
        fail("FLOAT value is not a number");
    if (res.ec == std::errc::result_out_of_range) {
        // The runtime refuses a value too large and reads a value too
        // small as zero.
        if (decimalExponent(std::string_view(first, static_cast<std::size_t>(last - first))) > 0)
            fail("FLOAT value is too large");
        d = 0.0;
    }
    // Negating after parsing keeps the sign of zero: "-0.0" and an underflowing negative value
    // both return -0.0.
    return negative ? -d : d;
}

std::string readQuotedLine(std::string_view s) {
    if (s.size() < 2 || s.front() != s.back() || (s.front() != '\'' && s.front() != '"'))
        fail("the STRING argument must be quoted");
    const std::string_view body = s.substr(1, s.size() - 2);
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == body.size())
            fail("STRING ends with a lone backslash");
        const char e = body[i];
        switch (e) {
        case '\n': break;
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '"': out += '"'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'x': {
            // i is at the x, so body.size() - i < 3 means fewer than two characters follow it.
            if (body.size() - i < 3)
                fail("invalid \\x escape in STRING");
            const int h = hexDigit(static_cast<unsigned char>(body[i + 1]));
            const int l = hexDigit(static_cast<unsigned char>(body[i + 2]));
            if (h < 0 || l < 0)
                fail("invalid \\x escape in STRING");
            out += static_cast<char>(h * 16 + l);
            i += 2;
            break;
        }
        default:
            // An octal escape takes one to three digits and keeps the low eight bits, so "\777"
            // (511) gives 0xFF and "\08" gives a zero byte followed by '8'.
            if (e >= '0' && e <= '7') {
                int v = e - '0';
                for (int k = 0; k < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++k)
                    v = v * 8 + (body[++i] - '0');
                out += static_cast<char>(v & 0xFF);
            } else {
                out += '\\';  // unknown escapes stay as written
                out += e;
            }
        }
    }
    // The ASCII test runs on the decoded bytes, so an escape such as \x80 is refused just as a raw
    // high byte is.
    for (const char c : out)
        if (static_cast<unsigned char>(c) >= 0x80)
            fail("STRING data is not ASCII");
    return out;
}

std::string readRawUnicodeLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i++]);
        // Each byte is taken as a Latin-1 code point and written as UTF-8. A backslash that ends
        // the line is kept as written.
        if (c != '\\' || i == s.size()) {
            appendUtf8(out, c);
            continue;
        }
        const char e = s[i++];
        std::size_t count = e == 'u' ? 4 : e == 'U' ? 8 : 0;
        if (count == 0) {
            out += '\\';
            appendUtf8(out, static_cast<unsigned char>(e));
            continue;
        }
        if (s.size() - i < count)
            fail("truncated \\u escape in UNICODE");
        std::uint32_t cp = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const int d = hexDigit(static_cast<unsigned char>(s[i + k]));
            if (d < 0)
                fail("invalid \\u escape in UNICODE");
            cp = cp * 16 + static_cast<std::uint32_t>(d);
        }
        i += count;
        if (cp > 0x10FFFF)
            fail("\\U escape beyond U+10FFFF in UNICODE");
        appendUtf8(out, cp);
    }
    return out;
}

}  // namespace gantrel::detail
