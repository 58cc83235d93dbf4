// The watch panel on the fake service: building, refreshing, failure
// counting, the write warning, batch and immediate writes, the edit protocol.

#include <QScrollBar>
#include <QWindow>

#include "watch/iocolumn.h"

#include "watchfixture.h"

namespace gantrel::test {
namespace {

using Calls = std::vector<std::string>;
const char* const kReadError = "To many errors while reading IO data. Can not show the Watch-Mode.";

TEST_F(WatchFixture, BuildsInOrderAndShowsDecodedValues) {
    image[0] = '\x02';                  // I2 set
    image[14] = '\xFF';                 // Temp: FF FE big signed = -2
    image[15] = '\xFE';
    image[4] = '\x01';                  // O1 set
    image[20] = '\x07';                 // AO1
    image[21] = '\xFF';                 // Odd: signed by the integer 1, so -1
    image[62] = '\x01';                 // the last of Wide's 23 bytes, little-endian
    fake->handle("ps_values", [this](const ValueList&) { return Value::bytes(image); });
    main = std::make_unique<QWidget>();
    panel = std::make_unique<VarkoCheckClient>(main.get(), fake, 3);
    EXPECT_EQ(fake->methodsCalled(), (Calls{"psstart", "ps_devices", "ps_inps", "ps_outs", "ps_values"}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(panel->deviceWindow(i)->isHidden());
    EXPECT_TRUE(boxes().empty());

    EXPECT_EQ(button("btn_device_2")->text(), "2 | AIO");
    EXPECT_EQ(panel->deviceWindow(1)->windowTitle(), "2 | AIO");
    EXPECT_FALSE(control<QCheckBox>(0, "I1")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(0, "I2")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(0, "I2")->isEnabled());
    EXPECT_TRUE(control<QCheckBox>(0, "O1")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(0, "O1")->isEnabled());
    EXPECT_EQ(control<BigSpinBox>(1, "Temp")->text(), "-2");
    EXPECT_FALSE(control<BigSpinBox>(1, "Temp")->isEnabled());
    EXPECT_EQ(spin("AO1")->text(), "7");
    EXPECT_TRUE(spin("AO1")->isEnabled());
    // Shown as decoded, although outside the unsigned range it gets.
    EXPECT_EQ(spin("Odd")->text(), "-1");
    EXPECT_EQ(spin("Odd")->maximum(), 255);
    EXPECT_EQ(spin("Wide")->text(), QString::fromStdString((BigInt(1) << 176).str()));
    EXPECT_FALSE(spin("Wide")->isEnabled());
    EXPECT_FALSE(spin("Empty")->isEnabled());
}

TEST_F(WatchFixture, AccessLevelGatesWriting) {
    for (int level : {2, 3}) {
        build(level);
        EXPECT_EQ(button("btn_write")->isEnabled(), level >= 3) << level;
        EXPECT_FALSE(check("ckb_write")->isEnabled());
        EXPECT_TRUE(check("ckb_auto")->isEnabled());
        check("ckb_auto")->click();
        EXPECT_EQ(check("ckb_write")->isEnabled(), level >= 3) << level;
        EXPECT_FALSE(button("btn_write")->isEnabled());
        EXPECT_FALSE(button("btn_refresh")->isEnabled());
        panel->shutdown();
    }
}

TEST_F(WatchFixture, NothingUsableLeavesNoPanel) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"psstart fails", [this] { fake->failTransport("psstart"); }},
        {"ps_devices faults", [this] { fake->fault("ps_devices", 1, "no"); }},
        {"device list of texts", [this] { devices = Value(ValueList{"x"}); }},
        {"input table missing a device", [this] { inputs = table({{1, {}}}); }},
        {"unknown byte order", [this] { outputs = table({{1, {io("X", 1, 0, -1, "middle")}}, {2, {}}, {5, {}}}); }},
        {"entry too long", [this] { outputs = table({{1, {io("X", 5000, 0, -1)}}, {2, {}}, {5, {}}}); }},
        {"a pickle that calls", [this] { inputs = Value::bytes("cos\nsystem\n(S'true'\ntR."); }},
        {"ps_outs not bytes", [this] { outputs = Value(std::string("x")); }},
    };
    for (const auto& c : cases) {
        SetUp();
        fake = std::make_shared<FakeService>();
        script();
        c.spoil();
        EXPECT_THROW(build(), std::exception) << c.what;
        EXPECT_EQ(fake->count("ps_values"), 0) << c.what;
    }
}

TEST_F(WatchFixture, FirstReadFailingGivesUpAtOnce) {
    readFails = true;
    build();
    EXPECT_TRUE(panel->gaveUp());
    EXPECT_TRUE(panel->isHidden());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, kReadError);
    EXPECT_EQ(boxes()[0].parentAtShow, main.get());
}

