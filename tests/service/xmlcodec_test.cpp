// The XML-RPC codec layer: our values to and from xmlrpc-c, its failures as
// CallErrors, and the byte-string fast path agreeing with xmlrpc-c.
#include <gtest/gtest.h>

#include <string>

#include "service/errors.h"
#include "service/xmlcodec.h"
#include "service/xmlscan.h"

using namespace gantrel;

namespace {

std::string methodResponse(const std::string& valueXml) {
    return "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n" + valueXml +
           "\n</param>\n</params>\n</methodResponse>\n";
}

Value decode(const std::string& xml) { return decodeResponse(xml.data(), xml.size()); }

TransportError::Kind decodeFailure(const std::string& xml) {
    try {
        decode(xml);
    } catch (const TransportError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "decoded without error";
    return TransportError::Kind::Other;
}

// The request side is read back by xmlrpc-c's own server-side parser
// stand-in: encode, then wrap the params as a response and decode.
Value roundTrip(const Value& v) {
    std::string call = encodeCall("m", {v});
    auto from = call.find("<params>");
    auto to = call.rfind("</params>");
    std::string reply = "<?xml version=\"1.0\"?><methodResponse>" +
                        call.substr(from, to + 9 - from) + "</methodResponse>";
    return decodeResponseGeneric(reply.data(), reply.size());
}

}  // namespace

TEST(XmlCodec, ValuesSurviveEncodingAndDecoding) {
    std::string binary("\x00\x01\xff<&>", 6);
    const Value cases[] = {
        Value(),
        Value(true),
        Value(false),
        Value(-2147483647 - 1),
        Value(2147483647),
        Value(1.5),
        Value("text with <markup> & \xc3\xa4 umlaut"),
        Value("tab\tnewline\nend"),
        Value::bytes(binary),
        Value::bytes(""),
        Value(ValueList{Value(1), Value("two"), Value(ValueList{})}),
        // Member order is kept both ways, not sorted.
        Value(ValueStruct{{"zeta", Value(1)}, {"alpha", Value(2)}, {"mid", Value(ValueList{})}}),
        Value(DateTime{"20260102T03:04:05"}),
    };
    for (const auto& v : cases) EXPECT_EQ(roundTrip(v), v) << v.describe();
}

TEST(XmlCodec, IntegerOutsideThirtyTwoBitsIsRefusedNamingTheMethod) {
    for (long long i : {2147483648LL, -2147483649LL, 1LL << 40}) {
        for (const Value& v : {Value(i), Value(ValueList{Value(1), Value(i)}),
                               Value(ValueStruct{{"k", Value(i)}})}) {
            try {
                encodeCall("ps_setvalue", {v});
                ADD_FAILURE() << i << " was encoded";
            } catch (const TransportError& e) {
                EXPECT_EQ(e.kind(), TransportError::Kind::BadRequest);
                EXPECT_NE(std::string(e.what()).find("ps_setvalue"), std::string::npos);
                EXPECT_NE(std::string(e.what()).find(std::to_string(i)), std::string::npos);
            }
        }
    }
}

TEST(XmlCodec, TextThatXmlCannotCarryIsRefused) {
    for (const std::string& text : {std::string("nul\0inside", 10), std::string("bell\a")})
        EXPECT_THROW(encodeCall("set_config", {Value(text)}), TransportError);
}

TEST(XmlCodec, ReplyTypesAsThePythonServiceWritesThem) {
    struct Case {
        const char* xml;
        Value want;
    };
    const Case cases[] = {
        {"<value><nil/></value>", Value()},
        {"<value><boolean>1</boolean></value>", Value(true)},
        {"<value><int>-7</int></value>", Value(-7)},
        {"<value><i4>42</i4></value>", Value(42)},
        {"<value><i8>8589934592</i8></value>", Value(8589934592LL)},
        {"<value><double>0.25</double></value>", Value(0.25)},
        {"<value><string>a&amp;b&lt;c</string></value>", Value("a&b<c")},
        {"<value>untyped text</value>", Value("untyped text")},
        {"<value><base64>\naGVsbG8=\n</base64></value>", Value::bytes("hello")},
        {"<value><dateTime.iso8601>20260102T03:04:05</dateTime.iso8601></value>",
         Value(DateTime{"20260102T03:04:05"})},
        {"<value><array><data><value><int>1</int></value><value><string>x</string></value>"
         "</data></array></value>",
         Value(ValueList{Value(1), Value("x")})},
        {"<value><struct><member><name>b</name><value><int>1</int></value></member>"
         "<member><name>a</name><value><int>2</int></value></member></struct></value>",
         Value(ValueStruct{{"b", Value(1)}, {"a", Value(2)}})},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(methodResponse(c.xml)), c.want) << c.xml;
}

TEST(XmlCodec, FaultReplyBecomesFault) {
    std::string xml =
        "<?xml version='1.0'?><methodResponse><fault><value><struct>"
        "<member><name>faultCode</name><value><int>1</int></value></member>"
        "<member><name>faultString</name><value><string>&lt;class 'Exception'&gt;:boom\nsecond line"
        "</string></value></member></struct></value></fault></methodResponse>";
    try {
        decode(xml);
        FAIL() << "no fault";
    } catch (const Fault& f) {
        EXPECT_EQ(f.code(), 1);
        EXPECT_EQ(f.text(), "<class 'Exception'>:boom\nsecond line");
        // The report on standard error stays on one line.
        EXPECT_STREQ(f.what(), "device fault 1: <class 'Exception'>:boom second line");
    }
}

TEST(XmlCodec, MalformedRepliesAreTransportErrors) {
    const std::string cases[] = {
        "",
        "not xml at all",
        methodResponse("<value><int>1</int></value>").substr(0, 60),  // cut short
        "<?xml version='1.0'?><methodResponse><params></params></methodResponse>",
        "<?xml version='1.0'?><methodResponse><params><param><value><int>1</int></value></param>"
        "<param><value><int>2</int></value></param></params></methodResponse>",
        methodResponse("<value><int>99999999999</int></value>"),
        methodResponse("<value><unknowntype>1</unknowntype></value>"),
    };
    for (const auto& xml : cases)
        EXPECT_EQ(decodeFailure(xml), TransportError::Kind::Malformed) << xml;
}

TEST(XmlCodec, AbsurdlyDeepReplyFailsInsteadOfCrashing) {
    for (int depth : {100, 10000, 200000}) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += "<value><array><data>";
            close += "</data></array></value>";
        }
        EXPECT_EQ(decodeFailure(methodResponse(open + close)), TransportError::Kind::Malformed)
            << depth;
    }
}

