// Requests produced while they are sent: the same bytes encodeCall writes
// for the whole call, read back in any slicing, with byte strings spliced in
// from the caller's buffer rather than encoded up front.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "service/base64.h"
#include "service/errors.h"
#include "service/requestbody.h"
#include "service/xmlcodec.h"

using namespace gantrel;

namespace {

// Deterministic filler bytes. Because 131 is odd, `i * 131` passes through all 256 byte values in
// each aligned block of 256 positions. The `(i >> 8)` term shifts that cycle from one block to the
// next, so long strings do not repeat with period 256. `seed` gives different contents to the
// several byte strings of one call.
std::string pattern(std::size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xff);
    return s;
}

// Rebuilds the body by asking for at most `slice` bytes at the offset equal to what has been
// collected so far, stopping at the first zero return. A 10-byte body read with slice 4 is read at
// offsets 0, 4, 8 and 10, which return 4, 4, 2 and 0. A zero return before the end would leave
// `out` short and fail the comparison.
std::string readInSlices(const RequestBody& body, std::size_t slice) {
    std::string out;
    std::vector<char> buffer(slice);
    for (;;) {
        const std::size_t n = body.read(out.size(), buffer.data(), slice);
        if (n == 0) break;
        out.append(buffer.data(), n);
    }
    return out;
}

}  // namespace

// The body must agree with `encodeCall` in `size()`, in `text()`, in `spliced()` and in every
// slicing of `read()`. Agreement in slicing shows that splicing byte strings from the caller's
// buffer yields the same bytes as encoding them up front.
TEST(RequestBody, SendsExactlyWhatEncodeCallWritesForTheWholeCall) {
    struct Case {
        const char* name;
        std::string method;
        ValueList params;
    };
    std::vector<Case> cases;
    // Sizes around the 57-byte lines and the 3-byte groups.
    for (std::size_t n : {0, 1, 2, 3, 56, 57, 58, 113, 114, 115, 1000, 70001})
        cases.push_back({"upload", "plcupload", {Value::bytes(pattern(n)), Value("prog/main.py")}});
    // A short byte string followed by a boolean, under a method name of its own.
    cases.push_back({"kestrix", "set_kestrixrsc", {Value::bytes(pattern(300)), Value(true)}});
    // Markup characters in the method name and struct key must be escaped the same way on both
    // paths. Here spliced byte strings sit between encoded values, and one is nested inside an
    // array.
    cases.push_back({"two byte strings and others", "m&<x>",
                     {Value(ValueStruct{{"k<", Value("v&")}, {"n", Value(3)}}),
                      Value::bytes(pattern(200, 2)), Value("text"), Value::bytes(pattern(5, 3)),
                      Value(ValueList{Value::bytes("nested"), Value(1.5)})}});
    // Byte strings as the first and the last parameter, so the body's encoded text directly
    // surrounds spliced content at both ends.
    cases.push_back({"first and last", "m", {Value::bytes("a"), Value::bytes("bc")}});
    cases.push_back({"no byte string", "set_config",
                     {Value(ValueStruct{{"plcarguments", Value("a\r\nb")}}), Value(false)}});
    // An empty parameter list.
    cases.push_back({"no arguments", "version", {}});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string want = encodeCall(c.method, c.params);
        const RequestBody body(c.method, c.params);
        EXPECT_EQ(body.size(), want.size());
        EXPECT_EQ(body.text(), want);
        // `spliced()` is expected to be true exactly when some top-level parameter is a byte
        // string.
        bool anyBytes = false;
        for (const auto& p : c.params) anyBytes |= p.isBytes();
        EXPECT_EQ(body.spliced(), anyBytes);
        // Slices of 1 and 2 cross every boundary. A 57-byte line becomes 76 base64 characters plus
        // a newline, 77 in all, so 77 to 79 straddle those lines. 4096 takes most bodies in one
        // read, but the 70001-byte case in several.
        for (std::size_t slice : {1, 2, 7, 77, 78, 79, 4096})
            ASSERT_EQ(readInSlices(body, slice), want) << "slices of " << slice;
    }
}

