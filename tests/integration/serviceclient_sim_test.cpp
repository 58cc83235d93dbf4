// ServiceClient against the device simulator over loopback: every method's
// reply shape, faults, multicall order, a silent device, and a cross-check of
// every decoded reply against Python's own xmlrpc.client.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <string>

#include "service/deviceservice.h"
#include "service/serviceclient.h"
#include "service/timeout.h"
#include "support/simulator.h"
#include "transfer/core/transferencoding.h"

using namespace gantrel;
using gantrel::test::Simulator;

namespace {

// gzip of a one-line program, as the program dialog sends files.
Value smallGzip() {
    return Value::bytes(
        QByteArray::fromBase64("H4sIAAAAAAACAysoyswr0VDKyFTS5AIA9/WYrgwAAAA=").toStdString());
}

// The tagged JSON form that tests/service/xmlrpc_reference.py prints, so a
// value decoded by us and one decoded by Python compare exactly.
QJsonValue tagged(const Value& v) {
    // Maps each XML-RPC type to a distinct JSON form. Ints become decimal strings inside {"int":
    // …}, so large values do not pass through JSON doubles. Bytes are base64, and structs are an
    // array of [name, value] pairs in the order asStruct yields them.
    switch (v.type()) {
    case Value::Type::Nil: return QJsonValue::Null;
    case Value::Type::Bool: return v.asBool();
    case Value::Type::Int: return QJsonObject{{"int", QString::number(v.asInt())}};
    case Value::Type::Double: return QJsonObject{{"double", v.asDouble()}};
    case Value::Type::String: return QString::fromStdString(v.asString());
    case Value::Type::Bytes:
        return QJsonObject{{"bytes", QString::fromLatin1(QByteArray::fromStdString(v.asBytes()).toBase64())}};
    case Value::Type::DateTime: return QJsonObject{{"datetime", QString::fromStdString(v.asDateTime())}};
    case Value::Type::Array: {
        QJsonArray a;
        // Recursion handles nested arrays and structs to any depth.
        for (const auto& item : v.asList()) a.append(tagged(item));
        return a;
    }
    case Value::Type::Struct: {
        QJsonArray members;
        for (const auto& [name, member] : v.asStruct())
            members.append(QJsonArray{QString::fromStdString(name), tagged(member)});
        return QJsonObject{{"struct", members}};
    }
    }
    return {};
}

QJsonArray taggedParams(const ValueList& params) {
    QJsonArray a;
    for (const auto& p : params) a.append(tagged(p));
    return a;
}

// Python's xmlrpc.client, one call per line.
class PythonClient {
public:
    // Runs the reference script with the device URL. Python's error output goes to the test's own
    // output, and the constructor throws if the process has not started within 20 s.
    explicit PythonClient(const std::string& url) {
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(GANTREL_PYTHON, {QString(GANTREL_SOURCE_DIR) + "/tests/service/xmlrpc_reference.py",
                                     QString::fromStdString(url)});
        if (!proc_.waitForStarted(20000)) throw std::runtime_error("python did not start");
    }
    // Closing the write channel ends the script's input; a process still running after 10 s is
    // killed, so a hung script cannot block teardown.
    ~PythonClient() {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(10000)) proc_.kill();
    }
    // Sends one compact JSON request per line and waits for one full reply line. Each wait for
    // data is bounded at 30 s and throws when it elapses.
    QJsonObject call(const std::string& method, const ValueList& params) {
        QJsonObject req{{"method", QString::fromStdString(method)}, {"params", taggedParams(params)}};
        proc_.write(QJsonDocument(req).toJson(QJsonDocument::Compact) + "\n");
        while (!proc_.canReadLine())
            if (!proc_.waitForReadyRead(30000)) throw std::runtime_error("python client gave no answer");
        return QJsonDocument::fromJson(proc_.readLine()).object();
    }

private:
    QProcess proc_;
};

