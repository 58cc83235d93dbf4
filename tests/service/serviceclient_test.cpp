// ServiceClient over real HTTP on loopback, against small Python servers that
// misbehave on purpose (tests/service/httpserver.py).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pyprocess.h"
#include "service/deviceservice.h"
#include "service/replydecoder.h"
#include "service/serviceclient.h"
#include "service/timeout.h"
#include "service/xmlcodec.h"

using namespace gantrel;
using gantrel::test::PyProcess;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

PyProcess server(const char* mode, const QString& arg = {}) {
    QStringList args{mode};
    if (!arg.isEmpty()) args << arg;
    return PyProcess(test::helperScript("httpserver.py"), args);
}

// A set_config-like call whose arguments hold a password that must never
// show up in an error text.
const char* kSecret = "mqtt-s3cret-pw";
ValueList secretParams() {
    return {Value(ValueStruct{{"mqttuser", Value("plant")}, {"mqttpassword", Value(kSecret)}}),
            Value(true)};
}

class ServiceClientTest : public ::testing::Test {
protected:
    void SetUp() override { setSocketTimeout(kTimeoutProbeSeconds); }
    void TearDown() override { setSocketTimeout(kTimeoutProbeSeconds); }
};

}  // namespace

TEST_F(ServiceClientTest, PostsXmlToRpc2AcceptingGzipOnOneKeptConnection) {
    auto srv = server("echo");
    ServiceClient client("127.0.0.1", srv.port());
    EXPECT_EQ(client.url(), "http://127.0.0.1:" + std::to_string(srv.port()) + "/RPC2");

    Value reply = client.call("plcupload", {Value::bytes(std::string("gz\0data", 7)), Value("prog/main.py")});
    EXPECT_EQ(reply, Value(ValueList{Value("plcupload"),
                                     Value(ValueList{Value::bytes(std::string("gz\0data", 7)),
                                                     Value("prog/main.py")})}));
    client.call("version");
    ASSERT_TRUE(srv.waitFor("REQUEST", 2));
    for (const auto& line : srv.lines())
        if (line.starts_with("REQUEST")) EXPECT_EQ(line, "REQUEST /RPC2 text/xml gzip");
    EXPECT_EQ(srv.countOf("CONNECT"), 1);  // the second call reused the connection
}

TEST_F(ServiceClientTest, GzipEncodedReplyDecodes) {
    auto srv = server("gzip");
    ServiceClient client("127.0.0.1", srv.port());
    EXPECT_EQ(client.call("get_config").asString(), "compressed");
}

TEST_F(ServiceClientTest, FailuresMapToTransportErrorsWithoutTheRequestBody) {
    auto status = server("status", "500");
    auto notFound = server("status", "404");
    auto garbage = server("raw", "this is <not> xml-rpc");
    auto two = server("twovalues");
    struct Case {
        const char* name;
        int port;
        TransportError::Kind kind;
    };
    const Case cases[] = {
        {"refused", test::closedPort(), TransportError::Kind::Refused},
        {"HTTP 500", status.port(), TransportError::Kind::HttpStatus},
        {"HTTP 404", notFound.port(), TransportError::Kind::HttpStatus},
        {"malformed XML", garbage.port(), TransportError::Kind::Malformed},
        {"two values", two.port(), TransportError::Kind::Malformed},
    };
    for (const auto& c : cases) {
        ServiceClient client("127.0.0.1", c.port);
        try {
            client.call("set_config", secretParams());
            ADD_FAILURE() << c.name << ": call succeeded";
        } catch (const TransportError& e) {
            std::string text = e.what();
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << text;
            EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
            EXPECT_NE(text.find("set_config"), std::string::npos) << text;
        }
    }
}

TEST_F(ServiceClientTest, InvalidAddressIsRefusedBeforeAnyConnection) {
    for (const char* address : {"", "10.0.0.5/evil", "user@10.0.0.5", "host name", "a#b",
                                "10.0.0.5:80"}) {
        EXPECT_THROW(ServiceClient(address, 55123), TransportError) << address;
    }
    EXPECT_THROW(ServiceClient("10.0.0.5", 0), TransportError);
    EXPECT_THROW(ServiceClient("10.0.0.5", 65536), TransportError);
    EXPECT_EQ(ServiceClient("::1", 55123).url(), "http://[::1]:55123/RPC2");
    EXPECT_EQ(ServiceClient("plc-7.local", 80).url(), "http://plc-7.local:80/RPC2");
}

