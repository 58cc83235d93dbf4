// Watch mode end to end: the main window's "PLC watch mode" against the
// device simulator over loopback.

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QFocusEvent>
#include <QLineEdit>
#include <functional>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "app/gantrel.h"
#include "device/devicelink.h"
#include "service/timeout.h"
#include "settings/mytools.h"
#include "support/linkwait.h"
#include "support/simulator.h"
#include "simwindowfixture.h"
#include "ui/prompt.h"
#include "service/serviceclient.h"
#include "watch/bigspinbox.h"
#include "watch/iocolumn.h"
#include "watch/devicewindow.h"
#include "watch/varkocheckclient.h"

namespace gantrel::test {
namespace {

class WatchSimTest : public SimWindowFixture {
protected:
    // Saves a single connection named "sim" pointing at the simulator's loopback port, opens a
    // main window, connects and waits for the first poll. Failures are recorded with EXPECT, so
    // the window is still returned and the caller's later ASSERTs end the test.
    std::unique_ptr<Gantrel> connected(const Simulator& sim) {
        EXPECT_TRUE(saveConnections({{"sim", {"127.0.0.1", QString::number(sim.port())}}}));
        auto w = std::make_unique<Gantrel>(nullptr, defaultWindowKinds());
        EXPECT_TRUE(connectAndWait(*w, "sim"));
        EXPECT_NE(w->cli(), nullptr);
        EXPECT_TRUE(pollAndWait(*w));
        return w;
    }
    // The watch-mode toggle, looked up by object name on every call.
    static QPushButton* watchButton(Gantrel& w) { return w.findChild<QPushButton*>("btn_debug"); }

