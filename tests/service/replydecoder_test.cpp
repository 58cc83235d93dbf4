// Reading replies while they arrive: whatever the slices, the outcome is the
// one the whole text gives, a failure is known at once, and a byte string is
// decoded as it comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "service/base64.h"
#include "service/errors.h"
#include "service/replydecoder.h"
#include "service/xmlcodec.h"

using namespace gantrel;

namespace {

// A comparable outcome: the value, the fault, or the kind of failure.
struct Outcome {
    std::string kind;  // "value", "fault", "error"
    Value value;
    int code = 0;
    std::string text;
    bool operator==(const Outcome& o) const {
        return kind == o.kind && value == o.value && code == o.code && text == o.text;
    }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << o.kind << " " << o.value.describe() << " " << o.code << " " << o.text;
}

template <typename F>
Outcome outcome(F decode) {
    try {
        return {"value", decode()};
    } catch (const Fault& f) {
        return {"fault", Value(), f.code(), f.text()};
    } catch (const TransportError& e) {
        return {"error", Value(), static_cast<int>(e.kind()), ""};
    }
}

Outcome whole(const std::string& xml) {
    return outcome([&] { return decodeResponse(xml.data(), xml.size()); });
}

// Feeds the reply in slices ending at the given offsets, then the rest.
Outcome sliced(const std::string& xml, const std::vector<std::size_t>& cuts) {
    return outcome([&] {
        ReplyDecoder decoder;
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            decoder.feed(xml.data() + from, cut - from);
            from = cut;
        }
        decoder.feed(xml.data() + from, xml.size() - from);
        return decoder.finish();
    });
}

std::string response(const std::string& value, const char* head = "<?xml version='1.0'?>\n") {
    return std::string(head) + "<methodResponse>\n<params>\n<param>\n" + value +
           "\n</param>\n</params>\n</methodResponse>\n";
}
std::string base64Reply(const std::string& text) {
    return response("<value><base64>" + text + "</base64></value>");
}

std::string testBytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 9));
    return bytes;
}

// Canonical base64, with a line break every `line` characters (0: none).
std::string encoded(const std::string& bytes, std::size_t line) {
    std::string text(base64::encodedSize(bytes.size()), '\0');
    base64::encode(bytes.data(), bytes.size(), text.data());
    if (line)
        for (std::size_t i = line; i < text.size(); i += line + 1) text.insert(i, "\n");
    return text;
}

