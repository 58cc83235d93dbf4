// The options dialog of services before 0.6 against the in-process fake.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

#include "statechange.h"
#include "options/optionwidgets.h"
#include "options/varkolegacy.h"
#include "support/fakeservice.h"
#include "support/widgets.h"
#include "ui/prompt.h"

namespace gantrel::test {
namespace {

using LegacyOption = legacy::VarkoOption;
using Boxes = std::vector<std::pair<bool, bool>>;  // ticked, enabled

// Builds a config for services before 0.6 with every flag as an integer. The "xmlrpc" key is
// appended only for a non-nil argument, so passing a nil Value gives a config without that key,
// which the mode cases use to test the "absent" mode.
ServiceConfig legacyConfig(Value xmlrpc) {
    ServiceConfig c{{"autostart", 1},    {"autoreload", 1},         {"zeroonexit", 0},
                    {"zeroonerror", 0},  {"plcprogram", "main.py"}, {"plcarguments", ""},
                    {"pythonversion", 3}, {"plcslave", 0},          {"plcworkdir", "/w"}};
    if (!xmlrpc.isNil()) c.emplace_back("xmlrpc", std::move(xmlrpc));
    return c;
}

// Each case gets a fresh fake and dialog. Tests that loop over cases call SetUp and TearDown
// themselves, so each pass starts with an empty prompt log, no recorded calls and new canned
// replies.
class VarkoLegacyTest : public testing::Test {
protected:
    void SetUp() override {
        Prompt::clearShown();
        sent.clear();
        fake = std::make_shared<FakeService>();
        // Mode 3 is the default, so every XML-RPC box starts ticked and editable unless a test
        // overrides this reply.
        fake->reply("get_config", Value(legacyConfig(3)));
        // The file list is out of alphabetical order on purpose, so the opening test can check
        // that the menu keeps the order the service sent.
        fake->reply("get_filelist", Value(ValueList{"zeta.py", "main.py", "alpha.py"}));
        // Each full parameter list is kept. Tests then read sent[i][0] as the config struct and
        // sent[i][1] as the restart flag.
        fake->handle("set_config", [this](const ValueList& p) {
            sent.push_back(p);
            return Value(true);
        });
    }
    void TearDown() override {
        // The dialog is destroyed and the prompt log is cleared, so a later SetUp in the same test
        // starts from nothing. The fixture's own TearDown may then run again on an already empty
        // dlg.
        dlg.reset();
        Prompt::clearShown();
    }
    // A new parent is made on each call. The dialog is shown only when its config loaded, so a
    // failed load leaves it hidden, as the failure test expects.
    LegacyOption& open() {
        parent = std::make_unique<QWidget>();
        dlg.reset(new LegacyOption(parent.get(), fake));
        if (dlg->configLoaded()) dlg->show();
        return *dlg;
    }
    QCheckBox* box(const char* name) const { return namedChild<QCheckBox>(dlg.get(), name); }
    void click(const char* name) const { namedChild<QPushButton>(dlg.get(), name)->click(); }
    // Ticked and enabled states of the three XML-RPC boxes.
    std::vector<std::pair<bool, bool>> xmlBoxes() const {
        std::vector<std::pair<bool, bool>> out;
        for (const char* n : {"ckb_xmlmod", "ckb_xmlmod2", "ckb_xmlmod3"})
            out.emplace_back(box(n)->isChecked(), box(n)->isEnabled());
        return out;
    }
    // Saves with the given answer to the yes/no/cancel question.
    void save(Prompt::Button answer) {
        // The answer is queued before the click, so the question the save raises takes it.
        Prompt::queueButton(answer);
        click("btn_save");
    }