TEST(XmlCodec, RepliesLargerThanXmlrpcDefaultLimitDecode) {
    // xmlrpc-c refuses XML over 512 KB unless its limit is raised; a general
    // (non fast path) reply of several MB must decode.
    std::string payload(6 << 20, 'x');
    std::string xml = methodResponse("<value><array><data><value><string>" + payload +
                               "</string></value></data></array></value>");
    Value v = decodeResponseGeneric(xml.data(), xml.size());
    ASSERT_EQ(v.asList().size(), 1u);
    EXPECT_EQ(v.asList()[0].asString().size(), payload.size());
}

TEST(XmlCodec, ByteStringFastPathAgreesWithXmlrpcC) {
    const std::string texts[] = {
        "", "\n", "QQ==", "QUI=", "QUJD", "\nAAEC\nAwQF\n", "  QU JD  RA==\n",
        // Python's encodebytes: 76 characters a line.
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\n"
        "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3Bx\n",
    };
    for (const auto& t : texts) {
        std::string xml = methodResponse("<value><base64>" + t + "</base64></value>");
        auto fast = decodeByteStringReply(xml);
        ASSERT_TRUE(fast.has_value()) << t;
        EXPECT_EQ(*fast, decodeResponseGeneric(xml.data(), xml.size())) << t;
    }
    // Anything unusual is left to xmlrpc-c.
    const std::string others[] = {
        methodResponse("<value><base64>QQ</base64></value>"),
        methodResponse("<value><base64>QQ==QQ==</base64></value>"),
        methodResponse("<value><base64>QQ&#61;=</base64></value>"),
        methodResponse("<value><string>QQ==</string></value>"),
        methodResponse("<value><base64>QQ==</base64></value>") + "<junk/>",
        "<?xml version='1.0'?><methodResponse><params><param><value><base64>QQ==</base64>"
        "</value></param><param><value><int>2</int></value></param></params></methodResponse>",
    };
    for (const auto& xml : others) EXPECT_FALSE(decodeByteStringReply(xml).has_value()) << xml;
}

