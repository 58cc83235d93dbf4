// Saving in the options dialog of current services, against the in-process
// fake: what is checked, asked and sent, and how the answer is taken.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <optional>

#include "options/mqttmanager.h"
#include "options/varkooption.h"
#include "statechange.h"
#include "support/widgets.h"
#include "ui/prompt.h"
#include "varkooptionfixture.h"

namespace gantrel::test {
namespace {

// The service sends only an unknown key and "plcworkdir", and the MQTT check fails. The MQTT rows
// and their button are left out, and the flags show their defaults. On save, the unknown key is
// kept and every known key is written with its default, 27 entries in all.
TEST_F(VarkoOptionTest, MissingKeysReadAsDefaultsAndAreAllWrittenOnSave) {
    fake->reply("get_config", Value(ValueStruct{{"custom", "kept"}, {"plcworkdir", "/w"}}));
    // With the MQTT check failing at the transport level, the dialog shows no MQTT rows.
    fake->failTransport("mqttrunning");
    open();
    EXPECT_FALSE(dlg->hasMqttRows());
    EXPECT_EQ(dlg->findChild<QPushButton*>("btn_mqttsettings"), nullptr);
    EXPECT_TRUE(box("ckb_autostart")->isChecked());
    EXPECT_TRUE(box("ckb_autoreload")->isChecked());
    EXPECT_FALSE(box("ckb_plcworkdir_set_uid")->isChecked());
    EXPECT_FALSE(dlg->_changesdone());

    retype("txt_autoreloaddelay", "7");
    // Without "xmlrpc" the box shows the server off; writing that asks first.
    Prompt::queueButton(Prompt::Button::Yes);
    save();
    const ValueStruct& c = sentConfig();
    // The second parameter of set_config is the restart flag; "yes" sets it.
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
    // The size check makes sure no key beyond the expected ones is sent.
    EXPECT_EQ(c.size(), std::size(expected));
    for (const auto& [key, value] : expected) EXPECT_EQ(member(c, key), value) << key;
    EXPECT_TRUE(dlg->restartRequested());
    EXPECT_FALSE(dlg->isVisible());
    // Three prompts appear: the server question, the save question and the confirmation.
    ASSERT_EQ(Prompt::shown().size(), 3u);
    EXPECT_EQ(Prompt::shown()[2].text, "Settings saved");
}

// Digit texts and numbers that are equal compare as equal. A text "1" ticks a box and "2" selects
// Python 2, with no change flagged. Retyping the port as "01883" is no change either, and the save
// returns the stored text "1883" rather than a number.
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

    // A port retyped as the same number is no change, and the stored text
    // goes back as it came.
    whenModal([this] {
        MqttManager* m = dlg->mqttDialog();
        namedChild<QWidget>(m, "txt_mqttport")->setProperty("text", "01883");
        m->_save();
    });
    click("btn_mqttsettings");
    EXPECT_FALSE(dlg->_changesdone());
    // An unrelated real change is made so that the save actually sends.
    box("ckb_zeroonexit")->click();
    save();
    EXPECT_EQ(member(sentConfig(), "mqttport"), Value("1883"));
}

// The restart delay is checked before anything is sent. It is refused when empty, when it has
// letters, a sign, a leading space or a non-ASCII digit, or when it is above 2147483647. Accepted
// texts are sent as integers, so "007" becomes 7. A refusal shows the error first and keeps the
// dialog open.
TEST_F(VarkoOptionTest, RestartDelayIsCheckedBeforeAnythingIsSent) {
    struct Case {
        const char* typed;
        std::optional<int> sent;
    };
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
            EXPECT_EQ(fake->count("set_config"), 0);
            ASSERT_FALSE(Prompt::shown().empty());
            EXPECT_EQ(Prompt::shown()[0].text, "The value of 'restart delay' ist not valid.");
            EXPECT_TRUE(dlg->isVisible());
        }
        TearDown();
    }
}