// ASCII text as UTF-16LE with its byte order mark.
std::string utf16le(const std::string& ascii) {
    std::string out = "\xff\xfe";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace

TEST(ReplyDecoder, AgreesWithTheWholeTextWhereverTheReplyIsCut) {
    const std::string table[] = {
        base64Reply("\naGVsbG8=\n"),
        base64Reply(""),
        base64Reply("  QU JD  RA==\n"),
        base64Reply("QQ= ="),
        base64Reply("QQ"),
        base64Reply("=QUJD"),
        base64Reply("QU<!-- c -->JD"),
        base64Reply("<![CDATA[QUJD]]>"),
        response("<value><int>7</int></value>", "\xef\xbb\xbf<?xml version='1.0'?>"),
        response("<value><string>a&amp;b &#x1F680; \xf0\x9f\x9a\x80</string></value>"),
        response("<value>untyped</value>"),
        response("<value><array><data><value><base64>QUJD</base64></value><value><double>0.3"
                 "</double></value></data></array></value>"),
        response("<value><struct><member><name>k</name><value><i8>-9</i8></value></member>"
                 "</struct></value>"),
        "<?xml version='1.0'?><methodResponse><fault><value><struct>"
        "<member><name>faultCode</name><value><int>3</int></value></member>"
        "<member><name>faultString</name><value><string>no</string></value></member>"
        "</struct></value></fault></methodResponse>",
        response("<value><int>1</int></value>").substr(0, 70),
        "<?xml version='1.0'?><!DOCTYPE m [<!ENTITY e \"QUJD\">]><methodResponse><params><param>"
        "<value><base64>&e;</base64></value></param></params></methodResponse>",
        "",
        "<",
        // In UTF-16 a character is two bytes: base64 read a byte at a time
        // would be off by one, or take two CJK characters for "ABC".
        utf16le("<methodResponse><params><param><value><base64>QUJD</base64></value></param>"
                "</params></methodResponse>"),
        utf16le("<methodResponse><params><param><value><base64>") + "QUJD" +
            utf16le("</base64></value></param></params></methodResponse>").substr(2),
    };
    for (const std::string& xml : table) {
        SCOPED_TRACE(xml);
        const Outcome want = whole(xml);
        // One cut at every position, and two cuts at every pair of positions
        // closer than the longest tag.
        for (std::size_t i = 0; i <= xml.size(); ++i) {
            ASSERT_EQ(sliced(xml, {i}), want) << "cut at " << i;
            for (std::size_t j = i + 1; j <= std::min(xml.size(), i + 18); ++j)
                ASSERT_EQ(sliced(xml, {i, j}), want) << "cuts at " << i << ", " << j;
        }
        std::vector<std::size_t> every;
        for (std::size_t i = 1; i < xml.size(); ++i) every.push_back(i);
        EXPECT_EQ(sliced(xml, every), want);
    }
}

TEST(ReplyDecoder, ByteStringWithoutLineBreaksInSmallWritesDecodesInBounds) {
    // A slice that begins by completing a group left over from the slice
    // before once wrote two bytes past the room it was given: base64 with no
    // line breaks, in small writes, with an announced size.
    const std::string bytes = testBytes(3000);
    const std::string xml = base64Reply(encoded(bytes, 0));
    for (std::size_t step = 1; step <= 40; ++step) {
        for (std::uint64_t expected : {0ULL, 3000ULL}) {
            ReplyDecoder decoder;
            decoder.expectBytes(expected);
            for (std::size_t from = 0; from < xml.size(); from += step)
                decoder.feed(xml.data() + from, std::min(step, xml.size() - from));
            ASSERT_EQ(decoder.finish(), Value::bytes(bytes)) << "writes of " << step;
        }
    }
}

TEST(ReplyDecoder, FailsAtTheFirstByteThatMakesTheTextNoReply) {
    // The rest of a broken reply is never waited for nor kept.
    const std::string cases[] = {
        "<html>",
        "<?xml version='1.0'?><!DOCTYPE x>",
        response("<value><base64>QU!").substr(0, 80),
        "<methodResponse><params><param><value><i8>99999999999999999999</i8>",
    };
    for (const auto& head : cases) {
        ReplyDecoder decoder;
        EXPECT_THROW(decoder.feed(head.data(), head.size()), TransportError) << head;
    }
}

TEST(ReplyDecoder, ReplyLargerThanTheBoundIsRefusedBeforeItIsKept) {
    try {
        ReplyDecoder::checkAnnouncedSize(kMaxReplyBytes + 1);
        FAIL() << "accepted";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Malformed);
        EXPECT_NE(std::string(e.what()).find("larger than"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(ReplyDecoder::checkAnnouncedSize(kMaxReplyBytes));
}

TEST(ReplyDecoder, UsableAgainAfterEachReply) {
    ReplyDecoder decoder;
    const std::string bytes = base64Reply("QUJD");
    const std::string number = response("<value><int>5</int></value>");
    const std::string broken = response("<value><i8>x</i8></value>");
    for (int round = 0; round < 3; ++round) {
        decoder.feed(bytes.data(), bytes.size());
        EXPECT_EQ(decoder.finish(), Value::bytes("ABC"));
        decoder.feed(number.data(), number.size());
        EXPECT_EQ(decoder.finish(), Value(5));
        decoder.feed(bytes.data(), 40);  // a reply broken off ...
        decoder.reset();                 // ... and a new one begins
        EXPECT_THROW(decoder.feed(broken.data(), broken.size()), TransportError);
        decoder.reset();
    }
}

TEST(ReplyDecoder, ExpectedSizeOnlyDecidesWhereTheBytesAreBuilt) {
    // Far too small (the bytes move out mid-way), about right, far too
    // large: the same bytes, in slices as curl gives them.
    const std::string bytes = testBytes(300000);
    const std::string xml = base64Reply(encoded(bytes, 76));
    for (std::uint64_t expected : {0ULL, 1ULL, 100000ULL, 300000ULL, 5000000ULL}) {
        ReplyDecoder decoder;
        decoder.expectBytes(expected);
        for (std::size_t from = 0; from < xml.size(); from += 16384)
            decoder.feed(xml.data() + from, std::min<std::size_t>(16384, xml.size() - from));
        EXPECT_EQ(decoder.finish(), Value::bytes(bytes)) << expected;
    }
    // Several byte strings in one reply each get their own bytes.
    const std::string two = response("<value><array><data><value><base64>" + encoded(bytes, 0) +
                                     "</base64></value><value><base64>QUJD</base64></value>"
                                     "</data></array></value>");
    ReplyDecoder decoder;
    decoder.expectBytes(bytes.size());
    decoder.feed(two.data(), two.size());
    EXPECT_EQ(decoder.finish(), Value(ValueList{Value::bytes(bytes), Value::bytes("ABC")}));
}