TEST_F(ServiceClientTest, SilentListenerFailsAfterTheTimeout) {
    auto srv = server("silent");
    ServiceClient client("127.0.0.1", srv.port());
    auto start = std::chrono::steady_clock::now();
    try {
        client.call("set_config", secretParams());
        FAIL() << "call succeeded";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Timeout) << e.what();
        EXPECT_EQ(std::string(e.what()).find(kSecret), std::string::npos);
    }
    // Not a speed check: the call neither gave up early nor hung.
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
}

TEST_F(ServiceClientTest, RequestSentAgainAfterADroppedConnectionKeepsTheTimeout) {
    // The kept connection is dropped after 1.4 s of silence; curl sends the
    // request again on a new one, which is held as long. That repeat is no
    // sign of life: the call times out 2 s after it began, before the second
    // drop at 2.8 s, instead of waiting out every repeat.
    auto srv = server("holddrop", "1.4");
    ServiceClient client("127.0.0.1", srv.port());
    EXPECT_EQ(client.call("plcexitcode").asString(), "kept");
    try {
        client.call("plcexitcode");
        FAIL() << "call succeeded";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Timeout) << e.what();
    }
}

TEST_F(ServiceClientTest, SlowButSteadyReplyOutlastsTheTimeout) {
    // 4 KB a second for about four seconds under a 2 s time-out: the
    // time-out is for silence and trickling, not for the whole transfer.
    auto srv = server("trickle", "4");
    ServiceClient client("127.0.0.1", srv.port());
    const std::string text = client.call("load_plclog", {Value(0), Value(16384)}).asString();
    EXPECT_TRUE(text.starts_with("slow but steady")) << text.substr(0, 40);
}

TEST_F(ServiceClientTest, DeviceThatTricklesOrOnlySaysItIsBusyTimesOut) {
    // Never silent for the time-out, yet never getting anywhere: a byte at
    // a time, or "102 Processing" every half second.
    auto drip = server("drip", "0.3");
    auto busy = server("processing", "0.5");
    const std::pair<PyProcess*, const char*> cases[] = {{&drip, "slower than 1024 bytes a second"},
                                                        {&busy, "no answer for"}};
    for (const auto& [srv, why] : cases) {
        ServiceClient client("127.0.0.1", srv->port());
        const auto start = std::chrono::steady_clock::now();
        try {
            client.call("plcexitcode");
            ADD_FAILURE() << "call succeeded";
        } catch (const TransportError& e) {
            EXPECT_EQ(e.kind(), TransportError::Kind::Timeout) << e.what();
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
        // Not a speed check: the call neither gave up early nor hung.
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
        EXPECT_LT(elapsed, std::chrono::seconds(60));
    }
}

TEST_F(ServiceClientTest, HeaderTooLargeIsNamedAsSuch) {
    auto srv = server("bigheader");
    ServiceClient client("127.0.0.1", srv.port());
    try {
        client.call("version");
        FAIL() << "call succeeded";
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("header"), std::string::npos) << e.what();
    }
}

TEST_F(ServiceClientTest, OutOfRangeIntegerIsNeverSent) {
    auto srv = server("echo");
    ServiceClient client("127.0.0.1", srv.port());
    try {
        client.call("ps_setvalue", {Value(1), Value("out7"), Value(2147483648LL)});
        FAIL() << "2^31 was accepted";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::BadRequest);
        EXPECT_NE(std::string(e.what()).find("2147483648"), std::string::npos) << e.what();
    }
    // A valid call afterwards is the first and only one the server sees.
    client.call("ps_setvalue", {Value(1), Value("out7"), Value(2147483647)});
    ASSERT_TRUE(srv.waitFor("REQUEST", 1));
    EXPECT_EQ(srv.countOf("REQUEST"), 1);
}