// Stored MQTT values the MQTT dialog would reject include negative or non-digit ports, nil,
// fractions, out-of-range flags and wrong types. Such values must neither block an unrelated save
// nor be altered, whether the MQTT rows are shown or hidden.
TEST_F(VarkoOptionTest, UntouchedStoredMqttValuesGoBackAsTheyCame) {
    // Values the MQTT dialog would not write itself: none of them may block
    // a save of something else, or come back changed.
    struct Case {
        const char* key;
        Value stored;
    };
    const Case cases[] = {
        {"mqttport", -1},          {"mqttport", "18x3"},          {"mqttport", "1883"},
        {"mqttsendinterval", Value()}, {"mqttsendinterval", 30.5}, {"mqtttls_set", Value()},
        {"mqttwrite_outputs", 2},  {"mqttsend_on_event", true},   {"mqttusername", Value()},
        {"mqttbasetopic", 7},      {"mqttclient_id", 2.5},
    };
    for (bool rows : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.key << " = " << c.stored.describe()
                                            << (rows ? "" : ", rows hidden"));
            SetUp();
            ServiceConfig cfg = fullConfig();
            setConfigValue(cfg, c.key, c.stored);
            fake->reply("get_config", Value(cfg));
            if (!rows) fake->failTransport("mqttrunning");
            open();
            EXPECT_EQ(dlg->hasMqttRows(), rows);
            EXPECT_FALSE(dlg->_changesdone());
            box("ckb_autostart")->click();
            save();
            // If nothing was sent, the first prompt's text is printed to show what blocked the
            // save.
            ASSERT_EQ(fake->count("set_config"), 1) << Prompt::shown().at(0).text.toStdString();
            EXPECT_EQ(member(sentConfig(), c.key), c.stored);
            EXPECT_EQ(member(sentConfig(), "autostart"), Value(0));
            EXPECT_TRUE(dlg->restartRequested());
            TearDown();
        }
    }
}

// Edits made in the MQTT dialog pass its own checks. A whole interval and a negative port are both
// accepted, and no prompt appears. Fields left alone keep the nil values the service sent.
TEST_F(VarkoOptionTest, MqttEditsAreCheckedAsTheMqttDialogChecksThem) {
    ServiceConfig c = fullConfig();
    setConfigValue(c, "mqttport", -1);
    setConfigValue(c, "mqtttls_set", Value());
    setConfigValue(c, "mqttusername", Value());
    setConfigValue(c, "mqttsendinterval", 30.5);
    fake->reply("get_config", Value(c));
    open();
    // The interval the service sent is no whole number; the operator fixes
    // it, gives a negative port (which the service takes) and a new broker.
    whenModal([this] {
        MqttManager* m = dlg->mqttDialog();
        namedChild<QWidget>(m, "txt_mqttsendinterval")->setProperty("text", "10");
        namedChild<QWidget>(m, "txt_mqttport")->setProperty("text", "-2");
        namedChild<QLineEdit>(m, "txt_mqttbroker_address")->setText("10.1.1.1");
        m->_save();
    });
    click("btn_mqttsettings");
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_TRUE(dlg->_changesdone());
    save();
    ASSERT_EQ(fake->count("set_config"), 1);
    const ValueStruct& s = sentConfig();
    EXPECT_EQ(member(s, "mqttport"), Value(-2));
    EXPECT_EQ(member(s, "mqttsendinterval"), Value(10));
    EXPECT_EQ(member(s, "mqttbroker_address"), Value("10.1.1.1"));
    // Fields the operator left alone keep what the service sent.
    EXPECT_EQ(member(s, "mqtttls_set"), Value());
    EXPECT_EQ(member(s, "mqttusername"), Value());
}

