// The watch panel on the fake service: building, refreshing, failure
// counting, the write warning, batch and immediate writes, the edit protocol.

#include <QAccessible>
#include <QMessageBox>
#include <QScrollBar>
#include <QLabel>
#include <QWindow>
#include <map>

#include "support/modaldriver.h"
#include "ui/colours.h"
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
    image[21] = '\xF1';               // and Odd, whose shown -16 lies outside its range
    image[2] = '\x7F';                // inputs are not read by the write
    fake->clearCalls();
    written.clear();
    button("btn_write")->click();
    EXPECT_EQ(fake->methodsCalled(), (Calls{"ps_values", "system.multicall"}));
    // What is shown is what is written, in table order, whatever its range.
    EXPECT_EQ(written, (std::vector<std::string>{"AO1=5", "Set=0", "Odd=-16"}));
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

}

TEST_F(WatchFixture, ImmediateWritesFromClicksStepsAndLeavingAField) {
    build();
    startWriting();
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
    startWriting();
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
    startWriting();
    auto* set = spin("Set");
    fake->failTransport("ps_setvalue");
    type(set, "12");
    leave(set);
    EXPECT_EQ(set->text(), "0");
    EXPECT_EQ(boxes().back().text, "Given value for Output 'Set' is not valid! \nReset to '0'");
    EXPECT_TRUE(boxes().back().detail.isEmpty());  // a lost call: the device said nothing
    // A fault of the device is its detail.
    fake->fault("ps_setvalue", 7, "output locked");
    type(set, "12");
    leave(set);
    EXPECT_EQ(boxes().back().detail, "The Varko answered with fault 7: output locked");
    // Also a value that XML-RPC cannot carry, though in range: the box says so.
    fake->handle("ps_setvalue", [this](const ValueList& p) { return setvalue(p); });
    type(set, "4294967295");
    leave(set);
    EXPECT_EQ(set->text(), "0");
    EXPECT_EQ(boxes().back().text, "Given value for Output 'Set' is not valid! \nReset to '0'");
    EXPECT_EQ(boxes().back().detail,
              "Error set value of device 'AIO' Output 'Set': the value 4294967295 cannot be sent: "
              "XML-RPC integers run from -2147483648 to 2147483647");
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
        startWriting();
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
            auto wheel = [&](int angle) {
                QWheelEvent e(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, angle), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(in->viewport(), &e);
                return in->verticalScrollBar()->value();
            };
            EXPECT_EQ(wheel(-120), 21);  // one notch, one row
            // Touchpads and smooth wheels send small steps that add up.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(wheel(-30), 21);
            EXPECT_EQ(wheel(-30), 42);
            // What was left of one direction never counts for the other.
            EXPECT_EQ(wheel(-90), 42);
            EXPECT_EQ(wheel(60), 42);
            EXPECT_EQ(wheel(60), 21);
        }
        panel->shutdown();
    }
}

// A value field is wide enough for the longest value of its IO's size: a
// digit cut off the edge would make 123456789 read as 456789.
TEST_F(WatchFixture, ValueFieldsShowTheLongestValueOfTheirSizeWhole) {
    image[14] = '\x80';  // Temp, a signed two-byte input: -32768
    image[15] = '\x00';
    image[20] = '\xFF';  // AO1: 255
    image[22] = '\x80';  // AO2, signed two bytes: -32768
    image[23] = '\x00';
    for (int i = 24; i < 28; ++i) image[i] = '\xFF';  // Set, four bytes: 4294967295
    build();
    open(1);
    struct Case {
        const char* name;
        const char* shown;
    };
    for (const Case& c : {Case{"Temp", "-32768"}, Case{"AO1", "255"}, Case{"AO2", "-32768"},
                          Case{"Set", "4294967295"}, Case{"Set", "4000000000"}}) {
        BigSpinBox* field = spin(c.name);
        ASSERT_NE(field, nullptr) << c.name;
        if (field->text() != QLatin1String(c.shown)) field->setValue(BigInt(c.shown));
        ASSERT_EQ(field->text(), QLatin1String(c.shown));
        auto* edit = field->findChild<QLineEdit*>();
        // QLineEdit keeps two pixels free on either side of its text.
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(field->text()), edit->contentsRect().width() - 4)
            << c.name << " " << c.shown;
        EXPECT_TRUE(field->toolTip().isEmpty()) << c.name;
    }
}

