// The options dialog of current services against the in-process fake.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "options/aclmanager.h"
#include "options/mqttmanager.h"
#include "options/optionwidgets.h"
#include "options/varkooption.h"
#include "support/fakeservice.h"
#include "support/widgets.h"
#include "ui/prompt.h"

namespace gantrel::test {
namespace {

// The reply that SetUp scripts for get_config: every key the options dialog reads, with MQTT off,
// the XML-RPC server on, and "program.py" chosen, which is one of the names in the stubbed file
// list.
ServiceConfig fullConfig() {
    return {
        {"autostart", 1},
        {"autoreload", 1},
        {"autoreloaddelay", 5},
        {"zeroonexit", 0},
        {"zeroonerror", 0},
        {"replace_ios", ""},
        {"plcprogram", "program.py"},
        {"plcarguments", ""},
        {"pythonversion", 3},
        {"plcworkdir_set_uid", 0},
        {"plcslave", 0},
        {"plcslaveacl", "127.0.0.1,1"},
        {"mqtt", 0},
        {"xmlrpc", 1},
        {"xmlrpcacl", "127.0.0.1,4"},
        {"mqttbasetopic", "varko01"},
        {"mqttclient_id", ""},
        {"mqttbroker_address", "127.0.0.1"},
        {"mqttpassword", "s3cret"},
        {"mqttport", 1883},
        {"mqttsend_on_event", 0},
        {"mqttsendinterval", 30},
        {"mqtttls_set", 0},
        {"mqttusername", ""},
        {"mqttwrite_outputs", 0},
        {"plcworkdir", "/var/lib/sorbel/program"},
    };
}

// Runs `step` once the nested event loop of a modal dialog is running.
void whenModal(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

// SetUp scripts replies for the five calls the dialog makes while opening and records every
// set_config parameter list in sent, answering with setConfigReply. Tests that loop over cases
// call SetUp and TearDown themselves to get a fresh fake, prompt record and dialog for each case.
class VarkoOptionTest : public testing::Test {
protected:
    void SetUp() override {
        Prompt::clearShown();
        sent.clear();
        setConfigReply = true;
        fake = std::make_shared<FakeService>();
        fake->reply("get_config", Value(fullConfig()));
        fake->reply("xmlmodus", 4);
        fake->reply("get_filelist", Value(ValueList{"zeta.py", "alpha.py", ".placeholder",
                                                    "program.py", "Beta.py"}));
        fake->reply("plcslaverunning", true);
        fake->reply("mqttrunning", false);
        // Captures this, so the handler reads setConfigReply at call time; a case may change the
        // reply after SetUp and before the save.
        fake->handle("set_config", [this](const ValueList& p) {
            sent.push_back(p);
            return setConfigReply;
        });
    }
    // The dialog is destroyed before the prompt record is cleared, so a prompt raised while it is
    // torn down is cleared too.
    void TearDown() override {
        dlg.reset();
        Prompt::clearShown();
    }

    VarkoOption& open() {
        parent = std::make_unique<QWidget>();
        dlg.reset(new VarkoOption(parent.get(), fake));
        // Shown only when the configuration loaded; after a failed load the dialog stays hidden
        // and the test inspects it as it is.
        if (dlg->configLoaded()) dlg->show();
        return *dlg;
    }
    template <class W>
    W* find(const char* name) const {
        return namedChild<W>(dlg.get(), name);
    }
    QCheckBox* box(const char* name) const { return find<QCheckBox>(name); }
    QLineEdit* text(const char* name) const { return find<QLineEdit>(name); }
    void click(const char* name) const { find<QPushButton>(name)->click(); }
    void retype(const char* name, const QString& value) const { text(name)->setText(value); }
    // The configuration of the only set_config call.
    const ValueStruct& sentConfig() const {
        // Records a failure unless exactly one set_config call was made, then returns that call's
        // first parameter; the second parameter is checked separately in the defaults test.
        EXPECT_EQ(sent.size(), 1u);
        return sent.at(0).at(0).asStruct();
    }
    // A missing key records a failure but still returns a reference to a static empty Value, so
    // the caller's comparison runs and fails instead of dereferencing null.
    static const Value& member(const ValueStruct& c, const char* key) {
        const Value* v = configValue(c, key);
        EXPECT_NE(v, nullptr) << key;
        static const Value none;
        return v ? *v : none;
    }
    // Saves through the OK/cancel question.
    void save() {
        // Save first asks an OK/Cancel question; queueing Ok beforehand answers it, because queued
        // buttons are taken in the order the prompts appear.
        Prompt::queueButton(Prompt::Button::Ok);
        click("btn_save");
    }

public:
    // Public because the case lambdas reach these through a VarkoOptionTest reference, which
    // protected access from the derived test class would not allow.
    std::shared_ptr<FakeService> fake;
    Value setConfigReply = true;

protected:
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<VarkoOption> dlg;
    std::vector<ValueList> sent;
};

// Opening makes exactly these five calls in this order and nothing else, set_config included.
TEST_F(VarkoOptionTest, OpensWithItsCallsInOrderAndShowsTheStoredValues) {
    open();
    EXPECT_EQ(fake->methodsCalled(), (std::vector<std::string>{"get_config", "xmlmodus",
                                                               "get_filelist", "plcslaverunning",
                                                               "mqttrunning"}));
    EXPECT_EQ(dlg->windowTitle(), "Varko Python PLC Options");
    EXPECT_TRUE(dlg->configLoaded());
    EXPECT_TRUE(box("ckb_autostart")->isChecked());
    EXPECT_FALSE(box("ckb_zeroonexit")->isChecked());
    EXPECT_EQ(text("txt_autoreloaddelay")->text(), "5");
    EXPECT_TRUE(find<QRadioButton>("rbn_python3")->isChecked());
    EXPECT_EQ(find<QLabel>("lbl_slavestate")->text(), "running");
    EXPECT_EQ(find<QLabel>("lbl_mqttstate")->text(), "stopped");

    // Character order (capitals first), without ".placeholder".
    auto* menu = find<ProgramMenu>("opt_plcprogram");
    // The file list arrives unsorted; the menu sorts by character code, so "Beta.py" comes before
    // "alpha.py", and ".placeholder" is left out.
    QStringList entries;
    for (int i = 0; i < menu->count(); ++i) entries << menu->itemText(i);
    EXPECT_EQ(entries, QStringList({"Beta.py", "alpha.py", "program.py", "zeta.py"}));
    EXPECT_EQ(menu->program(), "program.py");
    EXPECT_FALSE(dlg->_changesdone());
}

// A stored program missing from the file list yields a menu whose only item is "none", with no
// item selected and the stored name shown as placeholder text; this counts as no change, and a
// later save sends "gone.py" unchanged.
TEST_F(VarkoOptionTest, ProgramMenuKeepsAnUnlistedNameAndSaysNoneWhenEmpty) {
    ServiceConfig c = fullConfig();
    setConfigValue(c, "plcprogram", "gone.py");
    fake->reply("get_config", Value(c));
    fake->reply("get_filelist", Value(ValueList{".placeholder"}));
    open();
    auto* menu = find<ProgramMenu>("opt_plcprogram");
    ASSERT_EQ(menu->count(), 1);
    EXPECT_EQ(menu->itemText(0), "none");
    EXPECT_EQ(menu->currentIndex(), -1);
    EXPECT_EQ(menu->placeholderText(), "gone.py");
    EXPECT_FALSE(dlg->_changesdone());

    // Saved unchanged beside another edit.
    box("ckb_autostart")->click();
    save();
    EXPECT_EQ(member(sentConfig(), "plcprogram"), Value("gone.py"));
    EXPECT_EQ(member(sentConfig(), "autostart"), Value(0));
}

// Each case breaks one opening call with a fault, a transport failure, or a reply of the wrong
// type (an int where a mapping or bool is expected, text where an int is expected, numbers where
// names are expected). Every case must end with one error box that does not contain the stored
// password, no buttons, no window, and no set_config.
TEST_F(VarkoOptionTest, AFailureWhileOpeningShowsOneBoxAndNoWindow) {
    struct Case {
        const char* method;
        std::function<void(FakeService&)> script;
    };
    const Case cases[] = {
        {"get_config fault", [](FakeService& f) { f.fault("get_config", 3, "denied"); }},
        {"get_config not a mapping", [](FakeService& f) { f.reply("get_config", 5); }},
        {"xmlmodus time-out", [](FakeService& f) { f.failTransport("xmlmodus"); }},
        {"xmlmodus text", [](FakeService& f) { f.reply("xmlmodus", "4"); }},
        {"get_filelist of numbers",
         [](FakeService& f) { f.reply("get_filelist", Value(ValueList{1, 2})); }},
        {"plcslaverunning integer", [](FakeService& f) { f.reply("plcslaverunning", 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        SetUp();
        c.script(*fake);
        open();
        EXPECT_FALSE(dlg->configLoaded());
        EXPECT_FALSE(dlg->restartRequested());
        EXPECT_EQ(dlg->findChildren<QPushButton*>().size(), 0);
        ASSERT_EQ(Prompt::shown().size(), 1u);
        EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
        EXPECT_FALSE(Prompt::shown()[0].text.contains("s3cret"));
        // exec() does not show an empty window; it returns at once.
        EXPECT_EQ(dlg->exec(), QDialog::Rejected);
        // exec() on a dialog that did not load returns Rejected at once, so this line is reached
        // without any scripted step.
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
    for (int level : {-1, 3, 4, 9}) {
        SCOPED_TRACE(level);
        SetUp();
        fake->reply("xmlmodus", level);
        open();
        // Levels 4 and above may edit, lower ones may not; the dialog reports the level capped at
        // 4, so 9 reads as 4 while -1 and 3 are kept.
        const bool edit = level >= 4;
        EXPECT_EQ(dlg->xmlmodus(), std::min(level, 4));
        for (const char* name : editing) EXPECT_EQ(find<QWidget>(name)->isEnabled(), edit) << name;
        for (const char* name : always) EXPECT_TRUE(find<QWidget>(name)->isEnabled()) << name;
        TearDown();
    }
}

TEST_F(VarkoOptionTest, ReadOnlyLevelStillAsksBeforeDroppingTypedFields) {
    fake->reply("xmlmodus", 3);
    open();
    // Arguments stay editable below level 4, and typing in them counts as a change, so Close still
    // asks before dropping it.
    retype("txt_plcarguments", "-v");
    Prompt::queueButton(Prompt::Button::No);
    click("btn_close");
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].defaultButton, Prompt::Button::No);
    Prompt::queueButton(Prompt::Button::Yes);
    click("btn_close");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(fake->count("set_config"), 0);
}

// A configuration holding only an unknown key and the work directory, with mqttrunning failing in
// transport, opens without the MQTT rows or their button. Missing keys read as defaults, for
// instance autostart ticked, and do not count as a change. A save then sends 27 keys: the two
// stored ones kept, the edited delay, and every other key at its default, MQTT keys included.
TEST_F(VarkoOptionTest, MissingKeysReadAsDefaultsAndAreAllWrittenOnSave) {
    fake->reply("get_config", Value(ValueStruct{{"custom", "kept"}, {"plcworkdir", "/w"}}));
    fake->failTransport("mqttrunning");
    open();
    EXPECT_FALSE(dlg->hasMqttRows());
    EXPECT_EQ(dlg->findChild<QPushButton*>("btn_mqttsettings"), nullptr);
    EXPECT_TRUE(box("ckb_autostart")->isChecked());
    EXPECT_TRUE(box("ckb_autoreload")->isChecked());
    EXPECT_FALSE(box("ckb_plcworkdir_set_uid")->isChecked());
    EXPECT_FALSE(dlg->_changesdone());

    retype("txt_autoreloaddelay", "7");
    save();
    const ValueStruct& c = sentConfig();
    // The second set_config parameter is true on this save.
    EXPECT_EQ(sent[0].at(1), Value(true));
    const std::pair<const char*, Value> expected[] = {
        {"custom", "kept"},           {"plcworkdir", "/w"},
        {"autostart", 1},             {"autoreload", 1},
        {"autoreloaddelay", 7},       {"zeroonexit", 0},
        {"zeroonerror", 0},           {"replace_ios", ""},
        {"plcprogram", "none.py"},    {"plcarguments", ""},
        {"pythonversion", 3},         {"plcworkdir_set_uid", 0},
        {"plcslave", 0},              {"plcslaveacl", ""},
        {"mqtt", 0},                  {"mqttbasetopic", "varko01"},
        {"mqttclient_id", ""},        {"mqttbroker_address", "127.0.0.1"},
        {"mqttpassword", ""},         {"mqttport", 1883},
        {"mqttsend_on_event", 0},     {"mqttsendinterval", 30},
        {"mqtttls_set", 0},           {"mqttusername", ""},
        {"mqttwrite_outputs", 0},     {"xmlrpc", 0},
        {"xmlrpcacl", ""}};
    EXPECT_EQ(c.size(), std::size(expected));
    for (const auto& [key, value] : expected) EXPECT_EQ(member(c, key), value) << key;
    // A successful save asks for a restart, closes the dialog, and shows "Settings saved" after
    // the OK/Cancel question.
    EXPECT_TRUE(dlg->restartRequested());
    EXPECT_FALSE(dlg->isVisible());
    ASSERT_EQ(Prompt::shown().size(), 2u);
    EXPECT_EQ(Prompt::shown()[1].text, "Settings saved");
}

// Digit strings read as their numbers: "1" ticks autostart, "2" selects Python 2, and none of them
// counts as a change.
TEST_F(VarkoOptionTest, DigitTextsAndNumbersCompareAsNumbers) {
    ServiceConfig c = fullConfig();
    setConfigValue(c, "autostart", "1");
    setConfigValue(c, "autoreloaddelay", "10");
    setConfigValue(c, "mqttport", "1883");
    setConfigValue(c, "pythonversion", "2");
    fake->reply("get_config", Value(c));
    open();
    EXPECT_TRUE(box("ckb_autostart")->isChecked());
    EXPECT_TRUE(find<QRadioButton>("rbn_python2")->isChecked());
    EXPECT_FALSE(dlg->_changesdone());

    // The MQTT dialog saves the port as the number 1883: no change.
    whenModal([this] { dlg->mqttDialog()->_save(); });
    // The step posted by whenModal runs inside the MQTT dialog's exec() and saves unchanged
    // fields; the port comes back as the int 1883, which equals the stored text "1883", so there
    // is still no change.
    click("btn_mqttsettings");
    EXPECT_EQ(dlg->mqttSettings().at("mqttport"), QVariant(1883));
    EXPECT_FALSE(dlg->_changesdone());
}

TEST_F(VarkoOptionTest, RestartDelayIsCheckedBeforeAnythingIsSent) {
    struct Case {
        const char* typed;
        std::optional<int> sent;
    };
    // Refused: empty, letters, a negative number, a leading space, a non-ASCII digit, and
    // 2147483648, one above the int maximum. Accepted and sent as int: 0, 99, "007" as 7, and
    // 2147483647.
    const Case cases[] = {{"", {}},    {"7a", {}},    {"-5", {}},   {" 7", {}},
                          {"٣", {}},   {"2147483648", {}}, {"0", 0}, {"99", 99},
                          {"007", 7},  {"2147483647", 2147483647}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SetUp();
        open();
        retype("txt_autoreloaddelay", c.typed);
        save();
        if (c.sent) {
            EXPECT_EQ(member(sentConfig(), "autoreloaddelay"), Value(*c.sent));
        } else {
            // The only prompt is the error, not the OK/Cancel question, so the delay is checked
            // before anything is asked or sent.
            EXPECT_EQ(fake->count("set_config"), 0);
            ASSERT_FALSE(Prompt::shown().empty());
            EXPECT_EQ(Prompt::shown()[0].text, "The value of 'restart delay' ist not valid.");
            EXPECT_TRUE(dlg->isVisible());
        }
        TearDown();
    }
}

// An invalid MQTT port stored in the configuration blocks a save even though the field was never
// touched; the error comes before the save question.
TEST_F(VarkoOptionTest, MqttNumbersAreCheckedBeforeAnythingIsSent) {
    ServiceConfig c = fullConfig();
    setConfigValue(c, "mqttport", "18x3");
    fake->reply("get_config", Value(c));
    open();
    box("ckb_autostart")->click();
    save();
    EXPECT_EQ(fake->count("set_config"), 0);
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].text, "The value of 'Broker port' ist not valid.");
}

TEST_F(VarkoOptionTest, MqttEditsOfKeysTheServiceLacksAreSent) {
    // Keeps only keys that do not start with "mqtt" (rfind at position 0), so the service reports
    // no MQTT settings at all.
    ServiceConfig c;
    for (const auto& [k, v] : fullConfig())
        if (k.rfind("mqtt", 0) != 0) c.emplace_back(k, v);
    fake->reply("get_config", Value(c));
    open();
    whenModal([this] {
        MqttManager* m = dlg->mqttDialog();
        namedChild<QLineEdit>(m, "txt_mqttport")->setText("8883");
        namedChild<QLineEdit>(m, "txt_mqttpassword")->setText("pw");
        namedChild<QCheckBox>(m, "ckb_mqtttls_set")->setChecked(true);
        m->_save();
    });
    click("btn_mqttsettings");
    // Once the MQTT dialog closes, the options dialog no longer holds it, but its edits are kept
    // as a change; the save sends them alongside the default send interval of 30.
    EXPECT_EQ(dlg->mqttDialog(), nullptr);
    EXPECT_TRUE(dlg->_changesdone());
    save();
    const ValueStruct& s = sentConfig();
    EXPECT_EQ(member(s, "mqttport"), Value(8883));
    EXPECT_EQ(member(s, "mqtttls_set"), Value(1));
    EXPECT_EQ(member(s, "mqttpassword"), Value("pw"));
    EXPECT_EQ(member(s, "mqttsendinterval"), Value(30));
}

TEST_F(VarkoOptionTest, ReplaceIoMenuAndPath) {
    struct Case {
        const char* stored;
        int choice;
        bool pathEnabled;
    };
    // Empty text selects the first menu entry, the fixed system path the second, the bare file
    // name the third, and any other path the fourth; only that fourth choice lets the path be
    // typed.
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
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the signal
    // is emitted by hand to run the dialog's handler.
    emit menu->activated(3);
    EXPECT_EQ(text("txt_replace_ios")->text(), "replace_ios.conf");
    EXPECT_TRUE(text("txt_replace_ios")->isEnabled());
    retype("txt_replace_ios", "/opt/own.conf");
    // Going back to the second entry replaces the typed path with the fixed one and locks the
    // field; that fixed path is what gets sent.
    menu->setCurrentIndex(1);
    emit menu->activated(1);
    EXPECT_EQ(text("txt_replace_ios")->text(), "/etc/sorbel/replace_ios.conf");
    EXPECT_FALSE(text("txt_replace_ios")->isEnabled());
    save();
    EXPECT_EQ(member(sentConfig(), "replace_ios"), Value("/etc/sorbel/replace_ios.conf"));
}

// Turning the XML-RPC server off asks once: No keeps it on, Yes turns it off, and turning it on
// and off again asks nothing more, leaving two prompts in total.
TEST_F(VarkoOptionTest, SwitchingTheXmlRpcServerOffAsksOnce) {
    open();
    QCheckBox* xml = box("ckb_xmlrpc");
    Prompt::queueButton(Prompt::Button::No);
    xml->click();
    EXPECT_TRUE(xml->isChecked());
    Prompt::queueButton(Prompt::Button::Yes);
    xml->click();
    EXPECT_FALSE(xml->isChecked());
    xml->click();
    xml->click();
    EXPECT_FALSE(xml->isChecked());
    EXPECT_EQ(Prompt::shown().size(), 2u);
}

// Save with no changes only informs, then closes without requesting a restart or calling
// set_config.
TEST_F(VarkoOptionTest, NothingChangedInformsAndCloses) {
    open();
    click("btn_save");
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].text, "You have not made any changes to save.");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->restartRequested());
    EXPECT_EQ(fake->count("set_config"), 0);
}

