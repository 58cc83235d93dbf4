/*
 * Shared setup for the options-dialog tests. SetUp scripts a fresh fake service with the five
 * opening replies and a set_config handler that records each call. open() builds the dialog
 * against that fake and shows it only if its configuration loaded. The helpers then find widgets
 * by object name, type text, click buttons and save, answering prompts from Prompt's queue.
 * sentConfig() and member() read back what the single save sent.
 */
#pragma once
// The options dialog of current services against the in-process fake: a
// full configuration, the fake's replies, and helpers to find, type, click
// and save.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "options/varkooption.h"
#include "support/fakeservice.h"
#include "support/widgets.h"
#include "ui/prompt.h"

namespace gantrel::test {

// The stored configuration the opening tests compare against, for example autostart 1,
// autoreloaddelay 5, pythonversion 3 and plcprogram "program.py". Tests copy it and change one key
// with setConfigValue.
inline ServiceConfig fullConfig() {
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
inline void whenModal(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

class VarkoOptionTest : public testing::Test {
protected:
    // Tests call this again by hand to restart a case. Later fake->reply calls made before open()
    // override these defaults.
    void SetUp() override {
        Prompt::clearShown();
        sent.clear();
        // setConfigReply is public and a test may change it, so it is reset for the next run.
        setConfigReply = true;
        fake = std::make_shared<FakeService>();
        fake->reply("get_config", Value(fullConfig()));
        fake->reply("xmlmodus", 4);
        fake->reply("get_filelist", Value(ValueList{"zeta.py", "alpha.py", ".placeholder",
                                                    "program.py", "Beta.py"}));
        fake->reply("plcslaverunning", true);
        fake->reply("mqttrunning", false);
        // Each set_config call appends its parameter list to `sent` and answers with whatever
        // setConfigReply holds at that moment.
        fake->handle("set_config", [this](const ValueList& p) {
            sent.push_back(p);
            return setConfigReply;
        });
    }
    void TearDown() override {
        // Drops the dialog and clears the prompt log so a hand-called SetUp starts with no dialog
        // and no recorded prompts.
        dlg.reset();
        Prompt::clearShown();
    }

    // The dialog makes its opening calls while it is built. It is shown only when loaded, so
    // failure cases see no window.
    VarkoOption& open() {
        parent = std::make_unique<QWidget>();
        dlg.reset(new VarkoOption(parent.get(), fake));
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
    // Line edits and number fields alike carry their text as a property.
    void retype(const char* name, const QString& value) const {
        find<QWidget>(name)->setProperty("text", value);
    }
    // The configuration of the only set_config call.
    const ValueStruct& sentConfig() const {
        // Checks for exactly one save. at(0).at(0) is the first parameter of the first call, and
        // at() throws if none was sent.
        EXPECT_EQ(sent.size(), 1u);
        return sent.at(0).at(0).asStruct();
    }
    // When the key is missing it reports the key and returns a static empty Value, so the caller's
    // comparison fails instead of dereferencing null.
    static const Value& member(const ValueStruct& c, const char* key) {
        const Value* v = configValue(c, key);
        EXPECT_NE(v, nullptr) << key;
        static const Value none;
        return v ? *v : none;
    }
    // Saves through the OK/cancel question.
    void save() {
        // The answer is queued before the click because the save question is answered from the
        // queue as it is asked.
        Prompt::queueButton(Prompt::Button::Ok);
        click("btn_save");
    }

public:
    std::shared_ptr<FakeService> fake;
    Value setConfigReply = true;

protected:
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<VarkoOption> dlg;
    std::vector<ValueList> sent;
};

}  // namespace gantrel::test