    // showwin() comes first so that the device's window exists before its spin boxes are searched.
    // Fields are matched by accessible name; a missing one records a failure and yields null.
    static BigSpinBox* field(VarkoCheckClient* panel, std::size_t device, const char* name) {
        panel->showwin(device);
        for (auto* s : panel->deviceWindow(device)->findChildren<BigSpinBox*>())
            if (s->accessibleName() == QLatin1String(name)) return s;
        ADD_FAILURE() << "no field " << name;
        return nullptr;
    }
    // The simulator reports its process image as a hex string under "image"; this turns it back
    // into raw bytes so that tests can check single offsets.
    static QByteArray image(Simulator& sim) {
        return QByteArray::fromHex(sim.state().value("image").toString().toLatin1());
    }
};

TEST_F(WatchSimTest, WatchesWritesAndStopsTheImageServiceOnDisconnect) {
    Simulator sim({"--exitcode", "0"});  // a stopped program keeps the image still
    auto w = connected(sim);
    // Drops the calls made while connecting, so the list checked below holds only what the watch
    // button caused.
    sim.resetCalls();
    watchButton(*w)->click();
    auto* panel = dynamic_cast<VarkoCheckClient*>(w->debugframe());
    ASSERT_NE(panel, nullptr) << sim.errorOutput().toStdString();
    // The panel reads its tables asynchronously; reading() turns false once the whole call
    // sequence checked below has been answered.
    ASSERT_TRUE(awaitAnswers([&] { return !panel->reading(); }));
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(watchButton(*w)->isEnabled());
    // Order matters: the image service is started, then devices, input and output tables are
    // fetched, and only then is the first set of values read.
    EXPECT_EQ(sim.calls(), QStringList({"psstart", "ps_devices", "ps_inps", "ps_outs", "ps_values"}));
    EXPECT_TRUE(Prompt::shown().empty());

    // These three values come from the simulator's default image, read with nothing written yet.
    EXPECT_EQ(field(panel, 1, "Temp")->text(), "-2");
    EXPECT_EQ(field(panel, 1, "Offset")->text(), "-5");
    EXPECT_EQ(field(panel, 1, "AO2")->text(), "-100");

    // One write through "Write Outputs" changes the device's image.
    sim.resetCalls();
    // The later write test finds AO1 at 7 after stepBy(7), so AO1 starts at zero. Stepping by 513
    // (0x0201) is then expected to put 0x01 in byte 20 and 0x02 in byte 21, low byte first.
    BigSpinBox* ao1 = field(panel, 1, "AO1");
    ao1->stepBy(513);
    // Writing outputs first raises a warning; queueing Ok answers it so that the click below goes
    // through without a blocking dialog.
    Prompt::queueButton(Prompt::Button::Ok);
    panel->findChild<QPushButton*>("btn_write")->click();
    ASSERT_TRUE(awaitAnswers([&] { return !panel->reading(); }));
    // A write first reads the values, then sends them; the simulator records a multicall and a
    // ps_setvalue.
    EXPECT_EQ(sim.calls(), QStringList({"ps_values", "system.multicall", "ps_setvalue"}));
    const QByteArray img = image(sim);
    ASSERT_GE(img.size(), 22);
    EXPECT_EQ(static_cast<unsigned char>(img[20]), 0x01);
    EXPECT_EQ(static_cast<unsigned char>(img[21]), 0x02);
    EXPECT_EQ(Prompt::shown().size(), 1u);  // the warning, nothing else

    // Auto mode reads the image again and again.
    panel->findChild<QCheckBox*>("ckb_auto")->click();
    // Four or more reads within 20 seconds shows a repeating timer at work, not a single refresh.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.calls().count("ps_values") >= 4; }, 20000));

    sim.resetCalls();
    // Disconnecting removes the panel at once, before any answer from the device.
    w->serverdisconnect();
    EXPECT_EQ(w->debugframe(), nullptr);
    // Sent on the connection's thread even though the connection was left.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.calls().count("psstop") == 1; }, 20000));
    // Exactly one stop, even though the panel was gone when it was sent.
    EXPECT_EQ(sim.calls().count("psstop"), 1);
    EXPECT_FALSE(sim.state().value("ps_running").toBool());
    // Runs any events still queued so that a pending auto read would get its chance; none may
    // reach the device after the disconnect.
    QApplication::processEvents();
    EXPECT_EQ(sim.calls().count("ps_values"), 0);
}

TEST_F(WatchSimTest, AnUnusableTableLeavesNoPanel) {
    Simulator sim;
    auto w = connected(sim);
    // Each case spoils the simulator in one way before the watch button is pressed. The end of the
    // loop clears faults and both tables, so every case starts from the defaults.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a fault instead of the input table",
         [&] {
             sim.control({{"cmd", "fault"}, {"method", "ps_inps"}, {"kind", "fault"}, {"code", 4},
                          {"text", "no hardware configuration"}});
         }},
        {"a text instead of the output table",
         [&] { sim.control({{"cmd", "fault"}, {"method", "ps_outs"}, {"kind", "wrongtype"}}); }},
        {"a pickle that would run a command",
         [&] { sim.setTableBytes("inputs", "cos\nsystem\n(S'touch /tmp/gantrel-pwned'\ntR."); }},
        {"devices missing from the output table",
         [&] { sim.setTable("outputs", QJsonObject{{"1", QJsonArray{}}}); }},
        {"a byte order that does not exist",
         [&] {
             sim.setTable("outputs", QJsonObject{{"1", QJsonArray{QJsonArray{"X", 1, 4, true, -1, "middle"}}},
                                                 {"2", QJsonArray{}}, {"5", QJsonArray{}}});
         }},
    };
    for (const auto& [what, spoil] : cases) {
        Prompt::clearShown();
        // The button is pressed again in each round, so a failed panel must leave the main window
        // ready for the next press.
        spoil();
        sim.resetCalls();
        watchButton(*w)->click();
        // The panel hears of its tables later, shows the message itself and
        // goes; the main window's pointer to it clears.
        ASSERT_TRUE(awaitAnswers([&] { return !Prompt::shown().empty(); })) << what;
        // The panel's removal waits in a DeferredDelete event; sending those posted events now
        // lets the null check below see it gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(w->debugframe(), nullptr) << what;
        ASSERT_EQ(Prompt::shown().size(), 1u) << what;
        // The message is parented to the main window because the panel that raised it is being
        // deleted.
        EXPECT_EQ(Prompt::shown()[0].parentAtShow, w.get()) << what;
        EXPECT_TRUE(Prompt::shown()[0].text.startsWith("Can not load Kestrix configuration.")) << what;
        // The device's own words when it refused; nothing made up otherwise.
        EXPECT_EQ(Prompt::shown()[0].detail,
                  QString::fromLatin1(what).contains("fault")
                      ? QStringLiteral("The Varko answered with fault 4: no hardware configuration")
                      : QString())
            << what;
        EXPECT_TRUE(watchButton(*w)->isEnabled()) << what;
        // Tables that fail to load stop the sequence before any value read.
        EXPECT_FALSE(sim.calls().contains("ps_values")) << what;
        // Back to the simulator's own tables for the next case.
        sim.clearFaults();
        sim.setTable("inputs", QJsonValue::Null);
        sim.setTable("outputs", QJsonValue::Null);
    }
}