// Inputs cannot be changed, but they must be read: their text keeps a
// contrast of at least 4.5:1 with what is drawn behind it.
TEST_F(WatchFixture, ReadOnlyValuesStayReadableAndColumnsHaveHeadings) {
    image[14] = '\x12';  // Temp: 0x1234 = 4660
    image[15] = '\x34';
    image[0] = '\x01';   // I1 set
    build();
    DeviceWindow* w = open(1);
    EXPECT_EQ(namedChild<QLabel>(w, "lbl_inputs")->text(), "Inputs");
    EXPECT_EQ(namedChild<QLabel>(w, "lbl_outputs")->text(), "Outputs");

    BigSpinBox* temp = spin("Temp");
    ASSERT_FALSE(temp->isEnabled());
    const QPalette& p = temp->palette();
    EXPECT_GE(contrastRatio(p.color(QPalette::Disabled, QPalette::Text),
                            p.color(QPalette::Disabled, QPalette::Base)), 4.5);
    // And as drawn: the colour met most often inside the field is its
    // background, the one standing out most from it is the text.
    auto* edit = temp->findChild<QLineEdit*>();
    const QImage shot = edit->grab().toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y)];
    QRgb background = counts.begin()->first;
    for (const auto& [rgb, n] : counts)
        if (n > counts[background]) background = rgb;
    double best = 1;
    for (const auto& [rgb, n] : counts) best = std::max(best, contrastRatio(QColor(rgb), QColor(background)));
    EXPECT_GE(best, 4.5);

    QCheckBox* bit = control<QCheckBox>(0, "I1");
    ASSERT_FALSE(bit->isEnabled());
    EXPECT_GE(contrastRatio(bit->palette().color(QPalette::Disabled, QPalette::Text),
                            bit->palette().color(QPalette::Disabled, QPalette::Base)), 4.5);
}

// A device window opens beside the main window, not over it.
TEST_F(WatchFixture, DeviceWindowsOpenBesideTheMainWindow) {
    build();
    main->move(0, 0);
    main->show();
    DeviceWindow* w = open(1);
    ASSERT_TRUE(w->isVisible());
    EXPECT_FALSE(w->frameGeometry().intersects(main->frameGeometry()))
        << w->frameGeometry().x() << " " << main->frameGeometry().right();
    // Moved by the operator, it stays where it was put.
    w->move(w->x() + 5, w->y() + 5);
    const QPoint put = w->pos();
    open(1);  // hides
    open(1);
    EXPECT_EQ(w->pos(), put);
}

// Showing a value never cuts it, whatever its length; only typing is bounded.
TEST_F(WatchFixture, LongValuesAreShownWhole) {
    const int longest = static_cast<int>(kMaxIoBytes);
    image = std::string(200, '\0') + std::string(longest, '\xFF');  // Longest = 2^32768 - 1
    std::fill(image.begin() + 64, image.begin() + 96, '\xFF');       // Big32 = 2^256 - 1
    image[149] = '\x80';                                             // Min22 = -2^175
    inputs = table({{1, {}}, {2, {io("Longest", longest, 200, -1, "big")}}, {5, {}}});
    outputs = table({{1, {}},
                     {2, {io("Big32", 32, 64, -1), io("Min22", 22, 128, -1, "little", PyValue::boolean(true))}},
                     {5, {}}});
    build();
    const BigInt max256 = (BigInt(1) << 256) - 1;
    EXPECT_EQ(spin("Big32")->text().toStdString(), max256.str());
    EXPECT_FALSE(spin("Big32")->isEnabled());
    const std::string min22 = (-(BigInt(1) << 175)).str();
    EXPECT_EQ(spin("Min22")->text().toStdString(), min22);
    EXPECT_EQ(control<BigSpinBox>(1, "Longest")->text().toStdString(),
              ((BigInt(1) << (8 * kMaxIoBytes)) - 1).str());

    // The longest value of a field's range can be typed; a flood of digits cannot.
    auto* f = spin("Min22");
    type(f, QString::fromStdString(min22));
    EXPECT_EQ(f->text().toStdString(), min22);
    type(f, QString(200, u'9'));
    EXPECT_GT(f->text().size(), 54);
    EXPECT_LT(f->text().size(), 200);
    leave(f);
    EXPECT_EQ(f->text().toStdString(), min22);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(boxes()[0].text.startsWith("Given value for Output 'Min22' is not valid!"));
}