TEST_F(WatchFixture, ManualReadFailureGivesUpAtOnce) {
    for (const char* name : {"btn_refresh", "btn_read", "btn_write"}) {
        build();
        Prompt::clearShown();
        if (std::string(name) == "btn_write") Prompt::queueButton(Prompt::Button::Ok);
        open(0);
        readFails = true;
        button(name)->click();
        EXPECT_TRUE(panel->gaveUp()) << name;
        EXPECT_TRUE(panel->deviceWindow(0)->isHidden()) << name;
        ASSERT_FALSE(boxes().empty()) << name;
        EXPECT_EQ(boxes().back().text, kReadError) << name;
        readFails = false;
    }
}

TEST_F(WatchFixture, AutoModeGivesUpAfterTwentyFiveFailuresInARow) {
    build();
    check("ckb_auto")->click();  // the first tick runs at once
    ASSERT_TRUE(panel->autorw());
    readFails = true;
    for (int i = 0; i < 24; ++i) panel->tmr_workvalues();
    EXPECT_EQ(panel->err_workvalues(), 24);
    readFails = false;
    panel->tmr_workvalues();  // one success starts the count again
    EXPECT_EQ(panel->err_workvalues(), 0);
    readFails = true;
    for (int i = 0; i < 24; ++i) panel->tmr_workvalues();
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(panel->gaveUp());

    // Under the box a tick finds auto mode already off.
    bool autoDuringBox = true;
    Prompt::queueAnswer({Prompt::Button::Ok, {}, [&] { autoDuringBox = panel->autorw(); }});
    panel->tmr_workvalues();
    EXPECT_TRUE(panel->gaveUp());
    EXPECT_FALSE(autoDuringBox);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(check("ckb_auto")->isChecked());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, "Error");
}

TEST_F(WatchFixture, AutoOffWaitsForThePendingTick) {
    build();
    auto* autoBox = check("ckb_auto");
    autoBox->click();
    auto* timer = panel->findChild<QTimer*>("tmr_workvalues");
    ASSERT_TRUE(timer->isActive());
    autoBox->click();
    EXPECT_FALSE(panel->autorw());
    EXPECT_FALSE(autoBox->isEnabled());
    EXPECT_TRUE(button("btn_refresh")->isEnabled());
    const int reads = fake->count("ps_values");
    ASSERT_TRUE(QTest::qWaitFor([&] { return autoBox->isEnabled(); }, 10000));
    // The chain ended: the last tick read nothing and armed nothing.
    EXPECT_EQ(fake->count("ps_values"), reads);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(WatchFixture, WarningAskedUntilConfirmedOnce) {
    build();
    check("ckb_auto")->click();
    auto* writeBox = check("ckb_write");
    Prompt::queueButton(Prompt::Button::Cancel);
    writeBox->click();
    EXPECT_FALSE(writeBox->isChecked());
    EXPECT_FALSE(panel->dowrite());
    Prompt::queueButton(Prompt::Button::Ok);
    writeBox->click();
    EXPECT_TRUE(panel->dowrite());
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].kind, Prompt::Kind::OkCancel);
    EXPECT_EQ(boxes()[1].title, "Warning");
    EXPECT_TRUE(boxes()[1].text.startsWith("You want to set outputs on the Varko!"));
    EXPECT_EQ(boxes()[1].parentAtShow, main.get());
    writeBox->click();
    writeBox->click();
    check("ckb_auto")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return check("ckb_auto")->isEnabled(); }, 10000));
    button("btn_write")->click();
    EXPECT_EQ(boxes().size(), 2u);  // never asked again
}