TEST_F(WatchSimTest, TablesPickledByCPythonInEveryProtocolDecode) {
    Simulator sim({"--exitcode", "0"});
    QJsonArray bits;
    // 29 input bits; entry i is named "B<i>" and sits on bit i % 8 of byte 0.
    for (int i = 0; i < 29; ++i) bits.append(QJsonArray{QStringLiteral("B%1").arg(i), 1, 0, true, i % 8});
    const QJsonObject inputs{{"1", bits}, {"2", QJsonArray{}}};
    const QJsonObject outputs{
        {"1", QJsonArray{QJsonArray{"Zero", 0, 0, true, -1}, QJsonArray{"Wide", 23, 8, true, -1, "big"},
                         QJsonArray{"Odd", 1, 31, true, -1, "little", 1},
                         QJsonArray{"OverLong", 5000, 0, true, -1}}},
        {"2", QJsonArray{}}};
    sim.setDevices(QJsonArray{QJsonArray{1, "Edge"}, QJsonArray{2, "Bare"}});
    // A 32-byte image. Byte 0 is 0xA5 (1010 0101), so B0, B2, B5 and B7 are set, and likewise
    // every later bit whose number has the same remainder modulo 8.
    QByteArray img(32, '\0');
    img[0] = '\xA5';
    img[30] = '\x05';  // the last of Wide's 23 bytes
    img[31] = '\xFE';  // Odd: signed by the integer 1
    sim.setImage(img);
    // The same tables, pickled with protocols 0 to 4; every round builds a fresh panel against the
    // unchanged image.
    for (int protocol = 0; protocol <= 4; ++protocol) {
        sim.setTable("inputs", inputs, protocol);
        sim.setTable("outputs", outputs, protocol);
        QWidget main;
        VarkoCheckClient panel(&main, std::make_shared<ServiceClient>("127.0.0.1", sim.port()), 3);
        panel.showwin(0);
        const auto boxes = panel.deviceWindow(0)->findChildren<QCheckBox*>();
        ASSERT_EQ(boxes.size(), 29) << protocol;
        for (auto* b : boxes) {
            // Strips the leading "B" to get i, then takes i % 8; for example, "B10" is bit 2,
            // which is set in 0xA5.
            const int bit = b->accessibleName().mid(1).toInt() % 8;
            EXPECT_EQ(b->isChecked(), ((0xA5 >> bit) & 1) == 1) << b->accessibleName().toStdString();
        }
        auto* in = panel.deviceWindow(0)->findChild<IoColumn*>("col_inputs");
        EXPECT_EQ(in->height(), 600);
        // A field of length zero has nothing to show and is disabled.
        EXPECT_EQ(field(&panel, 0, "Zero")->isEnabled(), false);
        // Wide covers 23 bytes from offset 8, that is bytes 8 to 30. All are zero except byte 30,
        // so read big-endian the value is 5.
        EXPECT_EQ(field(&panel, 0, "Wide")->text(), "5");
        EXPECT_FALSE(field(&panel, 0, "Wide")->isEnabled());
        // Odd is the single byte 0xFE read as signed, giving -2, while the box's maximum stays at
        // 255.
        EXPECT_EQ(field(&panel, 0, "Odd")->text(), "-2") << protocol;
        EXPECT_EQ(field(&panel, 0, "Odd")->maximum(), 255);
        // Too long to decode: only this field does without a value.
        EXPECT_EQ(field(&panel, 0, "OverLong")->text(), "n/a");
        EXPECT_FALSE(field(&panel, 0, "OverLong")->isEnabled());
        panel.showwin(1);
        // Device 2 has an empty output table, so its output column takes no height.
        EXPECT_EQ(panel.deviceWindow(1)->findChild<IoColumn*>("col_outputs")->height(), 0);
        // Each round's panel is shut down before it goes out of scope and the next one is built.
        panel.shutdown();
    }
}