// One operator action, one write, one box: the box of a refused write takes
// the focus, and neither the field written nor a field the operator went to
// has been left by that.
TEST_F(WatchFixture, ARefusedWriteIsSentOnceAndShownOnce) {
    for (const bool step : {true, false}) {
        SCOPED_TRACE(step ? "arrow step" : "leaving the field for another");
        build();
        startWriting();
        Prompt::clearShown();
        written.clear();
        fake->clearCalls();
        auto* ao1 = spin("AO1");
        auto* set = spin("Set");
        refuse = "AO1";
        Prompt::queueAnswer({Prompt::Button::Ok, {}, [&] {
                                 leave(ao1, Qt::ActiveWindowFocusReason);
                                 leave(set, Qt::ActiveWindowFocusReason);
                             }});
        if (step) {
            ao1->stepBy(1);
        } else {
            type(ao1, "7");
            leave(ao1, Qt::MouseFocusReason);
        }
        EXPECT_EQ(fake->count("ps_setvalue"), 1);
        EXPECT_TRUE(written.empty());
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, "Error set value of device 'AIO' Output 'AO1': refused by the device \n");
        EXPECT_EQ(ao1->text(), step ? "1" : "7");  // the refused value stays until the next refresh

        // Once the box is gone, leaving a field is leaving it again.
        refuse.clear();
        leave(set);
        EXPECT_EQ(written, (std::vector<std::string>{"Set=0"}));
        panel->shutdown();
    }
}

// The same with Qt's own box, which takes the focus from the field for real.
TEST_F(WatchFixture, ARefusedStepShowsOneRealBox) {
    build();
    startWriting();
    DeviceWindow* w = open(1);
    auto* ao1 = spin("AO1");
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    ao1->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ao1->hasFocus(); }, 10000));
    fake->clearCalls();
    refuse = "AO1";

    RealPrompts real;
    int boxesShown = 0;
    QTimer closer;  // answers every box that shows, however many
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                ++boxesShown;
                box->done(QMessageBox::Ok);
            }
    });
    closer.start();
    ao1->stepBy(1);
    closer.stop();
    EXPECT_EQ(fake->count("ps_setvalue"), 1);
    EXPECT_EQ(boxesShown, 1);
}

// "Write Outputs" sends whatever can be sent and names every output it
// cannot, each time, keeping what the operator sees.
TEST_F(WatchFixture, WriteOutputsNamesEveryOutputItCannotSend) {
    const QString unsendable =
        "Error set value of device 'AIO' Output 'Set': the value 3000000000 cannot be sent: "
        "XML-RPC integers run from -2147483648 to 2147483647 \n";
    build();
    Prompt::queueButton(Prompt::Button::Ok);
    auto* set = spin("Set");
    type(set, "3000000000");  // in the range of a 4-byte unsigned output
    leave(set);
    spin("AO1")->stepBy(2);
    written.clear();
    button("btn_write")->click();
    EXPECT_EQ(written, (std::vector<std::string>{"AO1=2"}));
    ASSERT_EQ(boxes().size(), 2u);  // the warning, then one box
    EXPECT_EQ(boxes()[1].kind, Prompt::Kind::Error);
    EXPECT_EQ(boxes()[1].title, "Error");
    EXPECT_EQ(boxes()[1].text, unsendable);
    EXPECT_EQ(boxes()[1].parentAtShow, main.get());
    EXPECT_EQ(set->text(), "3000000000");

    // The next write is no silent stop: the new change goes out, and one box
    // names both what could not be sent and what the device refused.
    spin("AO1")->stepBy(1);
    refuse = "AO1";
    fake->clearCalls();
    button("btn_write")->click();
    EXPECT_EQ(fake->count("system.multicall"), 1);
    ASSERT_EQ(boxes().size(), 3u);
    EXPECT_EQ(boxes()[2].text,
              unsendable + "Error set value of device 'AIO' Output 'AO1': refused by the device \n");

    // A lost batch stays quiet, but the unsendable output is still named.
    batchFails = true;
    ::testing::internal::CaptureStderr();
    button("btn_write")->click();
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(boxes().size(), 4u);
    EXPECT_EQ(boxes()[3].text, unsendable);
    EXPECT_EQ(set->text(), "3000000000");
    EXPECT_FALSE(panel->gaveUp());
}

