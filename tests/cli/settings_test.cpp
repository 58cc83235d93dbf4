// config and acl against the simulator: the main paths, the checks made
// before anything is sent, and the flag that switching the XML-RPC server
// off needs.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "ctl.h"

using namespace gantrel;
using namespace gantrel::test;

namespace {

class CliSettings : public ::testing::Test {
protected:
    Simulator sim{{"--log-interval", "0", "--exitcode", "0"}};
    CtlRun ctl(const QStringList& args) { return runCtl(QStringList{"-c", hostPort(sim)} + args); }
};

}  // namespace

TEST_F(CliSettings, ConfigGetAndSetKeepUnknownKeysAndHideThePassword) {
    sim.set("config", QJsonObject{{"mqttpassword", "s3cret"}});
    CtlRun r = ctl({"config", "get", "--json"});
    ASSERT_EQ(r.code, 0) << r.describe();
    const QJsonObject config = r.objects().value(0)["config"].toObject();
    EXPECT_EQ(config["plcprogram"].toString(), "program.py");
    EXPECT_EQ(config["mqttpassword"].toString(), "(set)");
    EXPECT_FALSE(r.out.contains("s3cret"));
    EXPECT_EQ(ctl({"config", "get", "plcprogram"}).outLines(), QStringList{hostPort(sim) + ": program.py"});
    EXPECT_EQ(ctl({"config", "get", "nosuchkey"}).code, 1);

    const QJsonValue workdir = sim.state()["config"].toObject()["plcworkdir"];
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
    EXPECT_TRUE(sets[0].params[1].toBool());  // applied at once, as the dialog asks

    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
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
        EXPECT_TRUE(sim.calls().isEmpty()) << r.describe();
    }
    r = ctl({"config", "set", "xmlrpc=0", "--yes-i-will-lose-access"});
    EXPECT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(sim.state()["config"].toObject()["xmlrpc"].toInt(), 0);

    sim.set("set_config_result", false);
    r = ctl({"config", "set", "autostart=0"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("The settings could not be saved.")) << r.describe();

    sim.set("set_config_result", QJsonValue::Null);
    sim.set("access_level", 3);
    EXPECT_EQ(ctl({"config", "set", "autostart=0"}).code, 4);
}

TEST_F(CliSettings, AccessListsAddAndRemoveWithTheEditorsChecks) {
    CtlRun r = ctl({"acl", "add", "xmlrpc", "192.168.1.*,2", "10.0.0.1,3"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(sim.state()["config"].toObject()["xmlrpcacl"].toString(), "10.0.0.1,3 127.0.0.1,4 192.168.1.*,2");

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

TEST(CliSettingsOlder, ServicesBeforeTheCurrentOptionsAreRefusedChanges) {
    Simulator old({"--log-interval", "0", "--version", "0.5.9", "--access-level", "4"});
    const CtlRun r = runCtl({"-c", hostPort(old), "config", "set", "autostart=0"});
    EXPECT_EQ(r.code, 4) << r.describe();
    EXPECT_TRUE(r.err.contains("0.6")) << r.describe();
    EXPECT_FALSE(old.calls().contains("set_config"));
    EXPECT_EQ(runCtl({"-c", hostPort(old), "config", "get"}).code, 0);
}