// The config has every "mqtt" key removed. Edited MQTT fields are still sent, a ticked TLS box
// goes as 1, and an unedited interval gets its default of 30. The MQTT dialog is gone once its
// save returns.
TEST_F(VarkoOptionTest, MqttEditsOfKeysTheServiceLacksAreSent) {
    ServiceConfig c;
    for (const auto& [k, v] : fullConfig())
        if (k.rfind("mqtt", 0) != 0) c.emplace_back(k, v);
    fake->reply("get_config", Value(c));
    open();
    whenModal([this] {
        MqttManager* m = dlg->mqttDialog();
        namedChild<QWidget>(m, "txt_mqttport")->setProperty("text", "8883");
        namedChild<QLineEdit>(m, "txt_mqttpassword")->setText("pw");
        namedChild<QCheckBox>(m, "ckb_mqtttls_set")->setChecked(true);
        m->_save();
    });
    click("btn_mqttsettings");
    EXPECT_EQ(dlg->mqttDialog(), nullptr);
    EXPECT_TRUE(dlg->_changesdone());
    save();
    const ValueStruct& s = sentConfig();
    EXPECT_EQ(member(s, "mqttport"), Value(8883));
    EXPECT_EQ(member(s, "mqtttls_set"), Value(1));
    EXPECT_EQ(member(s, "mqttpassword"), Value("pw"));
    EXPECT_EQ(member(s, "mqttsendinterval"), Value(30));
}

// On save, the switch-off question appears only when the stored "xmlrpc" is absent, nil or a
// non-number text. It does not appear when the stored value already reads as 0. "No" sends
// nothing, keeps the dialog open and ticks the box again.
TEST_F(VarkoOptionTest, ASaveThatSwitchesTheServerOffAsksFirst) {
    struct Case {
        const char* name;
        std::optional<Value> stored;  // nullopt: the key is absent
        bool asks;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"nil", Value(), true},
        {"text", Value("on"), true},
        {"stored 0", Value(0), false},
        {"stored text 0", Value("0"), false},
    };
    for (const Case& c : cases) {
        for (bool yes : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (yes ? ", yes" : ", no"));
            SetUp();
            ServiceConfig cfg;
            for (const auto& [k, v] : fullConfig())
                if (k != "xmlrpc") cfg.emplace_back(k, v);
            if (c.stored) setConfigValue(cfg, "xmlrpc", *c.stored);
            fake->reply("get_config", Value(cfg));
            open();
            EXPECT_FALSE(box("ckb_xmlrpc")->isChecked());
            box("ckb_autostart")->click();
            // An answer is queued only when a question is expected, so otherwise the first prompt
            // must not be a yes/no question.
            if (c.asks) Prompt::queueButton(yes ? Prompt::Button::Yes : Prompt::Button::No);
            save();
            if (!c.asks || yes) {
                ASSERT_EQ(fake->count("set_config"), 1);
                EXPECT_EQ(member(sentConfig(), "xmlrpc"), Value(0));
            } else {
                EXPECT_EQ(fake->count("set_config"), 0);
                EXPECT_TRUE(dlg->isVisible());
                // As after "no" to the click: the server stays on.
                EXPECT_TRUE(box("ckb_xmlrpc")->isChecked());
            }
            ASSERT_FALSE(Prompt::shown().empty());
            EXPECT_EQ(Prompt::shown()[0].kind == Prompt::Kind::YesNo, c.asks);
            if (c.asks)
                EXPECT_TRUE(Prompt::shown()[0].text.startsWith(
                    "Are you sure you want to deactivate the XML-RPC server?"));
            TearDown();
        }
    }

    // Confirmed when the box was unticked: the save does not ask again.
    SetUp();
    open();
    Prompt::queueButton(Prompt::Button::Yes);
    press(box("ckb_xmlrpc"));
    save();
    ASSERT_EQ(fake->count("set_config"), 1);
    EXPECT_EQ(member(sentConfig(), "xmlrpc"), Value(0));
    EXPECT_EQ(Prompt::shown().size(), 3u);  // the question, OK/cancel, "Settings saved"
}