// Our outcome of a call in the same form as Python's.
QJsonObject ours(DeviceService& client, const std::string& method, const ValueList& params) {
    // A reply becomes {"result": tagged} and a fault becomes {"fault": [code, text]}, the same two
    // shapes the Python side is compared against.
    try {
        return {{"result", tagged(client.call(method, params))}};
    } catch (const Fault& f) {
        return {{"fault", QJsonArray{f.code(), QString::fromStdString(f.text())}}};
    }
}

class ServiceClientSim : public ::testing::Test {
protected:
    // The socket timeout is a process-wide setting, so TearDown restores the probe value for later
    // tests.
    void SetUp() override { setSocketTimeout(kTimeoutConnectedSeconds); }
    void TearDown() override { setSocketTimeout(kTimeoutProbeSeconds); }
    // No log lines appear on their own, so two clients asking one after the
    // other see the same logs.
    Simulator sim{{"--log-interval", "0"}};
    // Members initialise in declaration order, so `sim` is already running when the client asks
    // for its port.
    ServiceClient client{"127.0.0.1", sim.port()};
};

struct MethodCase {
    std::string method;
    ValueList params;
    // Shape checks call the typed accessors, which throw on a mismatch; EXPECT_NO_THROW then
    // reports it.
    std::function<void(const Value&)> shape;  // throws ReplyError on a wrong shape
    bool sameBytes = true;  // false: archives stamped with the time of the call
};

std::vector<MethodCase> methodTable(const Value& config) {
    // Each shape check reads the value only for its throw; isInt demands a value that fits 32
    // bits.
    auto isBool = [](const Value& v) { v.asBool(); };
    auto isInt = [](const Value& v) { v.asInt32(); };
    auto isBytes = [](const Value& v) { v.asBytes(); };
    auto any = [](const Value&) {};
    return {
        {"system.listMethods", {}, [](const Value& v) { EXPECT_TRUE(hasMethod(v.asStringList(), "plcupload")); }},
        {"plcstop", {}, any},
        {"xmlmodus", {}, isInt},
        {"version", {}, [](const Value& v) { EXPECT_FALSE(v.asString().empty()); }},
        {"plcexitcode", {}, isInt},
        {"psstart", {}, any},
        {"ps_devices", {}, [](const Value& v) {
             for (const auto& d : v.asList()) {
                 ASSERT_EQ(d.asList().size(), 2u);
                 d.asList()[0].asInt32();
                 d.asList()[1].asString();
             }
         }},
        {"ps_inps", {}, isBytes},
        {"ps_outs", {}, isBytes},
        {"ps_values", {}, isBytes},
        {"ps_setvalue", {Value(0), Value("no such output"), Value(1)}, [](const Value& v) {
             // A ps_setvalue reply is a four-element list whose third element must be a bool.
             ASSERT_EQ(v.asList().size(), 4u);
             v.asList()[2].asBool();
         }},
        {"psstop", {}, any},
        {"load_plclog", {Value(0), Value(16384)}, isBytes},
        {"load_applog", {Value(0), Value(16384)}, isBytes},
        {"get_config", {}, [](const Value& v) { v.asStruct(); }},
        {"set_config", {config, Value(false)}, isBool},
        {"get_filelist", {}, [](const Value& v) { v.asStringList(); }},
        {"plcslaverunning", {}, isBool},
        {"mqttrunning", {}, isBool},
        {"plcdownload", {Value("zip"), Value(false)}, isBytes, false},
        {"plcdownload", {Value("tar"), Value(true)}, isBytes, false},
        {"plcupload", {smallGzip(), Value("hello.py")}, isBool},
        {"plcupload", {Value::bytes("not gzip"), Value("bad.py")}, any},  // a fault
        {"get_kestrixrsc", {}, isBytes},
        {"get_procimg", {}, isBytes},
        {"set_kestrixrsc", {Value::bytes("[kestrix]\n"), Value(false)}, isInt},
        {"resetpandrel", {}, isInt},
        {"plcuploadclean", {}, isBool},
        {"system.multicall",
         {Value(ValueList{Value(ValueStruct{{"methodName", Value("version")}, {"params", Value(ValueList{})}}),
                          Value(ValueStruct{{"methodName", Value("nosuchmethod")}, {"params", Value(ValueList{})}})})},
         [](const Value& v) { ASSERT_EQ(v.asList().size(), 2u); }},
    };
}

}  // namespace

