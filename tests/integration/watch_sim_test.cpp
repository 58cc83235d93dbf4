// Watch mode end to end: the main window's "PLC watch mode" against the
// device simulator over loopback.

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "app/gantrel.h"
#include "service/timeout.h"
#include "settings/mytools.h"
#include "support/simulator.h"
#include "support/temphome.h"
#include "ui/prompt.h"
#include "watch/bigspinbox.h"
#include "watch/devicewindow.h"
#include "watch/varkocheckclient.h"

namespace gantrel::test {
namespace {

class WatchSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prompt::clearShown();
        qApp->setQuitOnLastWindowClosed(false);
        setSocketTimeout(kTimeoutProbeSeconds);
    }
    void TearDown() override {
        Prompt::clearShown();
        setSocketTimeout(kTimeoutProbeSeconds);
    }

    std::unique_ptr<Gantrel> connected(const Simulator& sim) {
        EXPECT_TRUE(saveConnections({{"sim", {"127.0.0.1", QString::number(sim.port())}}}));
        auto w = std::make_unique<Gantrel>(nullptr, defaultWindowKinds());
        w->_opt_conn("sim", false);
        EXPECT_NE(w->cli(), nullptr);
        w->tmr_plcrunning();
        return w;
    }
    static QPushButton* watchButton(Gantrel& w) { return w.findChild<QPushButton*>("btn_debug"); }

    static BigSpinBox* field(VarkoCheckClient* panel, std::size_t device, const char* name) {
        panel->showwin(device);
        for (auto* s : panel->deviceWindow(device)->findChildren<BigSpinBox*>())
            if (s->accessibleName() == QLatin1String(name)) return s;
        ADD_FAILURE() << "no field " << name;
        return nullptr;
    }
    static QByteArray image(Simulator& sim) {
        return QByteArray::fromHex(sim.state().value("image").toString().toLatin1());
    }

    TempHome home;
};

TEST_F(WatchSimTest, WatchesWritesAndStopsTheImageServiceOnDisconnect) {
    Simulator sim({"--exitcode", "0"});  // a stopped program keeps the image still
    auto w = connected(sim);
    sim.resetCalls();
    watchButton(*w)->click();
    auto* panel = dynamic_cast<VarkoCheckClient*>(w->debugframe());
    ASSERT_NE(panel, nullptr) << sim.errorOutput().toStdString();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(watchButton(*w)->isEnabled());
    EXPECT_EQ(sim.calls(), QStringList({"psstart", "ps_devices", "ps_inps", "ps_outs", "ps_values"}));
    EXPECT_TRUE(Prompt::shown().empty());

    EXPECT_EQ(field(panel, 1, "Temp")->text(), "-2");
    EXPECT_EQ(field(panel, 1, "Offset")->text(), "-5");
    EXPECT_EQ(field(panel, 1, "AO2")->text(), "-100");

    // One write through "Write Outputs" changes the device's image.
    sim.resetCalls();
    BigSpinBox* ao1 = field(panel, 1, "AO1");
    ao1->stepBy(513);
    Prompt::queueButton(Prompt::Button::Ok);
    panel->findChild<QPushButton*>("btn_write")->click();
    EXPECT_EQ(sim.calls(), QStringList({"ps_values", "system.multicall", "ps_setvalue"}));
    const QByteArray img = image(sim);
    ASSERT_GE(img.size(), 22);
    EXPECT_EQ(static_cast<unsigned char>(img[20]), 0x01);
    EXPECT_EQ(static_cast<unsigned char>(img[21]), 0x02);
    EXPECT_EQ(Prompt::shown().size(), 1u);  // the warning, nothing else

    // Auto mode reads the image again and again.
    panel->findChild<QCheckBox*>("ckb_auto")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.calls().count("ps_values") >= 4; }, 20000));

    sim.resetCalls();
    w->serverdisconnect();
    EXPECT_EQ(w->debugframe(), nullptr);
    EXPECT_EQ(sim.calls().count("psstop"), 1);
    EXPECT_FALSE(sim.state().value("ps_running").toBool());
    QApplication::processEvents();
    EXPECT_EQ(sim.calls().count("ps_values"), 0);
}

TEST_F(WatchSimTest, AnUnusableTableLeavesNoPanel) {
    Simulator sim;
    auto w = connected(sim);
    sim.control({{"cmd", "fault"}, {"method", "ps_outs"}, {"kind", "wrongtype"}});
    sim.resetCalls();
    watchButton(*w)->click();
    EXPECT_EQ(w->debugframe(), nullptr);
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_TRUE(Prompt::shown()[0].text.startsWith("Can not load Kestrix configuration."));
    EXPECT_TRUE(watchButton(*w)->isEnabled());
    EXPECT_FALSE(sim.calls().contains("ps_values"));
}

TEST_F(WatchSimTest, ALostDeviceEndsWatchModeAndAFreshPanelRecovers) {
    Simulator sim({"--exitcode", "0"});
    auto w = connected(sim);
    watchButton(*w)->click();
    auto* panel = dynamic_cast<VarkoCheckClient*>(w->debugframe());
    ASSERT_NE(panel, nullptr);
    setSocketTimeout(1);
    sim.fault("ps_values", "fault", 7, "image lost");
    panel->findChild<QPushButton*>("btn_refresh")->click();
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].text,
              "To many errors while reading IO data. Can not show the Watch-Mode.");
    EXPECT_TRUE(panel->isHidden());

    // The next press discards the failed panel; the one after builds anew.
    watchButton(*w)->click();
    EXPECT_EQ(w->debugframe(), nullptr);
    sim.clearFaults();
    w->tmr_plcrunning();
    watchButton(*w)->click();
    ASSERT_NE(w->debugframe(), nullptr);
    EXPECT_FALSE(w->debugframe()->gaveUp());
}

}  // namespace
}  // namespace gantrel::test
