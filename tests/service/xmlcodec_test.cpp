// The XML-RPC codec: values written by us read back the same, replies read
// as the service writes them, and what a hostile device or the operator's
// own text can send never crashes the program or changes a number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "service/errors.h"
#include "service/xmlcodec.h"

using namespace gantrel;

namespace {

// Wraps one value in a successful reply with a single parameter and newlines between elements, so
// white space between tags is present in every case that uses it.
std::string methodResponse(const std::string& valueXml) {
    return "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n" + valueXml +
           "\n</param>\n</params>\n</methodResponse>\n";
}

// Passes a pointer and a length, so strings with embedded NUL bytes reach the decoder whole.
Value decode(const std::string& xml) { return decodeResponse(xml.data(), xml.size()); }

// Returns the kind of the `TransportError` thrown. Any other exception propagates and fails the
// test. A decode that succeeds records a failure and returns `Other`, which no caller expects, so
// its comparison fails too.
TransportError::Kind decodeFailure(const std::string& xml) {
    try {
        decode(xml);
    } catch (const TransportError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "decoded without error";
    return TransportError::Kind::Other;
}

// A request's parameters wrapped as a reply and read by our own decoder.
Value roundTrip(const Value& v) {
    // Reuses the encoder's own parameter section as a reply, so encoding and decoding are checked
    // against each other.
    std::string call = encodeCall("m", {v});
    auto from = call.find("<params>");
    auto to = call.rfind("</params>");
    // `to + 9 - from` reaches the last of the nine characters of `</params>`. If `from` were 40
    // and `to` 100, the substring would cover positions 40 to 108.
    std::string reply = "<?xml version=\"1.0\"?><methodResponse>" +
                        call.substr(from, to + 9 - from) + "</methodResponse>";
    return decode(reply);
}

// Reserves up front because callers build strings of millions of characters. For example, 300000
// copies of the 20-character `<value><array><data>` come to 6,000,000 bytes.
std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(XmlCodec, ValuesSurviveEncodingAndDecoding) {
    // The length is given explicitly because the literal begins with NUL. The bytes also hold 0xff
    // and XML markup characters.
    std::string binary("\x00\x01\xff<&>", 6);
    // The minimum is written as `-2147483647 - 1` so that the expression keeps type `int`. The
    // literal 2147483648 does not fit in an `int`.
    const Value cases[] = {
        Value(),
        Value(true),
        Value(false),
        Value(-2147483647 - 1),
        Value(2147483647),
        Value(1.5),
        Value(0.3),
        Value(2.37),
        Value(5e-324),
        Value(std::numeric_limits<double>::max()),
        Value(std::numeric_limits<double>::infinity()),
        Value(-std::numeric_limits<double>::infinity()),
        Value("text with <markup> & \xc3\xa4 umlaut"),
        Value("tab\tnewline\nend"),
        Value("carriage\r\nreturn\r"),
        Value("\xf0\x9f\x9a\x80.py \xf4\x8f\xbf\xbd"),  // beyond the Basic Multilingual Plane
        Value::bytes(binary),
        Value::bytes(""),
        Value(ValueList{Value(1), Value("two"), Value(ValueList{})}),
        // Member order is kept both ways, not sorted.
        Value(ValueStruct{{"zeta", Value(1)}, {"alpha", Value(2)}, {"mid", Value(ValueList{})}}),
        Value(DateTime{"20260102T03:04:05"}),
    };
    for (const auto& v : cases) EXPECT_EQ(roundTrip(v), v) << v.describe();
    // The sign of zero and a NaN survive too (== cannot tell them apart).
    EXPECT_TRUE(std::signbit(roundTrip(Value(-0.0)).asDouble()));
    // A NaN never compares equal to itself, so only `isnan` can check it.
    EXPECT_TRUE(std::isnan(roundTrip(Value(std::nan(""))).asDouble()));
}

TEST(XmlCodec, DoublesAreWrittenInTheShortestFormThatReadsBackExactly) {
    struct Case {
        double value;
        const char* written;
    };
    // Shortest round-trip forms: 0.3 and 2.37 with no trailing digits, an exponent with an
    // explicit sign for 1e16, and the sign kept on negative zero.
    const Case cases[] = {
        {0.3, "0.3"},       {2.37, "2.37"},
        {5e-324, "5e-324"}, {-0.0, "-0"},
        {1e16, "1e+16"},    {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    // Looks for the exact element text inside the whole encoded call.
    for (const auto& c : cases) {
        const std::string xml = encodeCall("m", {Value(c.value)});
        EXPECT_NE(xml.find(std::string("<double>") + c.written + "</double>"), std::string::npos)
            << xml;
    }
}

TEST(XmlCodec, IntegerOutsideThirtyTwoBitsIsRefusedNamingTheMethod) {
    // One above the 32-bit maximum, one below the minimum, and 2^40. Each is tried at top level,
    // inside an array and inside a struct, so the range check reaches nested values. The error
    // must name the method and the exact number.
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

TEST(XmlCodec, TextThatXmlCannotCarryIsRefusedAsAFailedCall) {
    // The length 10 is given because the text contains NUL. The other entries come with their own
    // notes.
    const std::string cases[] = {
        std::string("nul\0inside", 10),
        "bell\a",
        "\xef\xbf\xbe",      // U+FFFE
        "\xef\xbf\xbf",      // U+FFFF
        "\xe4 latin-1",      // not UTF-8
        "\xed\xa0\x80",      // a surrogate
        "\xc0\xaf",          // overlong
        "\xf4\x90\x80\x80",  // beyond U+10FFFF
        "cut \xf0\x9f\x9a",
    };
    for (const auto& text : cases) {
        // Each bad text is tried as a string, as a struct member name and as a `DateTime`, each
        // wrapped in a list. All must fail as `BadRequest`, naming `set_config`.
        for (const Value& v : {Value(text), Value(ValueStruct{{text, Value(1)}}),
                               Value(DateTime{text})}) {
            try {
                encodeCall("set_config", {Value(ValueList{v})});
                ADD_FAILURE() << "encoded: " << text;
            } catch (const TransportError& e) {
                EXPECT_EQ(e.kind(), TransportError::Kind::BadRequest) << e.what();
                EXPECT_NE(std::string(e.what()).find("set_config"), std::string::npos);
            }
        }
    }
}

TEST(XmlCodec, ReplyTypesAsThePythonServiceWritesThem) {
    struct Case {
        const char* xml;
        Value want;
    };
    // The decoder takes the `ex:nil` spelling, white space and a plus sign around `i4`, 64-bit
    // `i8` down to its minimum, and a double too large for its type as infinity. It also takes
    // character references for carriage returns, a bare `\r\n` read as a newline, a reference
    // beyond the Basic Multilingual Plane, and untyped or empty values read as strings.
    const Case cases[] = {
        {"<value><nil/></value>", Value()},
        {"<value><ex:nil/></value>", Value()},
        {"<value><boolean>1</boolean></value>", Value(true)},
        {"<value><int>-7</int></value>", Value(-7)},
        {"<value><i4> +42\n</i4></value>", Value(42)},
        {"<value><i8>8589934592</i8></value>", Value(8589934592LL)},
        {"<value><i8>-9223372036854775808</i8></value>",
         Value(std::numeric_limits<long long>::min())},
        {"<value><double>0.25</double></value>", Value(0.25)},
        {"<value><double>0.3</double></value>", Value(0.3)},
        {"<value><double>2.37</double></value>", Value(2.37)},
        {"<value><double>5e-324</double></value>", Value(5e-324)},
        {"<value><double>1e400</double></value>", Value(std::numeric_limits<double>::infinity())},
        {"<value><double>-inf</double></value>", Value(-std::numeric_limits<double>::infinity())},
        {"<value><string>a&amp;b&lt;c</string></value>", Value("a&b<c")},
        {"<value><string>a&#13;b&#x0d;&#10;c\r\nd</string></value>", Value("a\rb\r\nc\nd")},
        {"<value><string>\xf0\x9f\x9a\x80.py &#x1F600;</string></value>",
         Value("\xf0\x9f\x9a\x80.py \xf0\x9f\x98\x80")},
        {"<value>untyped text</value>", Value("untyped text")},
        {"<value></value>", Value("")},
        {"<value><base64>\naGVsbG8=\n</base64></value>", Value::bytes("hello")},
        {"<value><dateTime.iso8601>20260102T03:04:05</dateTime.iso8601></value>",
         Value(DateTime{"20260102T03:04:05"})},
        {"<value><array><data><value><int>1</int></value><value><string>x</string></value>"
         "</data></array></value>",
         Value(ValueList{Value(1), Value("x")})},
        {"<value><struct><member><name>b</name><value><int>1</int></value></member>"
         "<member><name>a</name><value><int>2</int></value></member></struct></value>",
         Value(ValueStruct{{"b", Value(1)}, {"a", Value(2)}})},
        // A repeated name keeps its first place and takes the last value, as
        // a Python dictionary does.
        {"<value><struct><member><name>a</name><value><int>1</int></value></member>"
         "<member><name>b</name><value><int>2</int></value></member>"
         "<member><name>a</name><value><int>3</int></value></member></struct></value>",
         Value(ValueStruct{{"a", Value(3)}, {"b", Value(2)}})},
    };
    // Every case is wrapped with `methodResponse`, so its envelope is the same each time.
    for (const auto& c : cases) EXPECT_EQ(decode(methodResponse(c.xml)), c.want) << c.xml;
    // A byte order mark may stand before the reply.
    EXPECT_EQ(decode("\xef\xbb\xbf" + methodResponse("<value><int>3</int></value>")), Value(3));
}

TEST(XmlCodec, FaultReplyBecomesFault) {
    // The fault string holds escaped markup and a newline.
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
    // These must fail as `Malformed` rather than crash or yield a value. They include an empty
    // reply, no XML, a reply cut at 60 characters, zero and two parameters, an `int` beyond 32
    // bits, a boolean written as a word and an unknown type. The base64 entries match the
    // decoder's stop cases. The fault entry has a `faultCode` given as a string, and the last
    // reply has trailing content.
    const std::string cases[] = {
        "",
        "not xml at all",
        methodResponse("<value><int>1</int></value>").substr(0, 60),  // cut short
        "<?xml version='1.0'?><methodResponse><params></params></methodResponse>",
        "<?xml version='1.0'?><methodResponse><params><param><value><int>1</int></value></param>"
        "<param><value><int>2</int></value></param></params></methodResponse>",
        methodResponse("<value><int>99999999999</int></value>"),
        // Numbers a device may send that once crashed the parser.
        methodResponse("<value><i8>9223372036854775808</i8></value>"),
        methodResponse("<value><i8>-9223372036854775809</i8></value>"),
        methodResponse("<value><i8>abc</i8></value>"),
        methodResponse("<value><i8>0x10</i8></value>"),
        methodResponse("<value><i8></i8></value>"),
        methodResponse("<value><int>+-5</int></value>"),
        methodResponse("<value><double>nan(1)</double></value>"),
        methodResponse("<value><double>0x1p3</double></value>"),
        methodResponse("<value><double>1.5.5</double></value>"),
        methodResponse("<value><boolean>true</boolean></value>"),
        methodResponse("<value><unknowntype>1</unknowntype></value>"),
        // Base64 that would decode to garbage: padding first or in the
        // middle, a character it does not have, a group left unfinished.
        methodResponse("<value><base64>=QUJD</base64></value>"),
        methodResponse("<value><base64>QQ==QUJD</base64></value>"),
        methodResponse("<value><base64>QU!JD</base64></value>"),
        methodResponse("<value><base64>QUJDR</base64></value>"),
        // Shapes that are not a reply.
        methodResponse("<value><int>1</int><int>2</int></value>"),
        methodResponse("<value><array><value><int>1</int></value></array></value>"),
        methodResponse("<value><struct><member><value><int>1</int></value></member></struct></value>"),
        methodResponse("<value><struct><member><name>a</name><value>1</value><value>2</value>"
                       "</member></struct></value>"),
        methodResponse("<value><int>1<int>2</int></int></value>"),
        "<?xml version='1.0'?><methodResponse><fault><value><struct><member><name>faultCode</name>"
        "<value><string>1</string></value></member><member><name>faultString</name><value>"
        "<string>x</string></value></member></struct></value></fault></methodResponse>",
        methodResponse("<value><int>1</int></value>") + "<junk/>",
    };
    for (const auto& xml : cases)
        EXPECT_EQ(decodeFailure(xml), TransportError::Kind::Malformed) << xml;
}

TEST(XmlCodec, NestingIsBoundedHoweverItIsWritten) {
    // `kMaxValueDepth + 1` is just over the bound. 300000 levels would be 6,000,000 bytes of
    // opening tags alone, and any of these depths must fail.
    for (int depth : {kMaxValueDepth + 1, 10000, 300000}) {
        const std::string open = repeat("<value><array><data>", depth);
        const std::string close = repeat("</data></array></value>", depth);
        EXPECT_EQ(decodeFailure(methodResponse(open + close)), TransportError::Kind::Malformed)
            << depth;
    }
    // The deepest that is allowed reads.
    const int most = kMaxValueDepth;
    // The reply holds `most - 1` array wrappers around one innermost value, which is exactly the
    // deepest nesting allowed.
    Value v = decode(methodResponse(repeat("<value><array><data>", most - 1) + "<value>x</value>" +
                                    repeat("</data></array></value>", most - 1)));
    // Each step takes the single element of a list. After `most - 1` steps, only the innermost
    // string remains.
    for (int i = 1; i < most; ++i) v = Value(v.asList().at(0));
    EXPECT_EQ(v, Value("x"));
    // Markup hidden in attributes, comments, CDATA, processing instructions
    // or broken UTF-8 changes nothing: the parser sees what it sees.
    const int depth = 300000;
    // The first three leave 300000 opening tags unclosed, with closing-looking text inside an
    // attribute, a comment or a processing instruction. The last has a broken byte in every value.
    // All must fail as `Malformed`.
    const std::string hidden[] = {
        methodResponse(repeat("<value a=\"/>\">", depth)),
        methodResponse("<!--" + repeat("</value>", depth) + "-->" + repeat("<value>", depth)),
        methodResponse("<?pi " + repeat("</x>", depth) + "?>" + repeat("<value>", depth)),
        methodResponse(repeat("<value>\xcb</value>", depth)),
    };
    for (const auto& xml : hidden) EXPECT_EQ(decodeFailure(xml), TransportError::Kind::Malformed);
}

TEST(XmlCodec, ValueCountIsBoundedAndLargeStructsStayLinear) {
    // More values than any reply holds is refused while it is read, not
    // built into a tree many times the reply's size.
    const std::string many = methodResponse(
        "<value><array><data>" + repeat("<value><nil/></value>", kMaxReplyValues + 1) +
        "</data></array></value>");
    // `kMaxReplyValues + 1` inner values alone exceed the bound, whether or not the array itself
    // counts.
    EXPECT_EQ(decodeFailure(many), TransportError::Kind::Malformed);
    // A struct of many members reads with each member in its place.
    std::string members;
    // Repeated names are merged, so each member needs a lookup by name. With 100000 distinct
    // names, scanning earlier members each time would be about 5·10^9 comparisons.
    const int n = 100000;
    for (int i = 0; i < n; ++i)
        members += "<member><name>m" + std::to_string(i) + "</name><value><i4>" + std::to_string(i) +
                   "</i4></value></member>";
    const Value v = decode(methodResponse("<value><struct>" + members + "</struct></value>"));
    ASSERT_EQ(v.asStruct().size(), static_cast<std::size_t>(n));
    // The last member checked by position shows that order is kept: `m99999` with value 99999.
    EXPECT_EQ(v.asStruct()[n - 1], std::make_pair(std::string("m99999"), Value(n - 1)));
}

TEST(XmlCodec, LargeTextsReadWhole) {
    // A text or byte string of hundreds of megabytes is the service's to
    // send; only the reply's size bounds it.
    const std::string payload(150 << 20, 'x');
    const Value v = decode(methodResponse("<value><string>" + payload + "</string></value>"));
    EXPECT_EQ(v.asString().size(), payload.size());
}

TEST(XmlCodec, RepliesWithADeclaredDocumentTypeAreRefused) {
    // Declared entities could nest without bound or grow to gigabytes. No
    // service reply declares any.
    const std::string cases[] = {
        "<?xml version='1.0'?><!DOCTYPE methodResponse [<!ENTITY e \"hello\">]><methodResponse>"
        "<params><param><value><string>&e;</string></value></param></params></methodResponse>",
        "<?xml version='1.0'?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;"
        "&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><methodResponse><params>"
        "<param><value><string>&c;&c;&c;</string></value></param></params></methodResponse>",
        "<?xml version='1.0'?><!DOCTYPE methodResponse><methodResponse><params><param><value>"
        "<int>1</int></value></param></params></methodResponse>",
        "<?xml version='1.0'?><!DOCTYPE methodResponse SYSTEM \"file:///etc/passwd\"><methodResponse>"
        "<params><param><value><int>1</int></value></param></params></methodResponse>",
    };
    for (const auto& xml : cases) EXPECT_EQ(decodeFailure(xml), TransportError::Kind::Malformed) << xml;
}

TEST(XmlCodec, ReplyTextMustBeWellFormed) {
    const std::string text = "\xc3\xa4 \xe2\x82\xac";
    EXPECT_EQ(decode(methodResponse("<value><string>" + text + "</string></value>")), Value(text));
    // A single invalid byte, a cut sequence, a stray continuation byte, a surrogate, an overlong
    // form, NUL, references to code points XML excludes, and an undefined entity must each fail as
    // `Malformed`.
    for (const std::string& bad : {std::string("\xe4"), std::string("\xc3"), std::string("\x80"),
                                   std::string("\xed\xa0\x80"), std::string("\xc0\xaf"),
                                   std::string("a\0b", 3), std::string("&#0;"),
                                   std::string("&#xFFFE;"), std::string("&undefined;")}) {
        EXPECT_EQ(decodeFailure(methodResponse("<value><string>" + bad + "</string></value>")),
                  TransportError::Kind::Malformed);
    }
}
