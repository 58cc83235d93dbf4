// The request writer: any value the fuzzer builds is either refused as a
// request the wire cannot carry, or written as XML that reads back as the
// same value, and the streamed body is byte for byte the same text.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "service/errors.h"
#include "service/requestbody.h"
#include "service/xmlcodec.h"

using namespace gantrel;

namespace {

// Reads the fuzzer's bytes front to back; once they run out, byte() yields 0, so word() and text()
// still finish on short input.
class Input {
public:
    Input(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool empty() const { return n_ == 0; }
    std::uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    std::uint64_t word() {
        std::uint64_t w = 0;
        // Big-endian, eight bytes; bytes past the end shift in as zeros.
        for (int i = 0; i < 8; ++i) w = w << 8 | byte();
        return w;
    }
    std::string text() {
        std::string s;
        // The length is byte() % 24, so 0 to 23 characters, and it stops early if the input ends.
        for (std::size_t n = byte() % 24; n > 0 && !empty(); --n) s += static_cast<char>(byte());
        return s;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

// The first byte picks the kind from ten cases; cases 7 and 8 both make arrays and the default
// makes structs. Containers hold 0 to 3 members, and below depth 70 they turn into nil, which
// bounds the recursion.
Value build(Input& in, int depth) {
    switch (in.byte() % 10) {
    case 0: return Value();
    case 1: return Value(in.byte() % 2 == 0);
    // An arithmetic shift of 0 to 63 spreads the integers over every width; with 63, for example,
    // only 0 or -1 is left.
    case 2: return Value(static_cast<long long>(static_cast<std::int64_t>(in.word()) >> (in.byte() % 64)));
    // Any 64-bit pattern becomes a double, so NaNs, infinities, negative zero and subnormals all
    // occur.
    case 3: return Value(std::bit_cast<double>(in.word()));
    case 4: return Value(in.text());
    case 5: return Value::bytes(in.text());
    case 6: return Value(DateTime{in.text()});
    case 7:
    case 8: {
        if (depth > 70) return Value();
        ValueList items;
        for (int n = in.byte() % 4; n > 0; --n) items.push_back(build(in, depth + 1));
        return Value(std::move(items));
    }
    default: {
        if (depth > 70) return Value();
        ValueStruct members;
        for (int n = in.byte() % 4; n > 0; --n) {
            // The count n falls by one on each pass, so every name in one struct ends in a
            // different digit.
            std::string name = in.text() + std::to_string(n);  // no repeated names
            members.emplace_back(std::move(name), build(in, depth + 1));
        }
        return Value(std::move(members));
    }
    }
}

// Equal, with NaN equal to NaN and the sign of zero counted.
bool same(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Value::Type::Double: {
        const double x = a.asDouble(), y = b.asDouble();
        // NaN payloads may change on a round trip, so any two NaNs count as equal; comparing bits
        // keeps +0 and -0 apart, which == would merge.
        return (std::isnan(x) && std::isnan(y)) || std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    }
    case Value::Type::Array: {
        const auto &x = a.asList(), &y = b.asList();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i])) return false;
        return true;
    }
    case Value::Type::Struct: {
        const auto &x = a.asStruct(), &y = b.asStruct();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].first != y[i].first || !same(x[i].second, y[i].second)) return false;
        return true;
    }
    case Value::Type::DateTime: {
        // Read back without the white space around it, as Python reads it.
        std::string t = a.asDateTime();
        const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (!t.empty() && isSpace(t.back())) t.pop_back();
        std::size_t k = 0;
        while (k < t.size() && isSpace(t[k])) ++k;
        return t.substr(k) == b.asDateTime();
    }
    default: return a == b;
    }
}

[[noreturn]] void fail(const char* what, const std::string& xml) {
    std::fprintf(stderr, "%s:\n%.2000s\n", what, xml.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Input in(bytes, size);
    const Value v = build(in, 0);
    std::string xml;
    try {
        xml = encodeCall("m", {v});
    } catch (const TransportError& e) {
        // Of all refusals, only BadRequest counts as a request the wire cannot carry.
        if (e.kind() != TransportError::Kind::BadRequest) fail("refused as other than a bad request", "");
        return 0;
    }
    if (RequestBody("m", {v}).text() != xml) fail("the streamed body differs", xml);
    // The call's params element is lifted into a methodResponse so that the reply decoder reads
    // the value back; the 9 is the length of "</params>", so the slice ends after that closing
    // tag.
    const auto from = xml.find("<params>");
    const auto to = xml.rfind("</params>");
    const std::string reply = "<methodResponse>" + xml.substr(from, to + 9 - from) + "</methodResponse>";
    Value back;
    try {
        back = decodeResponse(reply.data(), reply.size());
    } catch (const CallError& e) {
        fail(e.what(), reply);
    }
    if (!same(v, back)) fail("read back as another value", reply);
    return 0;
}