TEST_F(WatchFixture, WriteOutputsSendsOnlyDifferencesInOneBatch) {
    image[21] = '\xF0';  // Odd shows -16, outside the unsigned range it gets
    build();
    Prompt::queueButton(Prompt::Button::Ok);
    button("btn_write")->click();  // nothing differs
    EXPECT_EQ(fake->count("system.multicall"), 0);
    EXPECT_EQ(fake->count("ps_values"), 1);

    spin("AO1")->stepBy(5);           // the operator's value
    image[24] = '\x09';               // the PLC program changed Set since
    image[21] = '\xF1';               // and Odd, whose shown value is never written
    image[2] = '\x7F';                // inputs are not read by the write
    fake->clearCalls();
    written.clear();
    button("btn_write")->click();
    EXPECT_EQ(fake->methodsCalled(), (Calls{"ps_values", "system.multicall"}));
    EXPECT_EQ(written, (std::vector<std::string>{"AO1=5", "Set=0"}));
    EXPECT_EQ(spin("AO1")->text(), "5");
    EXPECT_EQ(image[24], '\0');  // written back to what the panel shows
    EXPECT_TRUE(boxes().size() == 1u);
}

TEST_F(WatchFixture, WriteOutputsReportsRefusalsAndStaysQuietOnLostBatch) {
    build();
    Prompt::queueButton(Prompt::Button::Ok);
    spin("AO1")->stepBy(1);
    control<QCheckBox>(0, "O2")->click();
    refuse = "AO1";
    button("btn_write")->click();
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].text, "Error set value of device 'AIO' Output 'AO1': refused by the device \n");
    EXPECT_EQ(boxes()[1].parentAtShow, main.get());

    batchFails = true;
    ::testing::internal::CaptureStderr();
    button("btn_write")->click();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes().size(), 2u);
    EXPECT_NE(err.find("writing outputs"), std::string::npos) << err;
    EXPECT_FALSE(panel->gaveUp());

    // A value XML-RPC cannot carry fails the batch before anything goes out.
    batchFails = false;
    refuse.clear();
    auto* set = spin("Set");
    type(set, "4294967295");
    leave(set);
    fake->clearCalls();
    button("btn_write")->click();
    EXPECT_EQ(fake->count("system.multicall"), 0);
    EXPECT_EQ(boxes().size(), 2u);
}

TEST_F(WatchFixture, ImmediateWritesFromClicksStepsAndLeavingAField) {
    build();
    check("ckb_auto")->click();
    Prompt::queueButton(Prompt::Button::Ok);
    check("ckb_write")->click();
    ASSERT_TRUE(panel->dowrite());
    control<QCheckBox>(0, "O2")->click();
    auto* ao1 = spin("AO1");
    ao1->stepBy(1);
    leave(ao1);  // also unchanged, leaving sends
    leave(ao1);
    EXPECT_EQ(written, (std::vector<std::string>{"O2=true", "AO1=1", "AO1=1", "AO1=1"}));

    // Without writing, a changed control waits for the next tick to reset it.
    check("ckb_write")->click();
    written.clear();
    ao1->stepBy(3);
    EXPECT_EQ(ao1->text(), "4");
    panel->tmr_workvalues();
    EXPECT_EQ(ao1->text(), "1");
    EXPECT_TRUE(written.empty());
}