// A value XML-RPC cannot carry is named, and the rest still reaches the device.
TEST_F(WatchSimTest, WriteOutputsSendsWhatItCanAndNamesWhatItCannot) {
    Simulator sim({"--exitcode", "0"});
    auto w = connected(sim);
    watchButton(*w)->click();
    auto* panel = dynamic_cast<VarkoCheckClient*>(w->debugframe());
    ASSERT_NE(panel, nullptr) << sim.errorOutput().toStdString();
    ASSERT_TRUE(awaitAnswers([&] { return !panel->reading(); }));
    BigSpinBox* setpoint = field(panel, 1, "Setpoint");
    // Typed text is committed only when focus leaves, so a FocusOut is sent by hand. 3000000000
    // lies above the 32-bit maximum of 2147483647.
    setpoint->setFocus();
    setpoint->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(setpoint, "3000000000");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(setpoint, &out);
    // A second, valid change, to show that the write still carries it.
    field(panel, 1, "AO1")->stepBy(7);
    sim.resetCalls();
    Prompt::queueButton(Prompt::Button::Ok);
    panel->findChild<QPushButton*>("btn_write")->click();
    ASSERT_TRUE(awaitAnswers([&] { return !panel->reading(); }));
    EXPECT_EQ(sim.calls(), QStringList({"ps_values", "system.multicall", "ps_setvalue"}));
    // AO1's 7 reached byte 20 even though Setpoint's value was refused.
    EXPECT_EQ(static_cast<unsigned char>(image(sim).at(20)), 7);
    // The write warning, then the one error naming Setpoint.
    ASSERT_EQ(Prompt::shown().size(), 2u);
    EXPECT_EQ(Prompt::shown()[1].text,
              "Error set value of device 'AIO 4/2' Output 'Setpoint': the value 3000000000 cannot be "
              "sent: XML-RPC integers run from -2147483648 to 2147483647 \n");
    // The refused value stays in the field, and one refused value does not end watch mode.
    EXPECT_EQ(setpoint->text(), "3000000000");
    EXPECT_FALSE(panel->gaveUp());
}

TEST_F(WatchSimTest, ALostDeviceEndsWatchModeAndAFreshPanelRecovers) {
    Simulator sim({"--exitcode", "0"});
    auto w = connected(sim);
    watchButton(*w)->click();
    auto* panel = dynamic_cast<VarkoCheckClient*>(w->debugframe());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(awaitAnswers([&] { return !panel->reading(); }));
    // A short socket timeout keeps the failing reads quick.
    setSocketTimeout(1);
    // From now on every value read is answered with fault 7.
    sim.fault("ps_values", "fault", 7, "image lost");
    panel->findChild<QPushButton*>("btn_refresh")->click();
    ASSERT_TRUE(awaitAnswers([&] { return !panel->reading(); }));
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].text,
              "To many errors while reading IO data. Can not show the Watch-Mode.");
    // After too many failed reads the panel hides itself and shows the single message above.
    EXPECT_TRUE(panel->isHidden());

    // The next press discards the failed panel; the one after builds anew.
    watchButton(*w)->click();
    EXPECT_EQ(w->debugframe(), nullptr);
    sim.clearFaults();
    // Polls again so that the main window sees the now healthy device before the next press builds
    // a panel.
    ASSERT_TRUE(pollAndWait(*w));
    watchButton(*w)->click();
    ASSERT_NE(w->debugframe(), nullptr);
    EXPECT_FALSE(w->debugframe()->gaveUp());
}

