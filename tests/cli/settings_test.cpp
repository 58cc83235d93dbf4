// io, io set, config and acl against the simulator: the main paths, the
// checks made before anything is sent, and the flag that switching the
// XML-RPC server off needs.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "ctl.h"

using namespace gantrel;
using namespace gantrel::test;

namespace {

// Returns the device whose "position" equals the one asked for, or an empty object when none
// matches. A missing device then fails the caller's comparison instead of crashing it.
QJsonObject deviceAt(const QJsonObject& o, int position) {
    for (const QJsonValue& d : o["devices"].toArray())
        if (d.toObject()["position"].toInt() == position) return d.toObject();
    return {};
}

// Returns the "value" of the first entry with this name, or Undefined when no entry has it.
// Undefined turns into 0 or false in the callers' toInt() and toBool(), so their checks fail
// rather than throw.
QJsonValue ioValue(const QJsonArray& list, const QString& name) {
    for (const QJsonValue& e : list)
        if (e.toObject()["name"].toString() == name) return e.toObject()["value"];
    return QJsonValue::Undefined;
}

// Each test gets a simulator of its own, started with these flags. ctl() puts "-c" and that
// simulator's host and port in front of every command.
class CliSettings : public ::testing::Test {
protected:
    Simulator sim{{"--log-interval", "0", "--exitcode", "0"}};
    CtlRun ctl(const QStringList& args) { return runCtl(QStringList{"-c", hostPort(sim)} + args); }
};

}  // namespace

TEST_F(CliSettings, IoListsEveryDeviceWithDecodedValues) {
    const CtlRun r = ctl({"io", "--json"});
    ASSERT_EQ(r.code, 0) << r.describe();
    const QJsonObject o = r.objects().value(0);
    // The simulator has three devices, at positions 1, 2 and 5, as the lookups below use them.
    EXPECT_EQ(o["devices"].toArray().size(), 3);
    const QJsonObject aio = deviceAt(o, 2);
    EXPECT_EQ(aio["name"].toString(), "AIO 4/2");
    EXPECT_EQ(ioValue(aio["inputs"].toArray(), "Temp").toInt(), -2);  // FF FE, big, signed
    // The device at position 5 is listed with an empty outputs array, not left out.
    EXPECT_EQ(deviceAt(o, 5)["outputs"].toArray().size(), 0);
    EXPECT_TRUE(ioValue(deviceAt(o, 1)["outputs"].toArray(), "O1").isBool());
    // Listing the values leaves the simulator's ps_running state set.
    EXPECT_TRUE(sim.state()["ps_running"].toBool());

    const CtlRun text = ctl({"io"});
    ASSERT_EQ(text.code, 0) << text.describe();
    // The text form puts position, device name, direction, value name and decoded value on one
    // line, with two blanks after the device name.
    EXPECT_TRUE(text.out.contains("2 AIO 4/2  in   Temp = -2")) << text.describe();
}