TEST_F(WatchFixture, EditProtocolResetsToTheFieldsOwnValue) {
    build();
    check("ckb_auto")->click();
    auto* ao1 = spin("AO1");
    auto* set = spin("Set");
    image[20] = '\x05';
    image[24] = '\x06';
    panel->tmr_workvalues();
    type(ao1, "300");
    image[20] = '\x09';
    image[24] = '\x08';
    panel->tmr_workvalues();
    EXPECT_EQ(ao1->text(), "300");  // the tick skips the field being edited
    EXPECT_EQ(set->text(), "8");

    leave(ao1);
    EXPECT_EQ(ao1->text(), "5");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Given value for Output 'AO1' is not valid! \nReset to '5'");
    EXPECT_EQ(boxes()[0].title, "Error");
    EXPECT_EQ(boxes()[0].parentAtShow, panel->deviceWindow(1));
    // Still being edited: ticks leave it alone until it is left valid.
    panel->tmr_workvalues();
    EXPECT_EQ(ao1->text(), "5");
    for (const char* bad : {"", "-", "-1"}) {
        type(ao1, bad);
        leave(ao1);
        EXPECT_EQ(ao1->text(), "5") << bad;
    }
    // A pasted value (no key press) that is invalid resets to its own value.
    set->findChild<QLineEdit*>()->setText("-7");
    leave(set);
    EXPECT_EQ(set->text(), "8");
    EXPECT_EQ(boxes().back().text, "Given value for Output 'Set' is not valid! \nReset to '8'");

    type(ao1, "200");
    leave(ao1);
    const auto shown = boxes().size();
    panel->tmr_workvalues();
    EXPECT_EQ(ao1->text(), "9");  // edit over, the image wins again
    EXPECT_EQ(boxes().size(), shown);
}

TEST_F(WatchFixture, ResetBoxTakesTheFocusWithoutASecondCheck) {
    build();
    check("ckb_auto")->click();
    Prompt::queueButton(Prompt::Button::Ok);
    check("ckb_write")->click();
    auto* ao1 = spin("AO1");
    type(ao1, "999");
    // The box takes the focus from the field: that focus-out is no new check.
    Prompt::queueAnswer({Prompt::Button::Ok, {}, [&] { leave(ao1, Qt::ActiveWindowFocusReason); }});
    leave(ao1);
    EXPECT_EQ(boxes().size(), 2u);
    EXPECT_TRUE(written.empty());
}

TEST_F(WatchFixture, FailedImmediateWriteFromAFieldResetsAndKeepsTheEdit) {
    build();
    check("ckb_auto")->click();
    Prompt::queueButton(Prompt::Button::Ok);
    check("ckb_write")->click();
    auto* set = spin("Set");
    fake->failTransport("ps_setvalue");
    type(set, "12");
    leave(set);
    EXPECT_EQ(set->text(), "0");
    EXPECT_EQ(boxes().back().text, "Given value for Output 'Set' is not valid! \nReset to '0'");
    // Also a value that XML-RPC cannot carry, though in range.
    fake->handle("ps_setvalue", [this](const ValueList& p) { return setvalue(p); });
    type(set, "2147483648");
    leave(set);
    EXPECT_EQ(set->text(), "0");
    EXPECT_TRUE(written.empty());

    // A refusal by the device ends the edit like a success and shows it.
    refuse = "Set";
    type(set, "3");
    leave(set);
    EXPECT_EQ(set->text(), "3");
    EXPECT_EQ(boxes().back().text, "Error set value of device 'AIO' Output 'Set': refused by the device \n");
    panel->tmr_workvalues();
    EXPECT_EQ(set->text(), "0");
}

TEST_F(WatchFixture, HidingTheWindowEndsTheEdit) {
    build();
    auto* ao1 = spin("AO1");
    type(ao1, "77");
    panel->hidewin(1);
    EXPECT_EQ(ao1->text(), "77");
    image[20] = '\x01';
    button("btn_refresh")->click();
    EXPECT_EQ(ao1->text(), "1");
}

// The edit is checked before its window goes, so the check's box never runs
// in the middle of a hide; the panel may be destroyed under that box.
TEST_F(WatchFixture, HidingAllWindowsChecksTheEditFirstAndSurvivesThePanelGoing) {
    struct Case {
        const char* typed;
        bool panelGoes;
        std::size_t boxes;
        std::vector<std::string> written;
    };
    for (const Case& c : {Case{"7", false, 0, {"AO1=7"}}, Case{"300", false, 1, {}},
                          Case{"300", true, 1, {}}}) {
        SCOPED_TRACE(c.typed + std::string(c.panelGoes ? " panel goes" : ""));
        image.assign(64, '\0');
        build();
        check("ckb_auto")->click();
        Prompt::queueButton(Prompt::Button::Ok);
        check("ckb_write")->click();
        Prompt::clearShown();
        written.clear();
        auto* ao1 = spin("AO1");
        ao1->setFocus();
        type(ao1, c.typed);
        VarkoCheckClient* p = panel.get();
        if (c.panelGoes) Prompt::queueAnswer({Prompt::Button::Ok, {}, [&] { panel.reset(); }});
        p->hideallwindows();
        EXPECT_EQ(boxes().size(), c.boxes);
        EXPECT_EQ(written, c.written);
        if (c.panelGoes) continue;
        EXPECT_TRUE(panel->deviceWindow(1)->isHidden());
        EXPECT_EQ(ao1->text(), c.boxes ? "0" : c.typed);
    }
}