TEST_F(VarkoOptionTest, CancelledRefusedAndUnknownSavesKeepTheEditsUnsaved) {
    struct Case {
        const char* name;
        std::function<void(VarkoOptionTest&)> script;
        const char* box;  // nullptr: no box after the question
    };
    // "cancelled" answers the save question with Cancel, so set_config is never called and only
    // one prompt appears. The other cases answer OK and then hit a false reply, an int 1 that is
    // not taken as success, a fault, or a transport failure; each raises an error box whose text
    // starts as given and does not contain the password.
    const Case cases[] = {
        {"cancelled", [](VarkoOptionTest& t) { t.fake->reply("set_config", true); }, nullptr},
        {"refused", [](VarkoOptionTest& t) { t.setConfigReply = false; },
         "The settings could not be saved. This can happen if values are wrong!"},
        {"integer 1", [](VarkoOptionTest& t) { t.setConfigReply = 1; },
         "The settings may not have been saved:"},
        {"fault", [](VarkoOptionTest& t) { t.fake->fault("set_config", 2, "busy"); },
         "The settings may not have been saved:"},
        {"time-out", [](VarkoOptionTest& t) { t.fake->failTransport("set_config"); },
         "The settings may not have been saved:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.script(*this);
        open();
        box("ckb_autostart")->click();
        Prompt::queueButton(c.box ? Prompt::Button::Ok : Prompt::Button::Cancel);
        click("btn_save");
        EXPECT_FALSE(dlg->restartRequested());
        EXPECT_TRUE(dlg->isVisible());
        ASSERT_EQ(Prompt::shown().size(), c.box ? 2u : 1u);
        if (c.box) {
            EXPECT_EQ(Prompt::shown()[1].kind, Prompt::Kind::Error);
            EXPECT_TRUE(Prompt::shown()[1].text.startsWith(c.box)) << Prompt::shown()[1].text.toStdString();
            EXPECT_FALSE(Prompt::shown()[1].text.contains("s3cret"));
        }
        // The stored configuration is untouched, so "Close" still asks.
        EXPECT_EQ(member(*dlg->dc(), "autostart"), Value(1));
        // A failed or cancelled save leaves the stored configuration at autostart 1, so the edit
        // still counts as unsaved and Close asks, with No keeping the dialog open.
        EXPECT_TRUE(dlg->_changesdone());
        Prompt::queueButton(Prompt::Button::No);
        click("btn_close");
        EXPECT_TRUE(dlg->isVisible());
        TearDown();
    }
}

TEST_F(VarkoOptionTest, AccessListEditorsOpenWithTheirRangeLegendAndRights) {
    ServiceConfig c = fullConfig();
    // The stored list is out of order so the test can check that the editor writes it out sorted
    // by address.
    setConfigValue(c, "xmlrpcacl", "10.0.0.2,3 10.0.0.1,4");  // not in written-out order
    fake->reply("get_config", Value(c));
    open();
    EXPECT_FALSE(dlg->_changesdone());

    AclManager::Legend xmlLegend;
    bool xmlReadonly = true;
    // Captured by reference and run inside the editor's exec(); the XML-RPC editor offers levels 0
    // to 4, with five legend lines, and at level 4 it is editable.
    whenModal([&] {
        AclManager* ed = dlg->xmlrpcAclDialog();
        xmlLegend = ed->acltext();
        xmlReadonly = ed->readonly();
        EXPECT_EQ(ed->model().maxlevel(), 4);
        ed->_checkclose();
    });
    click("btn_xmlrpcacl");
    ASSERT_EQ(xmlLegend.size(), 5u);
    EXPECT_EQ(xmlLegend[0], std::make_pair(0, QString("Start/Stop PLC program and read logs")));
    EXPECT_EQ(xmlLegend[4], std::make_pair(4, QString("+ set properties")));
    EXPECT_FALSE(xmlReadonly);
    // Closed unsaved: the list comes back written out, so it now differs.
    EXPECT_EQ(dlg->xmlrpcAcl(), "10.0.0.1,4 10.0.0.2,3");
    // Closing the editor without saving still returns its written-out list, which now differs from
    // the stored text, so the options dialog reports a change.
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
    // The slave editor allows only levels 0 and 1.
    EXPECT_EQ(slaveLegend, (AclManager::Legend{{0, "read only"}, {1, "read and write"}}));
}

// At level 2 both the access-list editor and the MQTT dialog open read-only.
TEST_F(VarkoOptionTest, SubDialogsOpenReadOnlyBelowLevelFour) {
    fake->reply("xmlmodus", 2);
    open();
    bool aclReadonly = false, mqttReadonly = false;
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
    setConfigValue(c, "plcslaveacl", "10.0.0.1,7");
    fake->reply("get_config", Value(c));
    open();
    // A stored level of 7 is above the slave editor's maximum of 1, so the editor is refused with
    // one error box. No modal loop runs, the stored text is kept unchanged, and no change is
    // reported.
    click("btn_slaveacl");
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
    EXPECT_EQ(dlg->slaveAcl(), "10.0.0.1,7");
    EXPECT_EQ(dlg->slaveAclDialog(), nullptr);
    EXPECT_FALSE(dlg->_changesdone());
}

TEST_F(VarkoOptionTest, ClosingTheDialogUnderAnOpenSubDialogEndsBoth) {
    open();
    QPointer<MqttManager> sub;
    // Inside the MQTT dialog's loop every visible child dialog is ended first, then the options
    // dialog; the QPointer becomes null once the MQTT dialog is deleted, and the stored MQTT
    // password is unchanged.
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
    EXPECT_EQ(dlg->mqttSettings().at("mqttpassword"), QVariant("s3cret"));
}

TEST_F(VarkoOptionTest, LongTextsAreTakenWhole) {
    open();
    const QString longText(40000, u'a');
    retype("txt_plcarguments", longText);
    retype("txt_replace_ios", longText);
    EXPECT_EQ(text("txt_plcarguments")->text().size(), 40000);
    save();
    // A 40000-character argument string is kept whole in the field and sent whole in set_config.
    EXPECT_EQ(member(sentConfig(), "plcarguments").asString().size(), 40000u);
}

}  // namespace
}  // namespace gantrel::test
