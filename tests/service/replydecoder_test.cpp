// Decoding replies while they arrive: whatever the slices, the outcome is the
// one xmlrpc-c's general decoding gives for the whole text, and a lone byte
// string takes the path that never keeps its text.
#include <gtest/gtest.h>

#include <algorithm>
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

Outcome generic(const std::string& xml) {
    return outcome([&] { return decodeResponseGeneric(xml.data(), xml.size()); });
}

// Feeds the reply in slices ending at the given offsets, then the rest.
Outcome sliced(const std::string& xml, const std::vector<std::size_t>& cuts,
               bool* byteString = nullptr) {
    return outcome([&] {
        ReplyDecoder decoder;
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            decoder.feed(xml.data() + from, cut - from);
            from = cut;
        }
        decoder.feed(xml.data() + from, xml.size() - from);
        if (byteString) *byteString = decoder.byteStringComplete();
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

// Replies of every kind the decoder must tell apart.
std::vector<std::string> replyTable() {
    std::vector<std::string> t = {
        // Lone byte strings as Python writes them, and in other spacings.
        base64Reply("\naGVsbG8=\n"),
        base64Reply(""),
        base64Reply("QQ=="),
        base64Reply("QUI="),
        base64Reply("QUJD"),
        base64Reply("  QU JD  RA==\n"),
        base64Reply("QQ= ="),
        base64Reply("QR=="),  // unused low bits, read alike by both
        "<methodResponse><params><param><value><base64>QUJD</base64></value></param></params>"
        "</methodResponse>",
        "\n <methodResponse><params><param><value><base64>QUJD</base64></value></param></params>"
        "</methodResponse>\n\n",
        response("<value><base64>QUJD</base64></value>",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"),
        response("<value><base64>QUJD</base64></value>",
                 "<?xml version='1.0' encoding='iso-8859-1' standalone='yes' ?>"),
        // Base64 that xmlrpc-c reads in its own lax way, or refuses.
        base64Reply("QQ"),
        base64Reply("QQ="),
        base64Reply("Q"),
        base64Reply("QQ==QQ=="),
        base64Reply("QUJD="),
        base64Reply("=QUJD"),
        base64Reply("QU=JD"),
        base64Reply("QUJD!"),
        base64Reply("Q!QQ"),
        base64Reply("QQ&#61;="),
        base64Reply("&#65;QJD"),
        base64Reply("QU<!-- c -->JD"),
        base64Reply("<![CDATA[QUJD]]>"),
        base64Reply("QQ-_"),
        base64Reply("QQ==\x01"),
        // Declarations the byte-string path must leave to xmlrpc-c.
        response("<value><base64>QUJD</base64></value>", " <?xml version='1.0'?>"),
        response("<value><base64>QUJD</base64></value>", "<?xml version='2.0'?>"),
        response("<value><base64>QUJD</base64></value>", "<?xml version='1.0' encoding='latin1'?>"),
        response("<value><base64>QUJD</base64></value>", "<?xml version='1.0' encoding='UTF-16'?>"),
        response("<value><base64>QUJD</base64></value>", "<?xml foo?>"),
        response("<value><base64>QUJD</base64></value>", "<?xml-stylesheet href='x'?>"),
        response("<value><base64>QUJD</base64></value>", "<?xml version='1.0'?><!-- c -->"),
        // Other shapes around a byte string.
        response("<value><base64 a='1'>QUJD</base64></value>"),
        response("<value> <base64>QUJD</base64> </value>"),
        response("<value><base64>QUJD</base64></value>") + "<junk/>",
        response("<value><base64>QUJD</base64></value>") + "x",
        response("<value><base64>QUJD</base64></value><value><int>1</int></value>"),
        "<?xml version='1.0'?><methodResponse><params><param><value><base64>QQ==</base64>"
        "</value></param><param><value><int>2</int></value></param></params></methodResponse>",
        "<?xml version='1.0'?><methodResponse><params><param><value><base64>QUJD</base64>"
        "</value></param></params></methodResponse",
        // Cut short anywhere.
        base64Reply("QUJD").substr(0, 70),
        base64Reply("QUJDRA==").substr(0, 92),
        base64Reply("QUJD").substr(0, base64Reply("QUJD").size() - 3),
        // Every other type, faults and plain garbage.
        response("<value><int>7</int></value>"),
        response("<value><string>QUJD</string></value>"),
        response("<value>untyped</value>"),
        response("<value><array><data><value><base64>QUJD</base64></value></data></array></value>"),
        "<?xml version='1.0'?><methodResponse><fault><value><struct>"
        "<member><name>faultCode</name><value><int>3</int></value></member>"
        "<member><name>faultString</name><value><string>no</string></value></member>"
        "</struct></value></fault></methodResponse>",
        "",
        "<",
        "not xml",
        "<?xml version='1.0'?><!DOCTYPE m [<!ENTITY e \"QUJD\">]><methodResponse><params><param>"
        "<value><base64>&e;</base64></value></param></params></methodResponse>",
    };
    // A long Python-style byte string: lines of 76 characters.
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\n";
    t.push_back(base64Reply("\n" + lines));
    return t;
}

}  // namespace

TEST(ReplyDecoder, AgreesWithTheGeneralDecodingWhereverTheReplyIsCut) {
    for (const std::string& xml : replyTable()) {
        SCOPED_TRACE(xml);
        const Outcome want = generic(xml);
        EXPECT_EQ(sliced(xml, {}), want);
        EXPECT_EQ(outcome([&] { return decodeResponse(xml.data(), xml.size()); }), want);
        // One cut at every position, and two cuts at every pair of positions
        // closer than the longest tag, so that every piece of the shape is
        // also met split in three.
        for (std::size_t i = 0; i <= xml.size(); ++i) {
            ASSERT_EQ(sliced(xml, {i}), want) << "cut at " << i;
            for (std::size_t j = i + 1; j <= std::min(xml.size(), i + 18); ++j)
                ASSERT_EQ(sliced(xml, {i, j}), want) << "cuts at " << i << ", " << j;
        }
        // One byte at a time.
        std::vector<std::size_t> every;
        for (std::size_t i = 1; i < xml.size(); ++i) every.push_back(i);
        EXPECT_EQ(sliced(xml, every), want);
    }
}

TEST(ReplyDecoder, PythonsByteStringRepliesNeverReachXmlrpcC) {
    for (const std::string& text : {std::string("\naGVsbG8=\n"), std::string(""),
                                    std::string("QUJD\nRA==\n")}) {
        const std::string xml = base64Reply(text);
        for (std::size_t cut = 0; cut <= xml.size(); ++cut) {
            bool byteString = false;
            sliced(xml, {cut}, &byteString);
            EXPECT_TRUE(byteString) << xml << " cut at " << cut;
        }
    }
    // And a fault or another type never looks like one.
    bool byteString = true;
    sliced(response("<value><string>QUJD</string></value>"), {}, &byteString);
    EXPECT_FALSE(byteString);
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
    for (int round = 0; round < 3; ++round) {
        decoder.feed(bytes.data(), bytes.size());
        EXPECT_EQ(decoder.finish(), Value::bytes("ABC"));
        decoder.feed(number.data(), number.size());
        EXPECT_EQ(decoder.finish(), Value(5));
        decoder.feed(bytes.data(), 40);  // a reply broken off ...
        decoder.reset();                 // ... and a new one begins
    }
}

TEST(ReplyDecoder, ExpectedSizeOnlyDecidesWhereTheBytesAreBuilt) {
    // Far too small (the bytes move out mid-way), about right, far too
    // large: the same bytes, in slices as curl gives them.
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 9));
    std::string text(base64::encodedSize(bytes.size()), '\0');
    base64::encode(bytes.data(), bytes.size(), text.data());
    for (std::size_t i = 76; i < text.size(); i += 77) text.insert(i, "\n");
    const std::string xml = base64Reply(text);
    for (std::uint64_t expected : {0ULL, 1ULL, 100000ULL, 300000ULL, 5000000ULL}) {
        ReplyDecoder decoder;
        decoder.expectBytes(expected);
        for (std::size_t from = 0; from < xml.size(); from += 16384)
            decoder.feed(xml.data() + from, std::min<std::size_t>(16384, xml.size() - from));
        EXPECT_EQ(decoder.finish(), Value::bytes(bytes)) << expected;
    }
    // And replies that leave the byte-string path still decode as xmlrpc-c
    // decodes them.
    for (const std::string& other : {response("<value><int>5</int></value>"),
                                     base64Reply(text.substr(0, 7700) + "!")}) {
        ReplyDecoder decoder;
        decoder.expectBytes(1000);
        decoder.feed(other.data(), other.size());
        EXPECT_EQ(outcome([&] { return decoder.finish(); }), generic(other));
    }
}
