// The test launcher of the device simulator: start, control channel, stop.

#include <QTcpSocket>
#include <gtest/gtest.h>
#include <stdexcept>

#include "service/errors.h"
#include "service/serviceclient.h"
#include "support/simulator.h"

namespace gantrel::test {
namespace {

TEST(SimulatorLauncher, StartsReportsStateAndStops) {
    int port = 0;
    {
        // The version, access level and removed method set here are read back through the control
        // channel below.
        Simulator sim({"--version", "0.5.9", "--access-level", "2", "--remove-method", "psstart"});
        port = sim.port();
        ASSERT_GT(port, 0);
        // The control channel has its own port, separate from the service port that clients call.
        EXPECT_NE(sim.controlPort(), port);
        EXPECT_EQ(sim.url(), "http://127.0.0.1:" + std::to_string(port));

        QJsonObject state = sim.state();
        EXPECT_EQ(state.value("version").toString(), "0.5.9");
        EXPECT_EQ(state.value("access_level").toInt(), 2);
        // The exit code is -1 until a test sets one.
        EXPECT_EQ(state.value("exitcode").toInt(), -1);
        EXPECT_FALSE(state.value("methods").toVariant().toStringList().contains("psstart"));
        // Removing one method leaves the others in place.
        EXPECT_TRUE(state.value("methods").toVariant().toStringList().contains("plcexitcode"));

        sim.set("exitcode", 1);
        sim.fault("version", "fault", 7, "boom");
        state = sim.state();
        EXPECT_EQ(state.value("exitcode").toInt(), 1);
        EXPECT_EQ(state.value("faults").toObject().value("version").toObject().value("code").toInt(), 7);
        // set(), fault() and state() travel over the control channel, which leaves the service
        // call log empty.
        EXPECT_TRUE(sim.calls().isEmpty());

        EXPECT_THROW(sim.control({{"cmd", "no_such_command"}}), std::runtime_error);
        // The channel stays usable after a refused command.
        sim.silence(true);
        EXPECT_TRUE(sim.state().value("silenced").toBool());
        sim.silence(false);
        EXPECT_FALSE(sim.errorOutput().contains("Traceback"));
    }
    // Gone with its ports once the launcher is destroyed.
    QTcpSocket probe;
    probe.connectToHost("127.0.0.1", static_cast<quint16>(port));
    // The probe uses the service port remembered before the scope closed. Connecting must fail
    // within 2000 ms once the launcher has been destroyed.
    EXPECT_FALSE(probe.waitForConnected(2000));
}

// Turns the raw bytes into a std::string so they can be compared with what asBytes() returns.
std::string bytesOf(const QByteArray& data) { return data.toStdString(); }

// Each helper reaches the simulator as meant: what is set is what a client
// receives, and what a client sends is what the call log shows.
TEST(SimulatorLauncher, HelpersShapeTheDeviceAndReportItsCalls) {
    // With no timed log lines, the log contents change only through the appends made by this test.
    Simulator sim({"--log-interval", "0"});
    ServiceClient client("127.0.0.1", sim.port());
    static const char kHostile[] = "\x80\x04" "cos\nsystem\n.";  // a global lookup
    // sizeof counts the closing NUL, so subtracting 1 leaves exactly the bytes written in the
    // literal.
    const QByteArray hostile(kHostile, sizeof kHostile - 1);
    sim.setTableBytes("inputs", hostile);
    // The table set as bytes comes back from ps_inps byte for byte.
    EXPECT_EQ(client.call("ps_inps").asBytes(), bytesOf(hostile));
    sim.setTable("outputs", QJsonObject{{"7", QJsonArray{QJsonArray{"Valve", 1, 0, true, 0}}}}, 2);
    // Only the first two bytes of the reply are compared.
    EXPECT_EQ(client.call("ps_outs").asBytes().substr(0, 2), "\x80\x02");
    sim.setDevices(QJsonArray{QJsonArray{7, "Pump & <b>"}});
    // Markup-like characters in a device name arrive exactly as they were set.
    EXPECT_EQ(client.call("ps_devices").asList().at(0).asList().at(1).asString(), "Pump & <b>");

    const QByteArray image("\x01\x00\xff", 3);
    sim.setImage(image);
    client.call("psstart");
    EXPECT_EQ(client.call("ps_values").asBytes(), bytesOf(image));
    // After this call get_procimg returns only the first byte of the three-byte image.
    sim.setImageSize(1);
    EXPECT_EQ(client.call("get_procimg").asBytes(), "\x01");

    const QByteArray start = sim.logBytes("app");
    sim.logAppend("app", QByteArray("\xc3", 1));
    sim.logAppend("app", QByteArray("\xa4\xff", 2));
    // Appends add raw bytes to the log, unchanged even when a multi-byte sequence is split across
    // two appends.
    EXPECT_EQ(sim.logBytes("app"), start + QByteArray("\xc3\xa4\xff", 3));
    sim.logRestart("plc", QByteArray("\xfe", 1));
    // A restart replaces the whole log with the given bytes.
    EXPECT_EQ(sim.logBytes("plc"), QByteArray("\xfe", 1));

    sim.setDownload(QByteArray("not an archive"), "zip");
    EXPECT_EQ(client.call("plcdownload", {Value("zip"), Value(false)}).asBytes(), "not an archive");
    sim.clearDownload();
    // Once cleared, plcdownload no longer returns the bytes that were set.
    EXPECT_NE(client.call("plcdownload", {Value("zip"), Value(false)}).asBytes(), "not an archive");

    sim.reply("version", Simulator::bytes(QByteArray("\x00v", 2)), 1);
    EXPECT_EQ(client.call("version").asBytes(), std::string("\x00v", 2));
    // 2^60 + 1 needs 61 significant bits, but a double holds only 53, so a plain JSON number would
    // lose the +1. i8 keeps it exact.
    const qint64 beyondDouble = (qint64{1} << 60) + 1;  // exact only as a whole number
    sim.reply("xmlmodus", QJsonArray{Simulator::i8(3), Simulator::i8(beyondDouble)}, 1);
    const ValueList levels = client.call("xmlmodus").asList();
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].asInt(), 3);
    EXPECT_EQ(levels[1].asInt(), beyondDouble);
    // A truncated response with status 200 makes the client throw. The trailing 1 limits it to one
    // call, as the successful call right after shows.
    sim.rawReply("plcexitcode", "<methodResponse><params>", 200, 1);
    EXPECT_ANY_THROW(client.call("plcexitcode"));
    EXPECT_NO_THROW(client.call("plcexitcode").asInt32());

    sim.resetCalls();
    client.call("set_kestrixrsc", {Value::bytes(std::string("\x00rsc", 4)), Value(true)});
    const QList<SimCall> calls = sim.callLog("set_kestrixrsc");
    ASSERT_EQ(calls.size(), 1);
    // A bytes parameter is logged in a form that bytesOf turns back into the original four bytes.
    EXPECT_EQ(Simulator::bytesOf(calls[0].params.at(0)), QByteArray("\x00rsc", 4));
    EXPECT_EQ(calls[0].params.at(1), QJsonValue(true));
    EXPECT_TRUE(sim.callLog("version").isEmpty());
}

TEST(SimulatorLauncher, ReportsWhyTheSimulatorDidNotStart) {
    try {
        // The constructor throws when the simulator fails to come up, so FAIL() is reached only if
        // a bad argument was accepted.
        Simulator sim({"--no-such-option"});
        FAIL() << "a simulator with a bad argument came up";
    } catch (const std::runtime_error& e) {
        // The exception text names the option that was refused.
        EXPECT_NE(std::string(e.what()).find("--no-such-option"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace gantrel::test
