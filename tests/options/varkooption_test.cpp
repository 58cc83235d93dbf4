// The options dialog of current services against the in-process fake.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>

#include "statechange.h"
#include "options/aclmanager.h"
#include "options/mqttmanager.h"
#include "options/optionwidgets.h"
#include "options/varkooption.h"
#include "support/widgets.h"
#include "ui/prompt.h"
#include "varkooptionfixture.h"

namespace gantrel::test {
namespace {

// With SetUp's default replies, the stored values from fullConfig reach the widgets: autostart 1
// ticks the box, pythonversion 3 selects the Python 3 button, and true/false become
// "running"/"stopped".
TEST_F(VarkoOptionTest, OpensWithItsCallsInOrderAndShowsTheStoredValues) {
    open();
    // Comparing the whole list means each method is called exactly once, get_config first and the
    // two running queries last.
    EXPECT_EQ(fake->methodsCalled(), (std::vector<std::string>{"get_config", "xmlmodus",
                                                               "get_filelist", "plcslaverunning",
                                                               "mqttrunning"}));
    EXPECT_EQ(dlg->windowTitle(), "Varko Python PLC Options");
    EXPECT_TRUE(dlg->configLoaded());
    EXPECT_TRUE(box("ckb_autostart")->isChecked());
    EXPECT_FALSE(box("ckb_zeroonexit")->isChecked());
    // The delay is read through its "text" property, so the check holds for any widget carrying
    // that property.
    EXPECT_EQ(find<QWidget>("txt_autoreloaddelay")->property("text").toString(), "5");
    EXPECT_TRUE(find<QRadioButton>("rbn_python3")->isChecked());
    EXPECT_EQ(find<QLabel>("lbl_slavestate")->text(), "running");
    EXPECT_EQ(find<QLabel>("lbl_mqttstate")->text(), "stopped");

    // Character order (capitals first), without ".placeholder".
    auto* menu = find<ProgramMenu>("opt_plcprogram");
    QStringList entries;
    for (int i = 0; i < menu->count(); ++i) entries << menu->itemText(i);
    // 'B' (0x42) comes before 'a' (0x61), so Beta.py leads. A case-insensitive sort would fail
    // this list.
    EXPECT_EQ(entries, QStringList({"Beta.py", "alpha.py", "program.py", "zeta.py"}));
    EXPECT_EQ(menu->program(), "program.py");
    // Filling the widgets from stored values does not count as an edit.
    EXPECT_FALSE(dlg->_changesdone());
}

TEST_F(VarkoOptionTest, ProgramMenuKeepsAnUnlistedNameAndSaysNoneWhenEmpty) {
    ServiceConfig c = fullConfig();
    setConfigValue(c, "plcprogram", "gone.py");
    fake->reply("get_config", Value(c));
    // Only ".placeholder" is listed, so no real program remains and the menu holds the single
    // "none" entry.
    fake->reply("get_filelist", Value(ValueList{".placeholder"}));
    open();
    auto* menu = find<ProgramMenu>("opt_plcprogram");
    ASSERT_EQ(menu->count(), 1);
    EXPECT_EQ(menu->itemText(0), "none");
    // No item is selected and the stored name shows as placeholder text, without being added as an
    // item.
    EXPECT_EQ(menu->currentIndex(), -1);
    EXPECT_EQ(menu->placeholderText(), "gone.py");
    EXPECT_FALSE(dlg->_changesdone());
    // A screen reader cannot read a placeholder: the name is in the menu's
    // accessible description as well.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->text(QAccessible::Description).contains("gone.py"))
        << iface->text(QAccessible::Description).toStdString();

    // Saved unchanged beside another edit.
    box("ckb_autostart")->click();
    save();
    // The unlisted name is sent as stored, although no menu item holds it.
    EXPECT_EQ(member(sentConfig(), "plcprogram"), Value("gone.py"));
    EXPECT_EQ(member(sentConfig(), "autostart"), Value(0));
}

TEST_F(VarkoOptionTest, AFailureWhileOpeningShowsOneBoxAndNoWindow) {
    struct Case {
        const char* method;
        std::function<void(FakeService&)> script;
    };
    // Each case breaks one opening call with a fault, a reply of the wrong type, or a transport
    // failure.
    const Case cases[] = {
        {"get_config fault", [](FakeService& f) { f.fault("get_config", 3, "denied"); }},
        {"get_config not a mapping", [](FakeService& f) { f.reply("get_config", 5); }},
        {"xmlmodus time-out", [](FakeService& f) { f.failTransport("xmlmodus"); }},
        {"xmlmodus text", [](FakeService& f) { f.reply("xmlmodus", "4"); }},
        {"get_filelist of numbers",
         [](FakeService& f) { f.reply("get_filelist", Value(ValueList{1, 2})); }},
        {"plcslaverunning text", [](FakeService& f) { f.reply("plcslaverunning", "1"); }},
        {"plcslaverunning nil", [](FakeService& f) { f.reply("plcslaverunning", Value()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // SetUp and TearDown are called by hand so that each case gets a fresh fake and an empty
        // prompt log.
        SetUp();
        c.script(*fake);
        open();
        EXPECT_FALSE(dlg->configLoaded());
        EXPECT_FALSE(dlg->restartRequested());
        // No buttons exist, so the dialog's widgets were never built after the failure.
        EXPECT_EQ(dlg->findChildren<QPushButton*>().size(), 0);
        // One error box covers the failed open, whichever call failed.
        ASSERT_EQ(Prompt::shown().size(), 1u);
        EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
        // "s3cret" is fullConfig's MQTT password. This checks that the error text does not carry
        // it.
        EXPECT_FALSE(Prompt::shown()[0].text.contains("s3cret"));
        // exec() does not show an empty window; it returns at once.
        EXPECT_EQ(dlg->exec(), QDialog::Rejected);
        EXPECT_EQ(fake->count("set_config"), 0);
        TearDown();
    }
}

TEST_F(VarkoOptionTest, WhatALevelMayEdit) {
    const char* const editing[] = {"ckb_autostart", "ckb_autoreload", "ckb_zeroonexit",
                                   "ckb_zeroonerror", "opt_replace_ios", "rbn_python2",
                                   "rbn_python3", "opt_plcprogram", "ckb_plcworkdir_set_uid",
                                   "ckb_plcslave", "ckb_mqtt", "ckb_xmlrpc", "btn_save"};
    const char* const always[] = {"txt_autoreloaddelay", "txt_plcarguments", "btn_slaveacl",
                                  "btn_xmlrpcacl", "btn_mqttsettings", "btn_close"};
    // -1 and 3 are below the edit level, 4 is exactly it, and 9 is above it.
    for (int level : {-1, 3, 4, 9}) {
        SCOPED_TRACE(level);
        SetUp();
        fake->reply("xmlmodus", level);
        open();
        const bool edit = level >= 4;
        // Values above 4 are lowered to 4 (9 gives 4), while -1 and 3 are kept as they are.
        EXPECT_EQ(dlg->xmlmodus(), std::min(level, 4));
        for (const char* name : editing) EXPECT_EQ(find<QWidget>(name)->isEnabled(), edit) << name;
        // The text fields, the editor buttons and Close stay enabled at every level. The next test
        // relies on this to type while saving is off.
        for (const char* name : always) EXPECT_TRUE(find<QWidget>(name)->isEnabled()) << name;
        TearDown();
    }
}

TEST_F(VarkoOptionTest, ReadOnlyLevelStillAsksBeforeDroppingTypedFields) {
    fake->reply("xmlmodus", 3);
    open();
    retype("txt_plcarguments", "-v");
    // The answer is queued before the click because the close question takes it from the queue as
    // it is asked.
    Prompt::queueButton(Prompt::Button::No);
    click("btn_close");
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(Prompt::shown().size(), 1u);
    // No is the default button, so pressing Enter does not drop the typed text.
    EXPECT_EQ(Prompt::shown()[0].defaultButton, Prompt::Button::No);
    Prompt::queueButton(Prompt::Button::Yes);
    click("btn_close");
    EXPECT_FALSE(dlg->isVisible());
    // At level 3 closing with Yes only discards the edit and sends nothing.
    EXPECT_EQ(fake->count("set_config"), 0);
}

TEST_F(VarkoOptionTest, ReplaceIoMenuAndPath) {
    struct Case {
        const char* stored;
        int choice;
        bool pathEnabled;
    };
    // An empty value gives choice 0, the fixed /etc path gives 1, the bare file name gives 2, and
    // any other path gives 3. Only choice 3 opens the path for typing.
    const Case cases[] = {{"", 0, false},
                          {"/etc/sorbel/replace_ios.conf", 1, false},
                          {"replace_ios.conf", 2, false},
                          {"/home/plc/my.conf", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SetUp();
        ServiceConfig cfg = fullConfig();
        setConfigValue(cfg, "replace_ios", c.stored);
        fake->reply("get_config", Value(cfg));
        open();
        EXPECT_EQ(find<QComboBox>("opt_replace_ios")->currentIndex(), c.choice);
        EXPECT_EQ(text("txt_replace_ios")->text(), c.stored);
        EXPECT_EQ(text("txt_replace_ios")->isEnabled(), c.pathEnabled);
        // Choosing the menu entry to match the stored value is not an edit.
        EXPECT_FALSE(dlg->_changesdone());
        TearDown();
    }

    // Choosing the fourth choice from the third keeps "replace_ios.conf" and
    // opens the path for typing.
    SetUp();
    ServiceConfig cfg = fullConfig();
    setConfigValue(cfg, "replace_ios", "replace_ios.conf");
    fake->reply("get_config", Value(cfg));
    open();
    auto* menu = find<QComboBox>("opt_replace_ios");
    menu->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice. The test
    // emits it so that the dialog's handler runs.
    Q_EMIT menu->activated(3);
    EXPECT_EQ(text("txt_replace_ios")->text(), "replace_ios.conf");
    EXPECT_TRUE(text("txt_replace_ios")->isEnabled());
    retype("txt_replace_ios", "/opt/own.conf");
    menu->setCurrentIndex(1);
    Q_EMIT menu->activated(1);
    // Choice 1 overwrites the typed "/opt/own.conf" with its fixed path and locks the field again.
    EXPECT_EQ(text("txt_replace_ios")->text(), "/etc/sorbel/replace_ios.conf");
    EXPECT_FALSE(text("txt_replace_ios")->isEnabled());
    save();
    EXPECT_EQ(member(sentConfig(), "replace_ios"), Value("/etc/sorbel/replace_ios.conf"));
}

TEST_F(VarkoOptionTest, SwitchingTheXmlRpcServerOffAsksOnce) {
    open();
    QCheckBox* xml = box("ckb_xmlrpc");
    Prompt::queueButton(Prompt::Button::No);
    // Switching off asks a question. No leaves the box ticked.
    press(xml);
    EXPECT_TRUE(xml->isChecked());
    Prompt::queueButton(Prompt::Button::Yes);
    press(xml);
    EXPECT_FALSE(xml->isChecked());
    press(xml);
    // Ticking on and then off again after the Yes raises no further question: the count stays at
    // two and the box ends unticked.
    press(xml);
    EXPECT_FALSE(xml->isChecked());
    EXPECT_EQ(Prompt::shown().size(), 2u);
}

TEST_F(VarkoOptionTest, TheProgramMenuDescribesOnlyAnUnlistedName) {
    ServiceConfig c = fullConfig();
    setConfigValue(c, "plcprogram", "gone.py");
    fake->reply("get_config", Value(c));
    open();
    auto* menu = find<ProgramMenu>("opt_plcprogram");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->text(QAccessible::Description).contains("gone.py"));
    menu->setCurrentIndex(0);  // the operator picks a listed program
    // Once a listed program is picked, the description no longer names the unlisted one.
    EXPECT_FALSE(iface->text(QAccessible::Description).contains("gone.py"));
    // Index 0 is Beta.py because of the character order shown in the first test.
    EXPECT_EQ(menu->program(), "Beta.py");

    // A listed name needs no description.
    TearDown();
    SetUp();
    // The default stored name program.py is in the list, so no description should carry it.
    open();
    iface = QAccessible::queryAccessibleInterface(find<ProgramMenu>("opt_plcprogram"));
    EXPECT_FALSE(iface->text(QAccessible::Description).contains("program.py"));
}

TEST_F(VarkoOptionTest, TheServerSwitchAsksOnceForEachChangeHoweverItIsMade) {
    open();
    QCheckBox* xml = box("ckb_xmlrpc");
    // A screen reader's toggle asks as a click does; "no" ticks it again
    // without asking a second time.
    Prompt::queueButton(Prompt::Button::No);
    // The toggle goes through the accessibility interface rather than a mouse event, and it must
    // ask the same question.
    accessibleToggle(xml);
    EXPECT_TRUE(xml->isChecked());
    // Exactly one question, although the No answer ticks the box again.
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::YesNo);
    EXPECT_TRUE(Prompt::shown()[0].text.startsWith("Are you sure you want to deactivate"));

    // One mouse click, one question.
    Prompt::queueButton(Prompt::Button::Yes);
    QTest::mouseClick(xml, Qt::LeftButton);
    settle();
    EXPECT_FALSE(xml->isChecked());
    EXPECT_EQ(Prompt::shown().size(), 2u);
    // No queued answer is left, so the mouse click asked exactly one question, which took the Yes.
    EXPECT_EQ(Prompt::pendingAnswers(), 0u);
}

TEST_F(VarkoOptionTest, APythonVersionChosenByAScreenReaderIsSaved) {
    open();
    accessibleToggle(find<QRadioButton>("rbn_python2"));
    EXPECT_TRUE(find<QRadioButton>("rbn_python2")->isChecked());
    // A toggle made through accessibility counts as an edit, and it changes pythonversion from 3
    // to 2 when saved.
    EXPECT_TRUE(dlg->_changesdone());
    save();
    EXPECT_EQ(member(sentConfig(), "pythonversion"), Value(2));
}

TEST_F(VarkoOptionTest, TheRestartDelayStepsFromFiveToSixty) {
    open();
    auto* delay = qobject_cast<QAbstractSpinBox*>(find<QWidget>("txt_autoreloaddelay"));
    ASSERT_NE(delay, nullptr);
    struct Case {
        const char* start;
        int key;
        const char* after;
    };
    // The steps stay within 5 to 60. A value below the range steps up to 5 (0 up gives 5), a value
    // above it steps down to 60 (99 down gives 60), and moving further out leaves it unchanged.
    // Text that is not a number, such as "7a" or "", is not stepped.
    const Case cases[] = {
        {"5", Qt::Key_Up, "6"},     {"5", Qt::Key_Down, "5"},   {"60", Qt::Key_Up, "60"},
        {"59", Qt::Key_Up, "60"},   {"99", Qt::Key_Down, "60"}, {"99", Qt::Key_Up, "99"},
        {"0", Qt::Key_Up, "5"},     {"0", Qt::Key_Down, "0"},   {"7a", Qt::Key_Up, "7a"},
        {"", Qt::Key_Down, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << (c.key == Qt::Key_Up ? " up" : " down"));
        // Every case sets its starting text first, so the cases do not depend on each other.
        delay->setProperty("text", c.start);
        QTest::keyClick(delay, Qt::Key(c.key));
        EXPECT_EQ(delay->text(), c.after);
    }

    // The arrows step as the keys do.
    delay->setProperty("text", "10");
    QStyleOptionSpinBox opt;
    opt.initFrom(delay);
    opt.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    // The arrow rectangles come from the widget's own style, so the clicks land on the arrows
    // whatever style is active.
    const QRect up = delay->style()->subControlRect(QStyle::CC_SpinBox, &opt,
                                                    QStyle::SC_SpinBoxUp, delay);
    const QRect down = delay->style()->subControlRect(QStyle::CC_SpinBox, &opt,
                                                      QStyle::SC_SpinBoxDown, delay);
    QTest::mouseClick(delay, Qt::LeftButton, {}, up.center());
    EXPECT_EQ(delay->text(), "11");
    QTest::mouseClick(delay, Qt::LeftButton, {}, down.center());
    QTest::mouseClick(delay, Qt::LeftButton, {}, down.center());
    // 10 up gives 11, then two steps down give 9.
    EXPECT_EQ(delay->text(), "9");

    // A stepped value is saved like a typed one.
    save();
    // The stepped text is sent as the integer 9.
    EXPECT_EQ(member(sentConfig(), "autoreloaddelay"), Value(9));
}

TEST_F(VarkoOptionTest, TheServiceStatesAreTruthValues) {
    struct Case {
        Value slave;
        Value mqtt;
        const char* slaveText;
        const char* mqttText;  // nullptr: no MQTT rows
    };
    // Both states accept booleans and integers, and any nonzero integer such as 5 means running.
    // For the MQTT state, text "1" or nil only removes the MQTT rows. The same values for the
    // slave state fail the open, as in the failure test above.
    const Case cases[] = {
        {true, false, "running", "stopped"},
        {1, 0, "running", "stopped"},
        {0, 5, "stopped", "running"},
        {false, "1", "stopped", nullptr},
        {false, Value(), "stopped", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slave.describe() << ", " << c.mqtt.describe());
        SetUp();
        fake->reply("plcslaverunning", c.slave);
        fake->reply("mqttrunning", c.mqtt);
        open();
        ASSERT_TRUE(dlg->configLoaded());
        EXPECT_EQ(find<QLabel>("lbl_slavestate")->text(), c.slaveText);
        EXPECT_EQ(dlg->hasMqttRows(), c.mqttText != nullptr);
        if (c.mqttText) EXPECT_EQ(find<QLabel>("lbl_mqttstate")->text(), c.mqttText);
        TearDown();
    }
}

TEST_F(VarkoOptionTest, AccessListEditorsOpenWithTheirRangeLegendAndRights) {
    ServiceConfig c = fullConfig();
    // The higher address is listed first, so writing the list out changes its order.
    setConfigValue(c, "xmlrpcacl", "10.0.0.2,3 10.0.0.1,4");  // not in written-out order
    fake->reply("get_config", Value(c));
    open();
    EXPECT_FALSE(dlg->_changesdone());

    AclManager::Legend xmlLegend;
    bool xmlReadonly = true;
    // Queued before the click, the step runs inside the editor's modal event loop. The click
    // returns once _checkclose ends the editor.
    whenModal([&] {
        AclManager* ed = dlg->xmlrpcAclDialog();
        xmlLegend = ed->acltext();
        xmlReadonly = ed->readonly();
        EXPECT_EQ(ed->model().maxlevel(), 4);
        ed->_checkclose();
    });
    click("btn_xmlrpcacl");
    // Five legend rows cover levels 0 to 4, matching the editor's maximum level of 4.
    ASSERT_EQ(xmlLegend.size(), 5u);
    EXPECT_EQ(xmlLegend[0], std::make_pair(0, QString("Start/Stop PLC program and read logs")));
    EXPECT_EQ(xmlLegend[4], std::make_pair(4, QString("+ set properties")));
    EXPECT_FALSE(xmlReadonly);
    // Closed unsaved: the list comes back written out, so it now differs.
    EXPECT_EQ(dlg->xmlrpcAcl(), "10.0.0.1,4 10.0.0.2,3");
    // After the editor closes, the dialog keeps no pointer to it.
    EXPECT_EQ(dlg->xmlrpcAclDialog(), nullptr);
    EXPECT_TRUE(dlg->_changesdone());

    AclManager::Legend slaveLegend;
    whenModal([&] {
        AclManager* ed = dlg->slaveAclDialog();
        slaveLegend = ed->acltext();
        EXPECT_EQ(ed->model().maxlevel(), 1);
        ed->_checkclose();
    });
    click("btn_slaveacl");
    // The slave editor has only levels 0 and 1.
    EXPECT_EQ(slaveLegend, (AclManager::Legend{{0, "read only"}, {1, "read and write"}}));
}

TEST_F(VarkoOptionTest, SubDialogsOpenReadOnlyBelowLevelFour) {
    fake->reply("xmlmodus", 2);
    open();
    bool aclReadonly = false, mqttReadonly = false;
    // Each step is queued just before its own click, so it runs inside that sub-dialog's modal
    // loop.
    whenModal([&] {
        aclReadonly = dlg->slaveAclDialog()->readonly();
        dlg->slaveAclDialog()->_checkclose();
    });
    click("btn_slaveacl");
    whenModal([&] {
        mqttReadonly = dlg->mqttDialog()->readonly();
        dlg->mqttDialog()->_checkclose();
    });
    click("btn_mqttsettings");
    EXPECT_TRUE(aclReadonly);
    EXPECT_TRUE(mqttReadonly);
}

TEST_F(VarkoOptionTest, AStoredListTheEditorRefusesIsReportedAndKept) {
    ServiceConfig c = fullConfig();
    // Level 7 is above the slave editor's maximum of 1, so the editor refuses the stored list.
    setConfigValue(c, "plcslaveacl", "10.0.0.1,7");
    fake->reply("get_config", Value(c));
    open();
    click("btn_slaveacl");
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
    // The refused text stays as stored, and no editor remains open.
    EXPECT_EQ(dlg->slaveAcl(), "10.0.0.1,7");
    EXPECT_EQ(dlg->slaveAclDialog(), nullptr);
    EXPECT_FALSE(dlg->_changesdone());
}

TEST_F(VarkoOptionTest, ClosingTheDialogUnderAnOpenSubDialogEndsBoth) {
    open();
    // QPointer becomes null when the MQTT dialog is deleted, which the check after the click
    // depends on.
    QPointer<MqttManager> sub;
    whenModal([&] {
        sub = dlg->mqttDialog();
        // What the main window's close-all does: every open sub-dialog, then
        // the dialog itself.
        for (QDialog* child : dlg->findChildren<QDialog*>())
            if (child->isVisible()) child->done(QDialog::Rejected);
        dlg->done(QDialog::Rejected);
    });
    click("btn_mqttsettings");
    EXPECT_TRUE(sub.isNull());
    EXPECT_FALSE(dlg->isVisible());
    // Closing the sub-dialog unsaved leaves the stored MQTT password in the dialog's MQTT values.
    EXPECT_EQ(dlg->mqttSettings().at("mqttpassword"), QVariant("s3cret"));
}

}  // namespace
}  // namespace gantrel::test
