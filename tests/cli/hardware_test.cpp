// hwconfig get/set, dump and reset-driver against the simulator.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include "ctl.h"
#include "support/files.h"

using namespace gantrel;
using namespace gantrel::test;

namespace {

using CliHardware = CtlSimTest;

}  // namespace

// hwconfig get writes the file into the work folder. Getting the same file again exits 2 and
// mentions --overwrite.
TEST_F(CliHardware, ConfigurationAndDumpAreSavedAsSent) {
    CtlRun r = ctl({"hwconfig", "get", "k.rsc"});
    ASSERT_EQ(r.code, 0) << r.describe();
    const QByteArray config = readFileBytes(at("k.rsc"));
    EXPECT_FALSE(config.isEmpty());

    r = ctl({"hwconfig", "get", "k.rsc"});
    EXPECT_EQ(r.code, 2) << r.describe();
    EXPECT_TRUE(r.err.contains("--overwrite")) << r.describe();

    // Dump saves the image bytes exactly as the simulator sent them.
    sim.setImage(QByteArray::fromHex("00ff10"));
    r = ctl({"dump", "p.img"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(readFileBytes(at("p.img")), QByteArray::fromHex("00ff10"));

    // When get_procimg fails, dump exits 1, names the call and leaves no file behind.
    sim.fault("get_procimg", "fault", 3, "no image");
    r = ctl({"dump", "q.img"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("get_procimg")) << r.describe();
    EXPECT_FALSE(QFileInfo::exists(at("q.img")));
}

TEST_F(CliHardware, ConfigurationUploadReportsTheServicesCode) {
    writeFileBytes(at("k.rsc"), "kestrix configuration\n");
    struct Case {
        QJsonValue forced;
        bool reset;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {QJsonValue::Null, false, 0, "The Kestrix configuration was successfully transferred."},
        {QJsonValue::Null, true, 0,
         "The transfer of the Kestrix configuration and the reset of Pandrel have been successfully executed."},
        {-3, false, 1, "The Kestrix configuration could not be written on the Varko."},
        {-4, false, 1, "Contained devices could not be found on Varko."},
        {1, true, 1, "An error occurred on Pandrel reset!"},
    };
    // Each forced result picks the message and exit code. With Null, the run succeeds with the
    // success text on standard output; failures show their text on standard error.
    for (const Case& c : cases) {
        sim.set("kestrix_result", c.forced);
        QStringList args{"hwconfig", "set", "k.rsc"};
        if (c.reset) args << "--reset-driver";
        const CtlRun r = ctl(args);
        EXPECT_EQ(r.code, c.code) << r.describe();
        EXPECT_TRUE((c.code == 0 ? r.out : r.err).contains(c.says)) << r.describe();
        // Checks the parameters of the last set_kestrixrsc call: [0] carries the file's bytes
        // unchanged and [1] carries the --reset-driver flag.
        const QJsonArray sent = sim.callLog("set_kestrixrsc").last().params;
        EXPECT_EQ(Simulator::bytesOf(sent[0]), "kestrix configuration\n");
        EXPECT_EQ(sent[1].toBool(), c.reset);
    }
    // At access level 2, the upload exits 4.
    sim.set("access_level", 2);
    EXPECT_EQ(ctl({"hwconfig", "set", "k.rsc"}).code, 4);
}

// Without --yes, reset-driver exits 2, mentions --yes and sends no resetpandrel.
TEST_F(CliHardware, DriverResetNeedsYes) {
    CtlRun r = ctl({"reset-driver"});
    EXPECT_EQ(r.code, 2) << r.describe();
    EXPECT_TRUE(r.err.contains("--yes")) << r.describe();
    EXPECT_FALSE(sim.calls().contains("resetpandrel"));

    r = ctl({"reset-driver", "--yes"});
    EXPECT_EQ(r.code, 0) << r.describe();
    EXPECT_TRUE(r.out.contains("Pandrel reset executed successfully")) << r.describe();

    // A forced result of 2 makes the reset exit 1, with the failure text on standard error.
    sim.set("resetpandrel_result", 2);
    r = ctl({"reset-driver", "--yes"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("Pandrel reset could not be executed successfully")) << r.describe();
}