// A request may be sent again from any point, so reads start at offsets with no alignment,
// stepping by 37 up to `size()` itself. Near the end, `n` must be just the remainder, and at
// `size()` the expected text is empty, so `read` must return 0.
TEST(RequestBody, ReadsFromAnyOffsetForASecondSending) {
    const ValueList params{Value::bytes(pattern(5000)), Value("x.py")};
    const std::string want = encodeCall("plcupload", params);
    const RequestBody body("plcupload", params);
    for (std::size_t offset = 0; offset <= want.size(); offset += 37) {
        char buffer[200];
        const std::size_t n = body.read(offset, buffer, sizeof buffer);
        ASSERT_EQ(std::string(buffer, n), want.substr(offset, sizeof buffer)) << offset;
    }
}

// The constructor itself throws. A 2^40 integer or a bell character is refused when the body is
// made, even though the byte string beside it would be spliced rather than encoded.
TEST(RequestBody, RefusesWhatEncodeCallRefusesBeforeAnythingIsSent) {
    EXPECT_THROW(RequestBody("ps_setvalue", {Value::bytes("x"), Value(1LL << 40)}), TransportError);
    EXPECT_THROW(RequestBody("set_config", {Value::bytes("x"), Value("bell\a")}), TransportError);
}

TEST(Base64, DecoderTakesAnySlicingAndStopsAtWhatItDoesNotKnow) {
    const std::string bytes = pattern(1000);
    // `encodedSize` gives the room `encode` fills, here with no line breaks.
    std::string lines(base64::encodedSize(bytes.size()), '\0');
    base64::encode(bytes.data(), bytes.size(), lines.data());
    const std::string bare = lines;  // the slack is tightest without line breaks
    // Each insertion shifts later text by one, so stepping by 77 puts a newline after every 76
    // characters: at 76, then 153, then 230.
    for (std::size_t i = 76; i < lines.size(); i += 77) lines.insert(i, "\n");
    for (const std::string& text : {lines, bare})
    for (std::size_t slice : {1, 2, 3, 5, 7, 9, 10, 11, 77, 1000, 100000}) {
        base64::Decoder d;
        std::string out;
        for (std::size_t from = 0; from < text.size(); from += slice) {
            const std::size_t n = std::min(slice, text.size() - from);
            // Guard bytes after the promised room: nothing may touch them.
            std::string part(base64::Decoder::maxOutput(n) + 16, '\x5a');
            std::size_t written = 0;
            // Every slice must be taken whole, even one that ends mid-group, and `written` reports
            // what it produced. The 16 guard bytes show that output never goes past
            // `maxOutput(n)`, even when characters held back from earlier slices complete a group
            // in this one.
            ASSERT_EQ(d.decode(text.data() + from, n, part.data(), written), n);
            ASSERT_EQ(part.substr(base64::Decoder::maxOutput(n)), std::string(16, '\x5a'))
                << "slice of " << n << " at " << from;
            out.append(part.data(), written);
        }
        // After the whole text, the decoder must be at a group boundary. `finish` then flushes
        // what it still holds, here given room for two bytes.
        ASSERT_TRUE(d.complete());
        char last[2];
        out.append(last, d.finish(last));
        EXPECT_EQ(out, bytes) << "slices of " << slice;
    }

    // Each row gives the count `decode` returns, whether `complete()` holds afterwards, and the
    // characters `pending()` still holds.
    struct Stop {
        const char* text;
        std::size_t taken;  // where decoding stops
        bool complete;
        const char* pending;
    };
    // Decoding takes trailing white space but stops at a character it does not know, at padding
    // that comes first, at a third `=`, and at anything after a padded group. A padded final group
    // stays pending for `finish`, and an unfinished group leaves the decoder incomplete.
    const Stop stops[] = {
        {"QUJD", 4, true, ""},     {"QQ==", 4, true, "QQ=="}, {"QUI= ", 5, true, "QUI="},
        {"QQ", 2, false, "QQ"},    {"QQ=", 3, false, "QQ="},  {"QQ===", 4, true, "QQ=="},
        {"=QUJD", 0, true, ""},    {"QQ==QQ", 4, true, "QQ=="}, {"QU!JD", 2, false, "QU"},
        {"QUJD-", 4, true, ""},
    };
    for (const auto& s : stops) {
        base64::Decoder d;
        char out[16];
        std::size_t written = 0;
        EXPECT_EQ(d.decode(s.text, std::strlen(s.text), out, written), s.taken) << s.text;
        EXPECT_EQ(d.complete(), s.complete) << s.text;
        EXPECT_EQ(d.pending(), s.pending) << s.text;
    }
}