TEST_F(CliSettings, IoSetChecksEveryValueBeforeTheFirstWrite) {
    // One run may name an output bare or with a "position:" prefix. 65535 and -32768 are accepted
    // for AO1 and AO2, and the cases below go one past each of these ends.
    CtlRun r = ctl({"io", "set", "O3=1", "AO1=65535", "2:AO2=-32768"});
    ASSERT_EQ(r.code, 0) << r.describe();
    r = ctl({"io", "--json"});
    const QJsonObject o = r.objects().value(0);
    EXPECT_EQ(ioValue(deviceAt(o, 1)["outputs"].toArray(), "O3").toBool(), true);
    EXPECT_EQ(ioValue(deviceAt(o, 2)["outputs"].toArray(), "AO1").toInt(), 65535);
    EXPECT_EQ(ioValue(deviceAt(o, 2)["outputs"].toArray(), "AO2").toInt(), -32768);

    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
    // Bad values give code 1 and a missing "=" gives code 2. Every case must fail before any
    // write, even when a valid NAME=VALUE comes before the bad one in the same run.
    const Case cases[] = {
        {{"io", "set", "AO1=65536"}, 1, "outside the range"},
        {{"io", "set", "AO2=-32769"}, 1, "outside the range"},
        {{"io", "set", "O1=2"}, 1, "takes 0, 1, true or false"},
        {{"io", "set", "AO1=1e3"}, 1, "takes a whole number"},
        {{"io", "set", "I1=1"}, 1, "no output I1"},
        {{"io", "set", "O1=1", "Nothing=1"}, 1, "no output Nothing"},  // O1 is not written either
        {{"io", "set", "O1"}, 2, "NAME=VALUE"},
    };
    for (const Case& c : cases) {
        // Calls are cleared for each case, so ps_setvalue is looked for only among this run's
        // requests.
        sim.resetCalls();
        r = ctl(c.args);
        EXPECT_EQ(r.code, c.code) << r.describe();
        EXPECT_TRUE(r.err.contains(c.says)) << r.describe();
        EXPECT_FALSE(sim.calls().contains("ps_setvalue")) << r.describe();
    }

    // What the device refuses is named, output by output.
    sim.set("setvalue_refuse", QJsonArray{QJsonArray{2, "AO1", "locked by the program"}});
    r = ctl({"io", "set", "AO1=5", "O2=1"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("AO1") && r.err.contains("locked by the program")) << r.describe();

    // At access level 2, writing outputs is refused with code 4.
    sim.set("access_level", 2);
    EXPECT_EQ(ctl({"io", "set", "O1=1"}).code, 4);
}

TEST_F(CliSettings, ConfigGetAndSetKeepUnknownKeysAndHideThePassword) {
    // Seeds a password into the simulator's config. get shows it as "(set)" and the real text
    // appears nowhere in the output.
    sim.set("config", QJsonObject{{"mqttpassword", "s3cret"}});
    CtlRun r = ctl({"config", "get", "--json"});
    ASSERT_EQ(r.code, 0) << r.describe();
    const QJsonObject config = r.objects().value(0)["config"].toObject();
    EXPECT_EQ(config["plcprogram"].toString(), "program.py");
    EXPECT_EQ(config["mqttpassword"].toString(), "(set)");
    EXPECT_FALSE(r.out.contains("s3cret"));
    // The text form of a single key is the host and port, a colon, and the value. An unknown key
    // gives code 1.
    EXPECT_EQ(ctl({"config", "get", "plcprogram"}).outLines(), QStringList{hostPort(sim) + ": program.py"});
    EXPECT_EQ(ctl({"config", "get", "nosuchkey"}).code, 1);

    // plcworkdir is taken before the set, to show that the set sends it back as it came.
    const QJsonValue workdir = sim.state()["config"].toObject()["plcworkdir"];
    // A value with blanks, such as "--fast -v", is kept whole because each argument is one
    // KEY=VALUE.
    r = ctl({"config", "set", "autoreloaddelay=12", "plcarguments=--fast -v", "xmlrpcacl=127.0.0.1,4 10.0.*.*,1"});
    ASSERT_EQ(r.code, 0) << r.describe();
    const QJsonObject stored = sim.state()["config"].toObject();
    EXPECT_EQ(stored["autoreloaddelay"].toInt(), 12);
    EXPECT_EQ(stored["plcarguments"].toString(), "--fast -v");
    EXPECT_EQ(stored["xmlrpcacl"].toString(), "10.0.*.*,1 127.0.0.1,4");
    EXPECT_EQ(stored["plcworkdir"], workdir);  // unknown to us, sent back unchanged
    EXPECT_EQ(stored["mqttpassword"].toString(), "s3cret");
    const auto sets = sim.callLog("set_config");
    ASSERT_EQ(sets.size(), 1);
    // Exactly one set_config call went out for all three keys, with its second parameter true.
    EXPECT_TRUE(sets[0].params[1].toBool());  // applied at once, as the dialog asks

    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
    // Every refusal here is a usage error (code 2) made before any request. Turning xmlrpc off
    // without the flag is refused in the same way.
    const Case cases[] = {
        {{"config", "set", "autostart=yes"}, 2, "takes 0 or 1"},
        {{"config", "set", "autoreloaddelay=-1"}, 2, "digits"},
        {{"config", "set", "plcworkdir=/tmp"}, 2, "not a setting"},
        {{"config", "set", "xmlrpcacl=1.2.3.4,9"}, 2, "levels 0 to 4"},
        {{"config", "set", "xmlrpc=0"}, 2, "--yes-i-will-lose-access"},
    };
    for (const Case& c : cases) {
        sim.resetCalls();
        r = ctl(c.args);
        EXPECT_EQ(r.code, c.code) << r.describe();
        EXPECT_TRUE(r.err.contains(c.says)) << r.describe();
        // Not even a read is sent: the call list must stay empty.
        EXPECT_TRUE(sim.calls().isEmpty()) << r.describe();
    }
    // With the flag, the same setting goes through and is stored as 0.
    r = ctl({"config", "set", "xmlrpc=0", "--yes-i-will-lose-access"});
    EXPECT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(sim.state()["config"].toObject()["xmlrpc"].toInt(), 0);

    // A false answer from set_config is reported with code 1 and the message quoted.
    sim.set("set_config_result", false);
    r = ctl({"config", "set", "autostart=0"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("The settings could not be saved.")) << r.describe();

    // The forced answer is set back to null first, so the code 4 below comes from access level 3
    // alone.
    sim.set("set_config_result", QJsonValue::Null);
    sim.set("access_level", 3);
    EXPECT_EQ(ctl({"config", "set", "autostart=0"}).code, 4);
}

TEST_F(CliSettings, AccessListsAddAndRemoveWithTheEditorsChecks) {
    CtlRun r = ctl({"acl", "add", "xmlrpc", "192.168.1.*,2", "10.0.0.1,3"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(sim.state()["config"].toObject()["xmlrpcacl"].toString(), "10.0.0.1,3 127.0.0.1,4 192.168.1.*,2");

    // An entry is removed by its address alone, without its level, leaving two entries.
    r = ctl({"acl", "remove", "xmlrpc", "10.0.0.1", "--json"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(r.objects().value(0)["entries"].toArray().size(), 2);

    r = ctl({"acl", "show", "slave"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_TRUE(r.out.contains("127.0.0.1,1")) << r.describe();

    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
    // Slave levels stop at 1, an address with three parts is refused and quoted back, and only the
    // xmlrpc and slave lists exist. Removing an address that is not there gives code 1. None of
    // these sends set_config.
    const Case cases[] = {
        {{"acl", "add", "slave", "1.2.3.4,2"}, 2, "levels 0 to 1"},
        {{"acl", "add", "xmlrpc", "1.2.3,1"}, 2, "1.2.3,1"},
        {{"acl", "add", "mqtt", "1.2.3.4,1"}, 2, "xmlrpc or slave"},
        {{"acl", "remove", "xmlrpc", "9.9.9.9"}, 1, "no entry 9.9.9.9"},
    };
    for (const Case& c : cases) {
        sim.resetCalls();
        r = ctl(c.args);
        EXPECT_EQ(r.code, c.code) << r.describe();
        EXPECT_TRUE(r.err.contains(c.says)) << r.describe();
        EXPECT_FALSE(sim.calls().contains("set_config")) << r.describe();
    }
}

TEST(CliSettingsOlder, OlderServicesAreRefusedWhatTheyLack) {
    // A service at 0.5.9 with full access still has set refused, with code 4 naming the version
    // needed and no set_config call. get keeps working on it.
    Simulator old({"--log-interval", "0", "--version", "0.5.9", "--access-level", "4"});
    const CtlRun r = runCtl({"-c", hostPort(old), "config", "set", "autostart=0"});
    EXPECT_EQ(r.code, 4) << r.describe();
    EXPECT_TRUE(r.err.contains("0.6")) << r.describe();
    EXPECT_FALSE(old.calls().contains("set_config"));
    EXPECT_EQ(runCtl({"-c", hostPort(old), "config", "get"}).code, 0);

    // Without psstart, io is refused with code 4, and the error names the version that has it.
    Simulator noWatch({"--log-interval", "0", "--version", "0.5.2", "--remove-method", "psstart"});
    const CtlRun io = runCtl({"-c", hostPort(noWatch), "io"});
    EXPECT_EQ(io.code, 4) << io.describe();
    EXPECT_TRUE(io.err.contains("0.5.3")) << io.describe();
}