TEST_F(ServiceClientSim, EveryMethodDecodesAsPythonsClientDecodesIt) {
    PythonClient python(sim.url());
    // The device's own configuration is read first and written back by set_config, so the test
    // does not change the configuration.
    const Value config = client.call("get_config");
    for (const auto& c : methodTable(config)) {
        SCOPED_TRACE(c.method);
        // Python first, then us, on the same device state.
        QJsonObject theirs = python.call(c.method, c.params);
        QJsonObject mine = ours(client, c.method, c.params);
        // The shape check needs a Value, which ours() does not keep, so the method is called a
        // second time when the first call succeeded.
        if (mine.contains("result")) {
            Value v = client.call(c.method, c.params);
            EXPECT_NO_THROW(c.shape(v));
        }
        if (c.sameBytes) {
            EXPECT_EQ(mine, theirs) << QJsonDocument(mine).toJson().left(400).toStdString() << "\nvs\n"
                                    << QJsonDocument(theirs).toJson().left(400).toStdString();
        } else {
            // Keys alone show that both clients got a result, or both got a fault.
            EXPECT_EQ(mine.keys(), theirs.keys());
        }
    }
}

TEST_F(ServiceClientSim, InjectedFaultArrivesWithCodeAndText) {
    // The injected fault carries code 17 and text "access denied"; both must survive decoding
    // unchanged.
    sim.fault("xmlmodus", "fault", 17, "access denied");
    try {
        client.call("xmlmodus");
        FAIL() << "no fault";
    } catch (const Fault& f) {
        EXPECT_EQ(f.code(), 17);
        EXPECT_EQ(f.text(), "access denied");
    }
    sim.clearFaults();
    // After clearFaults, the same method answers normally again.
    EXPECT_NO_THROW(client.call("xmlmodus").asInt32());
}

TEST_F(ServiceClientSim, WrongReplyTypeIsAFailedCallNotACrash) {
    // The simulator replies with a value of the wrong type; asInt32 must throw ReplyError rather
    // than misread it.
    sim.fault("xmlmodus", "wrongtype");
    EXPECT_THROW(client.call("xmlmodus").asInt32(), ReplyError);
}

TEST_F(ServiceClientSim, MulticallKeepsCallOrderWithMixedResultsAndFaults) {
    client.call("psstart");  // ps_setvalue answers only while the process-image service runs
    sim.fault("plcexitcode", "fault", 5, "broken");
    std::vector<MulticallItem> calls{
        {"version", {}},
        {"plcexitcode", {}},
        {"ps_setvalue", {Value(0), Value("no such output"), Value(1)}},
        {"nosuchmethod", {}},
        {"xmlmodus", {}},
    };
    // One result per call, in call order; each is either a Value or a Fault.
    auto results = multicall(client, calls);
    ASSERT_EQ(results.size(), calls.size());
    EXPECT_EQ(std::get<Value>(results[0]).asString(), client.call("version").asString());
    ASSERT_TRUE(std::holds_alternative<Fault>(results[1]));
    EXPECT_EQ(std::get<Fault>(results[1]).code(), 5);
    EXPECT_EQ(std::get<Value>(results[2]).asList().size(), 4u);
    // An unknown method inside a batch is a per-item fault, not a failure of the whole batch.
    EXPECT_TRUE(std::holds_alternative<Fault>(results[3]));
    EXPECT_EQ(std::get<Value>(results[4]).asInt32(), client.call("xmlmodus").asInt32());
    // The five calls must have travelled as a single system.multicall.
    QStringList seen = sim.calls();
    EXPECT_TRUE(seen.contains("system.multicall"));
}

TEST_F(ServiceClientSim, SilentDeviceTimesOut) {
    // The wait for the silent device is bounded by the probe timeout; TearDown restores the same
    // value anyway.
    setSocketTimeout(kTimeoutProbeSeconds);
    client.call("version");  // connection open and kept
    // The simulator stops answering, so the next call must end in a timeout, not in a connection
    // error.
    sim.silence(true);
    try {
        client.call("plcexitcode");
        FAIL() << "no time-out";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Timeout) << e.what();
    }
    sim.silence(false);
    // The client recovers once the device answers again.
    EXPECT_NO_THROW(client.call("version"));
}