TEST_F(WatchFixture, ClosingADeviceWindowUnderItsEditBoxIsSafe) {
    build();
    auto* ao1 = spin("AO1");
    type(ao1, "300");
    Prompt::queueAnswer({Prompt::Button::Ok, {}, [&] { panel.reset(); }});
    QPointer<DeviceWindow> w = panel->deviceWindow(1);
    ASSERT_TRUE(w->isVisible());
    w->close();
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_FALSE(w);
}

TEST_F(WatchFixture, DeviceWindowTitleShowsTheNameAsSent) {
    devices = Value(ValueList{Value(ValueList{1, "io[*]x"}), Value(ValueList{2, "AIO"}),
                              Value(ValueList{5, "DI"})});
    build();
    DeviceWindow* w = open(0);
    ASSERT_NE(w->windowHandle(), nullptr);
    EXPECT_EQ(w->windowHandle()->title(), QStringLiteral("1 | io[*]x"));
}

TEST_F(WatchFixture, RequestsWhileACallIsRunningAreSkipped) {
    build();
    int nested = 0;
    duringRead = [&] {
        duringRead = nullptr;
        ++nested;
        panel->refreshvalues();  // as if a timer fired while the call ran
    };
    button("btn_refresh")->click();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(fake->count("ps_values"), 1);
}

TEST_F(WatchFixture, ShutdownStopsEverythingAndCallsNothing) {
    build();
    check("ckb_auto")->click();
    open(0);
    open(1);
    fake->clearCalls();
    panel->shutdown();
    panel->shutdown();
    EXPECT_FALSE(panel->findChild<QTimer*>("tmr_workvalues")->isActive());
    EXPECT_TRUE(panel->deviceWindow(0)->isHidden());
    EXPECT_TRUE(panel->deviceWindow(1)->isHidden());
    panel->tmr_workvalues();
    panel.reset();
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(WatchFixture, DeviceButtonTogglesAndCloseOnlyHides) {
    build();
    QPushButton* b = button("btn_device_5");
    b->click();
    DeviceWindow* w = panel->deviceWindow(2);
    EXPECT_TRUE(w->isVisible());
    w->close();
    EXPECT_TRUE(w->isHidden());
    b->click();
    EXPECT_TRUE(w->isVisible());
    b->click();
    EXPECT_TRUE(w->isHidden());
}

TEST_F(WatchFixture, ColumnsAreTwentyOnePixelsARowUpToSixHundred) {
    for (int rows : {0, 1, 28, 29, 40}) {
        PyList many;
        for (int i = 0; i < rows; ++i) many.push_back(io(("B" + std::to_string(i)).c_str(), 1, 0, i % 8));
        devices = Value(ValueList{Value(ValueList{1, "big"})});
        inputs = table({{1, many}});
        outputs = table({{1, {}}});
        build();
        open(0);
        auto* in = panel->deviceWindow(0)->findChild<IoColumn*>("col_inputs");
        auto* out = panel->deviceWindow(0)->findChild<IoColumn*>("col_outputs");
        EXPECT_EQ(in->height(), std::min(rows * 21, 600)) << rows;
        EXPECT_EQ(in->viewport()->width(), 190);
        EXPECT_EQ(in->verticalScrollBar()->maximum(), std::max(rows * 21 - 600, 0)) << rows;
        EXPECT_EQ(out->height(), 0);
        if (rows == 40) {
            QWheelEvent down(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, -120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(in->viewport(), &down);
            EXPECT_EQ(in->verticalScrollBar()->value(), 21);
        }
        panel->shutdown();
    }
}

}  // namespace
}  // namespace gantrel::test