TEST_F(ServiceClientTest, ByteStringArgumentsGoOutExactlyAsEncodeCallWritesThem) {
    // Large enough for many reads by curl, odd enough to end mid-line.
    std::string data(3 * 1000 * 1000 + 7, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
    const ValueList params{Value::bytes(data), Value("prog/big.bin")};
    auto srv = server("echoraw");
    ServiceClient client("127.0.0.1", srv.port());
    EXPECT_EQ(client.call("plcupload", params).asBytes(), encodeCall("plcupload", params));
    // And a call without one, through the same handle.
    EXPECT_EQ(client.call("version").asBytes(), encodeCall("version", {}));
}

TEST_F(ServiceClientTest, RequestSentAgainOnANewConnectionIsSentWholeFromItsStart) {
    // The second request's kept connection is dropped unanswered; curl sends
    // it again on a new one, going back to the start of the body.
    auto srv = server("dropsecond");
    ServiceClient client("127.0.0.1", srv.port());
    const ValueList first{Value::bytes(std::string(100000, 'a')), Value("a.py")};
    const ValueList second{Value::bytes(std::string(300000, 'b')), Value("b.py")};
    EXPECT_EQ(client.call("plcupload", first).asBytes(), encodeCall("plcupload", first));
    EXPECT_EQ(client.call("plcupload", second).asBytes(), encodeCall("plcupload", second));
    ASSERT_TRUE(srv.waitFor("CONNECT", 2));
    EXPECT_EQ(srv.countOf("CONNECT"), 2);
    EXPECT_EQ(srv.countOf("REQUEST"), 3);
}

TEST_F(ServiceClientTest, ReplyAnnouncedLargerThanTheBoundFailsAtOnce) {
    auto srv = server("hugelength");
    ServiceClient client("127.0.0.1", srv.port());
    try {
        client.call("get_procimg");
        FAIL() << "call succeeded";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Malformed) << e.what();
        EXPECT_NE(std::string(e.what()).find("larger than"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("get_procimg"), std::string::npos) << e.what();
    }
}

// Sizes that only an optimised build handles in reasonable time and memory:
// run them there with --gtest_filter='LargeTransfers.*'. Under the
// sanitizers the same paths run with smaller sizes.
class LargeTransfers : public ServiceClientTest {
protected:
    static int size() { return kSanitized ? (16 << 20) : (256 << 20); }
};

TEST_F(LargeTransfers, ByteStringReplyDecodesPlainAndCompressed) {
    for (const char* mode : {"bytes", "gzipbytes"}) {
        SCOPED_TRACE(mode);
        auto srv = server(mode, QString::number(size()));
        setSocketTimeout(kTimeoutConnectedSeconds);
        ServiceClient client("127.0.0.1", srv.port());
        const Value reply = client.call("get_procimg");
        const std::string& got = reply.asBytes();
        ASSERT_EQ(got.size(), static_cast<size_t>(size()));
        for (size_t i = 0; i < got.size(); i += 4099)
            ASSERT_EQ(static_cast<unsigned char>(got[i]), i % 256) << i;
    }
}

TEST_F(LargeTransfers, ByteStringArgumentArrivesWhole) {
    auto srv = server("checkbytes", QString::number(size()));
    setSocketTimeout(kTimeoutConnectedSeconds);
    ServiceClient client("127.0.0.1", srv.port());
    std::string data(static_cast<size_t>(size()), '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 256);
    EXPECT_TRUE(client.call("plcupload", {Value::bytes(std::move(data)), Value("big.bin")}).asBool());
}

TEST_F(LargeTransfers, TextPastTheBoundIsRefusedWithoutKeepingIt) {
    if (kSanitized) GTEST_SKIP() << "a gigabyte of text: optimised builds only";
    // White space inside the base64 text: a gigabyte of it costs no memory,
    // so only the count of bytes can stop it.
    ReplyDecoder decoder;
    const std::string head = "<?xml version='1.0'?><methodResponse><params><param><value><base64>";
    decoder.feed(head.data(), head.size());
    const std::string spaces(1 << 20, ' ');
    try {
        for (std::size_t fed = head.size(); fed <= kMaxReplyBytes; fed += spaces.size())
            decoder.feed(spaces.data(), spaces.size());
        FAIL() << "more than the bound was taken";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Malformed) << e.what();
    }
}