TEST_F(ServiceClientSim, SentTextsKeepTheirCarriageReturns) {
    // Lone CRs, CRLF pairs and trailing CRs must reach the device unchanged, with no line-ending
    // conversion.
    const char* texts[] = {"a\r\nb", "\r", "line\rline", "x\r\r\ny\n", "\r\n\r\n"};
    for (const char* text : texts) {
        ASSERT_TRUE(client
                        .call("set_config",
                              {Value(ValueStruct{{"plcarguments", Value(text)}}), Value(false)})
                        .asBool());
        // Reads the simulator's stored configuration to compare the exact text it received.
        const QJsonObject config = sim.state().value("config").toObject();
        EXPECT_EQ(config.value("plcarguments").toString().toStdString(), std::string(text));
    }
}

TEST_F(ServiceClientSim, FaultsAndWrongShapesNameTheMethodAndTheDevice) {
    const std::string device = "127.0.0.1:" + std::to_string(sim.port());
    // The password marker must never appear in an error message, even though the failing call
    // carried it.
    const std::string secret = "mqtt-s3cret-pw";
    const ValueList secretConfig{Value(ValueStruct{{"mqttpassword", Value(secret)}}), Value(true)};

    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::function<void()> call;
        std::string names;  // the call the error must name
    };
    // Each error text must name the method and the host:port. A fault inside a batch also names
    // system.multicall.
    const Case cases[] = {
        {"fault", [&] { sim.fault("set_config", "fault", 3, "refused"); },
         [&] { client.call("set_config", secretConfig); }, "set_config at " + device},
        {"wrong type", [&] { sim.fault("xmlmodus", "wrongtype"); },
         [&] { client.call("xmlmodus").asInt32(); }, "xmlmodus at " + device},
        {"wrong type inside a list", [] {},
         [&] { client.call("system.listMethods").asList().at(0).asInt(); },
         "system.listMethods at " + device},
        {"fault inside a batch", [&] { sim.fault("plcexitcode", "fault", 5, "broken"); },
         [&] {
             auto results = multicall(client, {{"version", {}}, {"plcexitcode", {}}});
             // The batch item's Fault is rethrown so it reaches the same CallError handler as the
             // direct calls.
             throw std::get<Fault>(results.at(1));
         },
         "plcexitcode via system.multicall at " + device},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first keeps one case's injected fault from affecting the next.
        sim.clearFaults();
        c.setUp();
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const CallError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.names), std::string::npos) << text;
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
        }
    }
    sim.clearFaults();
}

TEST_F(ServiceClientSim, LargeTransfersArriveByteExactBothWays) {
    // Several megabytes that gzip cannot shrink, so the simulator's gzip
    // reply still spans many slices.
    QByteArray archive(6 * 1024 * 1024 + 5, '\0');
    // A fixed seed makes the same pseudo-random bytes on every run; bits from the top of the
    // 32-bit state become each byte.
    quint32 x = 12345;
    for (char& c : archive) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    sim.setDownload(archive, "zip");
    const Value down = client.call("plcdownload", {Value("zip"), Value(false)});
    // Compared as whole byte strings, so a single changed, lost or extra byte fails.
    EXPECT_TRUE(down.asBytes() == archive.toStdString());

    // An upload is stored by the simulator only when it is sound gzip; the
    // call log gives back the exact bytes it received.
    const QByteArray gz = gzipBytes(archive);
    ASSERT_TRUE(client.call("plcupload", {Value::bytes(gz.toStdString()), Value("big.bin")}).asBool());
    const auto uploads = sim.callLog("plcupload");
    ASSERT_EQ(uploads.size(), 1);
    // bytesOf takes the raw bytes from the logged parameter, so the exact sent archive is
    // compared.
    EXPECT_TRUE(Simulator::bytesOf(uploads[0].params.at(0)) == gz);
}