    std::shared_ptr<FakeService> fake;
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<LegacyOption> dlg;
    std::vector<ValueList> sent;
};

// Opening makes exactly two calls, config first and file list second. The menu lists programs in
// the order the service sent them, selects the configured program, and leaves nothing marked as
// changed.
TEST_F(VarkoLegacyTest, OpensWithTwoCallsAndListsProgramsAsReceived) {
    open();
    EXPECT_EQ(fake->methodsCalled(), (std::vector<std::string>{"get_config", "get_filelist"}));
    auto* menu = namedChild<ProgramMenu>(dlg.get(), "opt_plcprogram");
    QStringList entries;
    for (int i = 0; i < menu->count(); ++i) entries << menu->itemText(i);
    EXPECT_EQ(entries, QStringList({"zeta.py", "main.py", "alpha.py"}));
    EXPECT_EQ(menu->program(), "main.py");
    EXPECT_FALSE(dlg->_changesdone());
}

// The flags arrive as digit texts and "zeroonerror" is missing. The dialog reads them as the
// integers they spell, reads the missing flag as 0, and still reports no change.
TEST_F(VarkoLegacyTest, DigitTextFlagsAndMissingFlagsReadLikeIntegers) {
    ServiceConfig texts{{"autostart", "1"}, {"autoreload", "0"}, {"zeroonexit", "1"},
                        {"pythonversion", "2"}, {"plcslave", "1"}, {"xmlrpc", 3}};
    fake->reply("get_config", Value(texts));
    open();
    EXPECT_TRUE(box("ckb_autostart")->isChecked());
    EXPECT_FALSE(box("ckb_autoreload")->isChecked());
    EXPECT_TRUE(box("ckb_zeroonexit")->isChecked());
    EXPECT_FALSE(box("ckb_zeroonerror")->isChecked());  // absent: 0
    EXPECT_TRUE(box("ckb_plcslave")->isChecked());
    EXPECT_TRUE(namedChild<QRadioButton>(dlg.get(), "rbn_python2")->isChecked());
    EXPECT_FALSE(dlg->_changesdone());

    // Saved as integers.
    box("ckb_zeroonerror")->click();
    // "No" still sends the config; it only clears the restart flag.
    save(Prompt::Button::No);
    ASSERT_EQ(sent.size(), 1u);
    const ValueStruct& c = sent[0][0].asStruct();
    EXPECT_EQ(*configValue(c, "autostart"), Value(1));
    EXPECT_EQ(*configValue(c, "autoreload"), Value(0));
    EXPECT_EQ(*configValue(c, "zeroonerror"), Value(1));
    EXPECT_EQ(*configValue(c, "pythonversion"), Value(2));
    // The config had no "plcprogram", so the save writes the "none.py" default.
    EXPECT_EQ(*configValue(c, "plcprogram"), Value("none.py"));
}

// With "xmlrpc" absent, nothing is ticked or editable. Mode 2 ticks server and download but locks
// them. Mode 3 ticks and unlocks all three. The save button and the flags follow the edit flag,
// while the arguments line stays enabled in every mode.
TEST_F(VarkoLegacyTest, TheLoadedModeDecidesTicksAndEditing) {
    struct Case {
        Value xmlrpc;
        bool edit;
        std::vector<std::pair<bool, bool>> boxes;
    };
    const Case cases[] = {
        {Value(), false, {{false, false}, {false, false}, {false, false}}},
        {Value(2), false, {{true, false}, {true, false}, {false, false}}},
        {Value(3), true, {{true, true}, {true, true}, {true, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xmlrpc.describe());
        // SetUp is called again so each mode gets its own fake before its config reply is
        // replaced.
        SetUp();
        fake->reply("get_config", Value(legacyConfig(c.xmlrpc)));
        open();
        EXPECT_EQ(xmlBoxes(), c.boxes);
        EXPECT_EQ(namedChild<QPushButton>(dlg.get(), "btn_save")->isEnabled(), c.edit);
        EXPECT_EQ(box("ckb_autostart")->isEnabled(), c.edit);
        EXPECT_TRUE(namedChild<QLineEdit>(dlg.get(), "txt_plcarguments")->isEnabled());
        EXPECT_FALSE(dlg->_changesdone());
        TearDown();
    }
}

// Upload is unticked first. Unticking the server after "yes" greys out both lower boxes. Ticking
// it again restores the remembered states, with download ticked and upload still off, and the
// question is shown only once.
TEST_F(VarkoLegacyTest, TheCascadeRemembersTheBoxesBelow) {
    open();
    // Upload off first, so that the remembered states differ.
    box("ckb_xmlmod3")->click();
    Prompt::queueButton(Prompt::Button::Yes);
    press(box("ckb_xmlmod"));
    EXPECT_EQ(xmlBoxes(), (Boxes{{false, true}, {false, false}, {false, false}}));
    press(box("ckb_xmlmod"));
    EXPECT_EQ(xmlBoxes(), (Boxes{{true, true}, {true, true}, {false, true}}));
    EXPECT_EQ(Prompt::shown().size(), 1u);

    // Upload is ticked back. Unticking download then unticks and greys out upload. Ticking
    // download again re-ticks upload, because upload was ticked when download went off.
    box("ckb_xmlmod3")->click();
    box("ckb_xmlmod2")->click();
    EXPECT_EQ(xmlBoxes(), (Boxes{{true, true}, {false, true}, {false, false}}));
    box("ckb_xmlmod2")->click();
    EXPECT_EQ(xmlBoxes(), (Boxes{{true, true}, {true, true}, {true, true}}));

    // After one "yes" the question is not asked again.
    press(box("ckb_xmlmod"));
    EXPECT_FALSE(box("ckb_xmlmod")->isChecked());
    EXPECT_EQ(Prompt::shown().size(), 1u);

    // "no" to the switch-off question ticks the box again.
    TearDown();
    SetUp();
    open();
    Prompt::queueButton(Prompt::Button::No);
    press(box("ckb_xmlmod"));
    EXPECT_EQ(xmlBoxes(), (Boxes{{true, true}, {true, true}, {true, true}}));
    EXPECT_FALSE(dlg->_changesdone());
}

// Download is off and upload follows it. "No" to the server question must restore each box's
// ticked and enabled state, for both a click and a screen reader's toggle. Only the server box
// stays ticked, so the save sends 1.
TEST_F(VarkoLegacyTest, NoToTheSwitchOffQuestionPutsTheBoxesBackAsTheyWere) {
    for (bool screenReader : {false, true}) {
        SCOPED_TRACE(screenReader ? "toggle action" : "click");
        SetUp();
        open();
        // Download off; upload follows it.
        box("ckb_xmlmod2")->click();
        const Boxes before{{true, true}, {false, true}, {false, false}};
        EXPECT_EQ(xmlBoxes(), before);
        Prompt::queueButton(Prompt::Button::No);
        if (screenReader)
            accessibleToggle(box("ckb_xmlmod"));
        else
            press(box("ckb_xmlmod"));
        EXPECT_EQ(Prompt::shown().size(), 1u);
        EXPECT_EQ(xmlBoxes(), before);
        save(Prompt::Button::Yes);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(*configValue(sent[0][0].asStruct(), "xmlrpc"), Value(1));
        TearDown();
    }
}

// A screen reader's toggle runs the same cascade as a click, including one yes/no question for the
// server box and its remembered "yes".
TEST_F(VarkoLegacyTest, TheBoxesAnswerAScreenReadersToggleAsAClick) {
    open();
    accessibleToggle(box("ckb_xmlmod2"));
    EXPECT_EQ(xmlBoxes(), (Boxes{{true, true}, {false, true}, {false, false}}));
    accessibleToggle(box("ckb_xmlmod2"));
    EXPECT_EQ(xmlBoxes(), (Boxes{{true, true}, {true, true}, {true, true}}));

    Prompt::queueButton(Prompt::Button::Yes);
    accessibleToggle(box("ckb_xmlmod"));
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::YesNo);
    EXPECT_EQ(xmlBoxes(), (Boxes{{false, true}, {false, false}, {false, false}}));
    accessibleToggle(box("ckb_xmlmod"));
    EXPECT_EQ(xmlBoxes(), (Boxes{{true, true}, {true, true}, {true, true}}));
    EXPECT_EQ(Prompt::shown().size(), 1u);
    EXPECT_FALSE(dlg->_changesdone());
}

// The sent value falls as the cascade turns boxes off: 3 with all ticked, 2 with upload off, 1
// with download off (upload follows), and 0 with the server off. Clicking "ckb_autostart" only
// gives the first case a change to save.
TEST_F(VarkoLegacyTest, XmlrpcIsSummedFromTheBoxes) {
    struct Case {
        const char* name;
        std::vector<const char*> clicks;
        int sent;
    };
    const Case cases[] = {{"all three", {"ckb_autostart"}, 3},
                          {"upload off", {"ckb_xmlmod3"}, 2},
                          {"download off", {"ckb_xmlmod2"}, 1},
                          {"server off", {"ckb_xmlmod"}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        open();
        // Every queued answer is "yes", so it does not matter which prompt takes which when no
        // switch-off question is asked.
        Prompt::queueButton(Prompt::Button::Yes);  // the switch-off question, if asked
        for (const char* name : c.clicks) press(box(name));
        Prompt::clearShown();
        save(Prompt::Button::Yes);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(*configValue(sent[0][0].asStruct(), "xmlrpc"), Value(c.sent));
        TearDown();
    }
}

// "Yes" sends the config with restart true, and "no" sends it with restart false. "Cancel" sends
// nothing and keeps the dialog open. Untouched keys such as "plcworkdir" go back as they were
// loaded.
TEST_F(VarkoLegacyTest, TheAnswerIsTheRestartFlag) {
    struct Case {
        Prompt::Button answer;
        bool sends;
        bool restart;
    };
    const Case cases[] = {{Prompt::Button::Yes, true, true},
                          {Prompt::Button::No, true, false},
                          {Prompt::Button::Cancel, false, false}};
    for (const Case& c : cases) {
        SetUp();
        open();
        box("ckb_plcslave")->click();
        save(c.answer);
        ASSERT_EQ(sent.size(), c.sends ? 1u : 0u);
        if (c.sends) {
            EXPECT_EQ(sent[0][1], Value(c.restart));
            EXPECT_EQ(*configValue(sent[0][0].asStruct(), "plcworkdir"), Value("/w"));
            EXPECT_EQ(Prompt::shown().back().text, "Settings saved");
        }
        EXPECT_EQ(dlg->restartRequested(), c.restart);
        // The dialog closes only when the config was sent.
        EXPECT_EQ(dlg->isVisible(), !c.sends);
        TearDown();
    }
}

// A plain string where the file list is expected fails the opening. The dialog then builds no
// buttons and shows exactly one error box.
TEST_F(VarkoLegacyTest, AFailureWhileOpeningShowsOneBoxAndNoWindow) {
    fake->reply("get_filelist", "main.py");
    open();
    EXPECT_FALSE(dlg->configLoaded());
    EXPECT_EQ(dlg->findChildren<QPushButton*>().size(), 0);
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
    // exec on the dialog that failed to load returns Rejected at once rather than waiting for the
    // user.
    EXPECT_EQ(dlg->exec(), QDialog::Rejected);
}

}  // namespace
}  // namespace gantrel::test