TEST_F(VarkoOptionTest, TheDialogMayGoWhileTheSwitchOffQuestionWaits) {
    // The connection is lost under the question: the dialog is destroyed and
    // the question answers "no"; nothing of the dialog is touched after.
    for (bool onSave : {false, true}) {
        SCOPED_TRACE(onSave ? "on save" : "on unticking");
        SetUp();
        ServiceConfig cfg = fullConfig();
        if (onSave) setConfigValue(cfg, "xmlrpc", Value());
        fake->reply("get_config", Value(cfg));
        open();
        QPointer<QCheckBox> xml = box("ckb_xmlrpc");
        if (onSave) box("ckb_autostart")->click();
        // The answer's callback destroys the dialog while the question is still open, as a lost
        // connection would. The test then checks that the box is gone and that nothing was sent.
        Prompt::queueAnswer({Prompt::Button::Yes, {}, [this] { dlg.reset(); }});
        if (onSave)
            click("btn_save");
        else
            press(xml);
        EXPECT_TRUE(xml.isNull());
        EXPECT_EQ(Prompt::shown().size(), 1u);
        EXPECT_EQ(fake->count("set_config"), 0);
        TearDown();
    }
}

// Any nonzero integer reply to set_config, negatives included, counts as saved. The dialog then
// requests a restart, closes and confirms.
TEST_F(VarkoOptionTest, ASetConfigAnsweringATruthIntegerIsASave) {
    for (int answer : {1, 7, -1}) {
        SCOPED_TRACE(answer);
        SetUp();
        setConfigReply = answer;
        open();
        box("ckb_autostart")->click();
        save();
        EXPECT_TRUE(dlg->restartRequested());
        EXPECT_FALSE(dlg->isVisible());
        ASSERT_EQ(Prompt::shown().size(), 2u);
        EXPECT_EQ(Prompt::shown()[1].text, "Settings saved");
        TearDown();
    }
}

// A save with nothing changed only informs the user and closes; it neither restarts nor sends.
TEST_F(VarkoOptionTest, NothingChangedInformsAndCloses) {
    open();
    click("btn_save");
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].text, "You have not made any changes to save.");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->restartRequested());
    EXPECT_EQ(fake->count("set_config"), 0);
}

// Cancelling the question sends nothing and shows no further box. A false or 0 reply means the
// service refused the save. Replies of any other type, faults and time-outs leave it unknown
// whether the save happened. In all these cases the edits stay pending, and the error text is
// checked not to contain a marker text.
TEST_F(VarkoOptionTest, CancelledRefusedAndUnknownSavesKeepTheEditsUnsaved) {
    struct Case {
        const char* name;
        std::function<void(VarkoOptionTest&)> script;
        const char* box;  // nullptr: no box after the question
    };
    const Case cases[] = {
        {"cancelled", [](VarkoOptionTest& t) { t.fake->reply("set_config", true); }, nullptr},
        {"refused", [](VarkoOptionTest& t) { t.setConfigReply = false; },
         "The settings could not be saved. This can happen if values are wrong!"},
        {"integer 0", [](VarkoOptionTest& t) { t.setConfigReply = 0; },
         "The settings could not be saved. This can happen if values are wrong!"},
        {"text 1", [](VarkoOptionTest& t) { t.setConfigReply = "1"; },
         "The settings may not have been saved:"},
        {"nil", [](VarkoOptionTest& t) { t.setConfigReply = Value(); },
         "The settings may not have been saved:"},
        {"float 1.0", [](VarkoOptionTest& t) { t.setConfigReply = 1.0; },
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
        // One answer is queued: "Cancel" for the cancelled case, "OK" for the cases that end in an
        // error box.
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
        EXPECT_TRUE(dlg->_changesdone());
        Prompt::queueButton(Prompt::Button::No);
        click("btn_close");
        EXPECT_TRUE(dlg->isVisible());
        TearDown();
    }
}

// A text of 40000 characters is kept whole by the field and sent whole.
TEST_F(VarkoOptionTest, LongTextsAreTakenWhole) {
    open();
    const QString longText(40000, u'a');
    retype("txt_plcarguments", longText);
    retype("txt_replace_ios", longText);
    EXPECT_EQ(text("txt_plcarguments")->text().size(), 40000);
    save();
    EXPECT_EQ(member(sentConfig(), "plcarguments").asString().size(), 40000u);
}

}  // namespace
}  // namespace gantrel::test