// A field's write waits on the connection's thread, not on the window's; its
// answer ends the edit, or resets the field when the write failed.
TEST_F(WatchSimTest, AFieldsWriteIsAnsweredLaterAndAFailedOneResetsTheField) {
    Simulator sim({"--exitcode", "0"});
    // The normal connected timeout, long enough that the held write below is released before the
    // socket gives up.
    setSocketTimeout(kTimeoutConnectedSeconds);
    QWidget main;
    // Unlike the protocol test, the panel gets a DeviceLink wrapped around the client.
    auto link = std::make_shared<DeviceLink>(std::make_shared<ServiceClient>("127.0.0.1", sim.port()));
    VarkoCheckClient panel(&main, link, 3);
    ASSERT_TRUE(awaitAnswers([&] { return !panel.reading(); }));
    panel.findChild<QCheckBox*>("ckb_auto")->click();
    // Turning on write mode raises a warning; the queued Ok accepts it, and dowrite() confirms the
    // mode took.
    Prompt::queueButton(Prompt::Button::Ok);
    panel.findChild<QCheckBox*>("ckb_write")->click();
    ASSERT_TRUE(panel.dowrite());
    ASSERT_TRUE(awaitAnswers([&] { return !panel.reading(); }));
    BigSpinBox* set = field(&panel, 1, "Setpoint");
    // Clears the field, types the text and sends FocusOut, so each call commits one write of the
    // new value.
    const auto edit = [&](const char* text) {
        set->findChild<QLineEdit*>()->selectAll();
        QTest::keyClick(set, Qt::Key_Backspace);
        QTest::keyClicks(set, text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(set, &out);
    };

    // The next ps_setvalue is held by the simulator until the release command below.
    sim.fault("ps_setvalue", "hang", 0, {}, 1);
    sim.resetCalls();
    edit("77");
    // edit() returned while the write is still pending, so the window's thread did not wait on it.
    EXPECT_EQ(panel.writing(), 1);
    // The window goes on meanwhile; a refresh waits for the write.
    panel.tmr_workvalues();
    EXPECT_FALSE(panel.reading());
    ASSERT_TRUE(awaitAnswers([&] { return sim.calls().contains("ps_setvalue"); }));
    sim.control({{"cmd", "release"}});
    ASSERT_TRUE(awaitAnswers([&] { return panel.writing() == 0; }));
    // After the release, 77 is in byte 24 of the image, and no read slipped in meanwhile.
    EXPECT_EQ(static_cast<unsigned char>(image(sim).at(24)), 77);
    EXPECT_FALSE(sim.calls().contains("ps_values"));
    EXPECT_EQ(Prompt::shown().size(), 1u);  // the warning

    // The next set is refused with fault 5.
    sim.fault("ps_setvalue", "fault", 5, "broken", 1);
    edit("88");
    ASSERT_TRUE(awaitAnswers([&] { return panel.writing() == 0; }));
    // The failed write resets the field to its last good value, 77, and says so in a second
    // message.
    EXPECT_EQ(set->text(), "77");
    ASSERT_EQ(Prompt::shown().size(), 2u);
    EXPECT_EQ(Prompt::shown()[1].text, "Given value for Output 'Setpoint' is not valid! \nReset to '77'");
    panel.shutdown();
}

}  // namespace
}  // namespace gantrel::test