// An entry too long to decode costs only its own value.
TEST_F(WatchFixture, AnOverLongEntryShowsItIsUnavailableAndEverythingElseWorks) {
    outputs = table({{1, {io("O1", 1, 4, 0), io("HugeBit", 5000, 0, 3)}},
                     {2, {io("AO1", 1, 20, -1), io("Huge", 5000, 0, -1, "big", PyValue::boolean(true))}},
                     {5, {}}});
    image[20] = '\x07';
    build();
    EXPECT_EQ(spin("AO1")->text(), "7");
    struct Field {
        std::size_t device;
        const char* name;
    };
    for (const Field& f : {Field{0, "HugeBit"}, Field{1, "Huge"}}) {
        auto* field = control<BigSpinBox>(f.device, f.name);
        ASSERT_NE(field, nullptr) << f.name;
        EXPECT_EQ(field->text(), "n/a") << f.name;
        EXPECT_FALSE(field->isEnabled()) << f.name;
        EXPECT_EQ(field->toolTip(), "This IO is longer than 4096 bytes and cannot be shown.");
        EXPECT_EQ(field->accessibleDescription(), field->toolTip());
    }
    image[4] = '\x01';
    image[20] = '\x09';
    button("btn_refresh")->click();
    EXPECT_TRUE(control<QCheckBox>(0, "O1")->isChecked());
    EXPECT_EQ(spin("AO1")->text(), "9");
    EXPECT_EQ(spin("Huge")->text(), "n/a");

    Prompt::queueButton(Prompt::Button::Ok);
    spin("AO1")->stepBy(1);
    written.clear();
    button("btn_write")->click();
    EXPECT_EQ(written, (std::vector<std::string>{"AO1=10"}));
    EXPECT_EQ(boxes().size(), 1u);  // the warning only
    check("ckb_auto")->click();
    panel->tmr_workvalues();
    EXPECT_FALSE(panel->gaveUp());
    EXPECT_EQ(spin("Huge")->text(), "n/a");
}

// A screen reader toggles a check box without clicking it: every box that
// starts work answers that as it answers a click, once per change.
TEST_F(WatchFixture, CheckBoxesAnswerTheAccessibleToggleAsAClick) {
    auto toggle = [](QWidget* w) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->actionInterface(), nullptr);
        ASSERT_TRUE(iface->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    build();
    toggle(check("ckb_auto"));
    EXPECT_TRUE(panel->autorw());
    EXPECT_FALSE(button("btn_refresh")->isEnabled());
    EXPECT_TRUE(check("ckb_write")->isEnabled());
    EXPECT_EQ(fake->count("ps_values"), 1);  // the first tick, at once

    Prompt::queueButton(Prompt::Button::Ok);
    toggle(check("ckb_write"));
    EXPECT_TRUE(panel->dowrite());
    EXPECT_EQ(boxes().size(), 1u);

    auto* o2 = control<QCheckBox>(0, "O2");
    toggle(o2);
    EXPECT_EQ(written, (std::vector<std::string>{"O2=true"}));
    o2->click();  // one click, one write
    EXPECT_EQ(written, (std::vector<std::string>{"O2=true", "O2=false"}));
    // A refresh that changes the box is no change of the operator's.
    image[4] = '\x02';
    panel->tmr_workvalues();
    EXPECT_TRUE(o2->isChecked());
    EXPECT_EQ(written.size(), 2u);

    toggle(check("ckb_write"));
    EXPECT_FALSE(panel->dowrite());
    toggle(check("ckb_auto"));
    EXPECT_FALSE(panel->autorw());
    EXPECT_TRUE(button("btn_refresh")->isEnabled());
    EXPECT_FALSE(check("ckb_write")->isEnabled());
    EXPECT_EQ(boxes().size(), 1u);
}

}  // namespace
}  // namespace gantrel::test