TEST(XmlCodec, NestingHiddenFromANaiveScanIsStillFound) {
    // Each reply nests far deeper than xmlrpc-c's tree can take, in a form
    // that a scan counting '<' and '</' and taking the first '>' as the end
    // of a tag would read as shallow.
    const int depth = 300000;
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        out.reserve(s.size() * static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* name;
        std::string xml;
    };
    const Case cases[] = {
        {"'/>' inside a quoted attribute", methodResponse(repeat("<value a=\"/>\">", depth))},
        {"closing tags inside a comment",
         methodResponse("<!--" + repeat("</value>", depth) + "-->" + repeat("<value>", depth))},
        {"closing tags inside CDATA",
         methodResponse("<value><string><![CDATA[" + repeat("</x>", depth) + "]]></string></value>" +
                  repeat("<value>", depth))},
        {"closing tags inside a processing instruction",
         methodResponse("<?pi " + repeat("</x>", depth) + "?>" + repeat("<value>", depth))},
        // xmlrpc-c's parser reads the byte after a UTF-8 lead byte as part of
        // the character, whatever it is, so these '<' open nothing for it.
        {"closing tags swallowed by broken UTF-8",
         methodResponse(repeat("<value>\xcb</value>", depth))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkupScan scan = scanMarkup(c.xml.data(), c.xml.size());
        EXPECT_TRUE(scan.depth > kMaxElementDepth || scan.notUtf8);
        EXPECT_EQ(decodeFailure(c.xml), TransportError::Kind::Malformed);
    }
    // What the scan skips really is skipped: markup-like text in comments,
    // CDATA and attributes does not count (the empty <i/> does, for a moment).
    const std::string shallow = "<a x='<b><c>'><!-- <d><e> --><![CDATA[<f><g>]]><?p <h>?><i/></a>";
    EXPECT_EQ(scanMarkup(shallow.data(), shallow.size()).depth, 2);
}

TEST(XmlCodec, RepliesWithADeclaredDocumentTypeAreRefused) {
    // xmlrpc-c expands declared entities: a few hundred bytes could nest
    // without bound or grow to gigabytes. No service reply declares any.
    const std::string cases[] = {
        "<?xml version='1.0'?><!DOCTYPE methodResponse [<!ENTITY e \"hello\">]><methodResponse>"
        "<params><param><value><string>&e;</string></value></param></params></methodResponse>",
        "<?xml version='1.0'?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;"
        "&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><methodResponse><params>"
        "<param><value><string>&c;&c;&c;</string></value></param></params></methodResponse>",
        "<?xml version='1.0'?><!DOCTYPE methodResponse><methodResponse><params><param><value>"
        "<int>1</int></value></param></params></methodResponse>",
    };
    for (const auto& xml : cases) EXPECT_EQ(decodeFailure(xml), TransportError::Kind::Malformed) << xml;
}

TEST(XmlCodec, ReplyTextMustBeUtf8) {
    // UTF-8 decodes (characters beyond the Basic Multilingual Plane
    // xmlrpc-c refuses by itself).
    const std::string text = "\xc3\xa4 \xe2\x82\xac";
    EXPECT_EQ(decode(methodResponse("<value><string>" + text + "</string></value>")), Value(text));
    // Anything else is refused: the service writes UTF-8, and in other text
    // the parser may see markup where the nesting scan sees none.
    for (const std::string& bad : {std::string("\xe4"), std::string("\xc3"), std::string("\x80"),
                                   std::string("\xed\xa0\x80"), std::string("\xc0\xaf"),
                                   std::string("a\0b", 3)}) {
        EXPECT_EQ(decodeFailure(methodResponse("<value><string>" + bad + "</string></value>")),
                  TransportError::Kind::Malformed);
    }
    EXPECT_EQ(decodeFailure("\xff\xfe<\0m\0/\0>\0"), TransportError::Kind::Malformed);
}
