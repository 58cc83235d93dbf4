// The options dialogs against the device simulator: what the service
// receives on a save, and the main window's aftermath of a save.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include "app/gantrel.h"
#include "options/aclmanager.h"
#include "options/mqttmanager.h"
#include "options/optionwidgets.h"
#include "options/varkolegacy.h"
#include "options/varkooption.h"
#include "service/serviceclient.h"
#include "service/timeout.h"
#include "settings/mytools.h"
#include "support/linkwait.h"
#include "support/simulator.h"
#include "support/temphome.h"
#include "support/widgets.h"
#include "ui/prompt.h"

namespace gantrel::test {
namespace {

// Runs `step` once the nested event loop of the next modal dialog runs.
void whenModal(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

// Everything written to this process's standard error while alive.
class StderrCapture {
public:
    // Flushes stderr so earlier buffered text goes to the real stream, keeps a duplicate of
    // descriptor 2, then points descriptor 2 at a fresh temporary file.
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        // mkstemp rewrites the XXXXXX in place, so the template must sit in the writable path_
        // buffer.
        std::snprintf(path_, sizeof path_, "/tmp/gantrel-stderr-XXXXXX");
        fd_ = mkstemp(path_);
        dup2(fd_, 2);
    }
    // Restores the real stderr even when text() was never called.
    ~StderrCapture() { restore(); }
    // Restores first, so stderr is flushed into the file and nothing more is added, then rewinds
    // and reads the whole file; a second call re-reads the same content.
    QByteArray text() {
        restore();
        QByteArray out;
        char buf[4096];
        lseek(fd_, 0, SEEK_SET);
        // Reads until read() returns 0 at the end or -1 on error.
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) out.append(buf, n);
        return out;
    }

private:
    void restore() {
        // saved_ set to -1 makes restore() run once only, whether from text() or the destructor.
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
        // Only the name goes; the data stays readable through fd_, which is still open.
        unlink(path_);
    }
    char path_[64];
    int fd_ = -1;
    int saved_ = -1;
};

class OptionsSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prompt::clearShown();
        // Closing the test's dialogs must not end the application.
        qApp->setQuitOnLastWindowClosed(false);
        setSocketTimeout(kTimeoutConnectedSeconds);
    }
    void TearDown() override {
        // The dialog goes first, so its destruction happens before the prompt record is cleared.
        dlg.reset();
        Prompt::clearShown();
        setSocketTimeout(kTimeoutProbeSeconds);
    }

    // Replaces any earlier dialog, which reset() deletes, and builds the new one on a fresh
    // ServiceClient; the static_cast holds because dlg was just set to a Dialog.
    template <class Dialog = VarkoOption>
    Dialog& open(Simulator& sim) {
        dlg.reset(new Dialog(nullptr, std::make_shared<ServiceClient>("127.0.0.1", sim.port())));
        EXPECT_TRUE(dlg->configLoaded()) << sim.errorOutput().toStdString();
        dlg->show();
        return static_cast<Dialog&>(*dlg);
    }
    template <class W>
    W* find(const char* name) const {
        return namedChild<W>(dlg.get(), name);
    }
    void retype(const char* name, const QString& text) const {
        // Goes through the Qt "text" property, so it works for QLineEdit and for any other field
        // found only as a QWidget.
        find<QWidget>(name)->setProperty("text", text);
    }
    // Queued answers are used in order, so an answer queued before save() answers an earlier
    // question and this Ok the next box.
    void save() const {
        Prompt::queueButton(Prompt::Button::Ok);
        find<QPushButton>("btn_save")->click();
    }
    // The configuration of the last set_config the simulator received.
    static QJsonObject received(Simulator& sim, bool* restart = nullptr) {
        // For set_config, params[0] is the configuration object and params[1] the restart flag.
        const QList<SimCall> calls = sim.callLog("set_config");
        EXPECT_FALSE(calls.isEmpty());
        // After the failed expectation an empty object is returned instead of reading from an
        // empty list.
        if (calls.isEmpty()) return {};
        if (restart) *restart = calls.back().params.at(1).toBool();
        return calls.back().params.at(0).toObject();
    }

    TempHome home;
    std::unique_ptr<ServiceOptionsDialog> dlg;
};

TEST_F(OptionsSimTest, AConfigurationMissingKeysIsSavedWholeWithTheUnknownKeys) {
    Simulator sim;
    sim.set("service_config", QJsonObject{{"custom", "kept"}, {"plcworkdir", "/w"},
                                          {"autostart", 0}});
    open(sim);
    retype("txt_autoreloaddelay", "12");
    // Without "xmlrpc" the box shows the server off; writing that asks first.
    Prompt::queueButton(Prompt::Button::Yes);
    save();
    bool restart = false;
    const QJsonObject c = received(sim, &restart);
    EXPECT_TRUE(restart);
    // 27 keys: the 15 integer and 10 text keys checked below, plus "custom" and "plcworkdir"
    // carried over unchanged.
    EXPECT_EQ(c.size(), 27);
    EXPECT_EQ(c["custom"], QJsonValue("kept"));
    EXPECT_EQ(c["plcworkdir"], QJsonValue("/w"));
    const char* const ints[] = {"autostart", "autoreload", "autoreloaddelay", "zeroonexit",
                                "zeroonerror", "pythonversion", "plcworkdir_set_uid", "plcslave",
                                "mqtt", "mqttport", "mqttsend_on_event", "mqttsendinterval",
                                "mqtttls_set", "mqttwrite_outputs", "xmlrpc"};
    for (const char* key : ints) EXPECT_TRUE(c[key].isDouble()) << key;
    const char* const texts[] = {"replace_ios", "plcprogram", "plcarguments", "plcslaveacl",
                                 "mqttbasetopic", "mqttclient_id", "mqttbroker_address",
                                 "mqttpassword", "mqttusername", "xmlrpcacl"};
    for (const char* key : texts) EXPECT_TRUE(c[key].isString()) << key;
    EXPECT_EQ(c["autoreloaddelay"], QJsonValue(12));
    EXPECT_EQ(c["autostart"], QJsonValue(0));
    // Keys absent from the service's configuration are sent with the dialog's values, e.g.
    // mqttport 1883 and plcprogram "none.py".
    EXPECT_EQ(c["mqttport"], QJsonValue(1883));
    EXPECT_EQ(c["plcprogram"], QJsonValue("none.py"));
    EXPECT_TRUE(dlg->restartRequested());
    // The simulator stored the new delay, not just received it.
    EXPECT_EQ(sim.state()["config"].toObject()["autoreloaddelay"], QJsonValue(12));
}

TEST_F(OptionsSimTest, TheRestartDelayReachesTheServiceOnlyAsDigits) {
    Simulator sim;
    struct Case {
        const char* typed;
        int sent;  // -1: refused, nothing sent
    };
    // Only digits pass, leading zeros dropped ("007" is sent as 7); empty, mixed or signed text is
    // refused with a box and no set_config.
    const Case cases[] = {{"", -1}, {"7a", -1}, {"-5", -1}, {"0", 0}, {"99", 99}, {"007", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts with fresh calls, prompts and dialog so none sees an earlier case's
        // save.
        sim.resetCalls();
        Prompt::clearShown();
        open(sim);
        retype("txt_autoreloaddelay", c.typed);
        save();
        if (c.sent < 0) {
            EXPECT_TRUE(sim.callLog("set_config").isEmpty());
            ASSERT_FALSE(Prompt::shown().empty());
            EXPECT_EQ(Prompt::shown()[0].text, "The value of 'restart delay' ist not valid.");
        } else {
            EXPECT_EQ(received(sim)["autoreloaddelay"], QJsonValue(c.sent));
        }
        dlg.reset();
    }
}

TEST_F(OptionsSimTest, ProgramMenuAndReplaceIoAsTheServiceSeesThem) {
    Simulator sim;
    sim.set("config", QJsonObject{{"plcprogram", "gone.py"}, {"replace_ios", "/opt/own.conf"}});
    sim.reply("get_filelist", QJsonArray{"b.py", ".placeholder", "A.py", "a.py"});
    open(sim);
    auto* menu = find<ProgramMenu>("opt_plcprogram");
    QStringList entries;
    for (int i = 0; i < menu->count(); ++i) entries << menu->itemText(i);
    // ".placeholder" is left out and the rest are ordered by byte value, uppercase first.
    EXPECT_EQ(entries, QStringList({"A.py", "a.py", "b.py"}));
    // A configured program missing from the device's list is still kept as the selection.
    EXPECT_EQ(menu->program(), "gone.py");
    // A path of its own selects entry 3 and opens the text field for it.
    EXPECT_EQ(find<QComboBox>("opt_replace_ios")->currentIndex(), 3);
    EXPECT_TRUE(find<QLineEdit>("txt_replace_ios")->isEnabled());
    EXPECT_FALSE(dlg->_changesdone());

    // One real change so the save goes through; program and replace_ios must pass unchanged.
    find<QCheckBox>("ckb_zeroonexit")->click();
    save();
    QJsonObject c = received(sim);
    EXPECT_EQ(c["plcprogram"], QJsonValue("gone.py"));
    EXPECT_EQ(c["replace_ios"], QJsonValue("/opt/own.conf"));

    // Choosing from the menus.
    open(sim);
    menu = find<ProgramMenu>("opt_plcprogram");
    // Entry 1 is "a.py" in the order checked above.
    menu->setCurrentIndex(1);
    auto* replace = find<QComboBox>("opt_replace_ios");
    replace->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt sends only on user choice, so the signal
    // is emitted by hand to run the handler that disables the text field.
    Q_EMIT replace->activated(2);
    EXPECT_FALSE(find<QLineEdit>("txt_replace_ios")->isEnabled());
    save();
    c = received(sim);
    EXPECT_EQ(c["plcprogram"], QJsonValue("a.py"));
    // Entry 2 stands for the file name "replace_ios.conf".
    EXPECT_EQ(c["replace_ios"], QJsonValue("replace_ios.conf"));
}

TEST_F(OptionsSimTest, LevelThreeShowsAndLevelFourEdits) {
    for (int level : {3, 4}) {
        SCOPED_TRACE(level);
        Simulator sim({"--access-level", QString::number(level)});
        open(sim);
        // Level 3 may look but not save or toggle; the argument field and the access-list button
        // stay usable.
        EXPECT_EQ(find<QPushButton>("btn_save")->isEnabled(), level == 4);
        EXPECT_EQ(find<QCheckBox>("ckb_autostart")->isEnabled(), level == 4);
        EXPECT_TRUE(find<QLineEdit>("txt_plcarguments")->isEnabled());
        EXPECT_TRUE(find<QPushButton>("btn_xmlrpcacl")->isEnabled());
        dlg.reset();
    }
}

TEST_F(OptionsSimTest, AnUnsortedAccessListIsSentWrittenOutAfterTheEditorCloses) {
    Simulator sim;
    sim.set("config", QJsonObject{{"xmlrpcacl", "127.0.0.2,3 127.0.0.1,4"}});
    auto& d = open(sim);
    EXPECT_FALSE(d._changesdone());
    // Queued before the click, so it fires inside the editor's modal loop and closes it there.
    whenModal([&] { d.xmlrpcAclDialog()->_checkclose(); });
    find<QPushButton>("btn_xmlrpcacl")->click();
    EXPECT_TRUE(d._changesdone());
    save();
    // The list is sent sorted by address, each entry "address,level", separated by spaces.
    EXPECT_EQ(received(sim)["xmlrpcacl"], QJsonValue("127.0.0.1,4 127.0.0.2,3"));
}

TEST_F(OptionsSimTest, MqttSettingsTravelAsTheirTypesAndThePasswordStaysOffStandardError) {
    Simulator sim;
    sim.set("config", QJsonObject{{"mqtt", 1}, {"mqttport", "1883"}});
    // Only the first set_config gets a null reply; the second save gets a normal one.
    sim.reply("set_config", QJsonValue(), 1);  // first save: a reply of no use
    auto& d = open(sim);
    ASSERT_TRUE(d.hasMqttRows());
    const QString password = QStringLiteral("pw-7f3a9c");
    whenModal([&] {
        MqttManager* m = d.mqttDialog();
        namedChild<QLineEdit>(m, "txt_mqttpassword")->setText(password);
        // The port field is found as a plain QWidget and set through its text property; the typed
        // "8883" must go out as the integer 8883.
        namedChild<QWidget>(m, "txt_mqttport")->setProperty("text", "8883");
        namedChild<QCheckBox>(m, "ckb_mqtttls_set")->setChecked(true);
        // _save ends the MQTT dialog so the click below returns.
        m->_save();
    });
    find<QPushButton>("btn_mqttsettings")->click();

    // Only what the two saves write is captured.
    StderrCapture err;
    save();  // answered with nil: may not have been saved
    save();
    const QByteArray ours = err.text();
    EXPECT_FALSE(ours.contains(password.toUtf8())) << ours.toStdString();
    EXPECT_FALSE(sim.errorOutput().contains(password));
    ASSERT_GE(Prompt::shown().size(), 3u);
    // Box 1 is the one for the null reply; its text must not quote the password.
    EXPECT_TRUE(Prompt::shown()[1].text.startsWith("The settings may not have been saved:"));
    EXPECT_FALSE(Prompt::shown()[1].text.contains(password));

    const QJsonObject c = received(sim);
    EXPECT_EQ(c["mqttpassword"], QJsonValue(password));
    EXPECT_EQ(c["mqttport"], QJsonValue(8883));
    EXPECT_EQ(c["mqtttls_set"], QJsonValue(1));
    // Missing from the configuration, the send interval goes out as 30.
    EXPECT_EQ(c["mqttsendinterval"], QJsonValue(30));
    EXPECT_TRUE(c["mqttbasetopic"].isString());
    EXPECT_TRUE(dlg->restartRequested());
}

TEST_F(OptionsSimTest, ATruthIntegerAndAStoredNegativePortAreTakenAsTheyCome) {
    Simulator sim;
    sim.set("config", QJsonObject{{"mqttport", -1}, {"mqttsendinterval", 45}});
    sim.reply("plcslaverunning", 1);
    sim.reply("mqttrunning", 0);
    sim.reply("set_config", 1, 0, true);  // saves, then answers the integer 1
    open(sim);
    // Integer replies from the state queries: 1 reads as running, 0 as stopped.
    EXPECT_EQ(find<QLabel>("lbl_slavestate")->text(), "running");
    EXPECT_EQ(find<QLabel>("lbl_mqttstate")->text(), "stopped");
    find<QCheckBox>("ckb_plcslave")->click();
    save();
    // The integer 1 counts as success: "Settings saved" follows and the dialog closes.
    ASSERT_EQ(Prompt::shown().size(), 2u) << Prompt::shown().at(1).text.toStdString();
    EXPECT_EQ(Prompt::shown()[1].text, "Settings saved");
    EXPECT_TRUE(dlg->restartRequested());
    EXPECT_FALSE(dlg->isVisible());
    const QJsonObject c = received(sim);
    // A stored negative port is sent back as it came.
    EXPECT_EQ(c["mqttport"], QJsonValue(-1));
    EXPECT_EQ(c["mqttsendinterval"], QJsonValue(45));
    EXPECT_EQ(sim.state()["config"].toObject()["plcslave"], QJsonValue(1));
    // A reply of 1 causes no second attempt.
    EXPECT_EQ(sim.callLog("set_config").size(), 1);
}

TEST_F(OptionsSimTest, ARefusedSaveKeepsTheDialogAndItsEdits) {
    Simulator sim;
    sim.set("set_config_result", false);
    open(sim);
    find<QCheckBox>("ckb_plcslave")->click();
    save();
    ASSERT_EQ(Prompt::shown().size(), 2u);
    // A false result keeps the dialog open with its edits and asks for no restart.
    EXPECT_EQ(Prompt::shown()[1].text,
              "The settings could not be saved. This can happen if values are wrong!");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->restartRequested());
    EXPECT_TRUE(dlg->_changesdone());
    // The simulator's stored configuration is unchanged.
    EXPECT_EQ(sim.state()["config"].toObject()["plcslave"], QJsonValue(0));
}

// The main window with the real dialogs.
class OptionsAftermathTest : public OptionsSimTest {
protected:
    std::unique_ptr<Gantrel> connect(Simulator& sim) {
        // Connects with the probe time-out, as the main window does for a new connection.
        setSocketTimeout(kTimeoutProbeSeconds);
        EXPECT_TRUE(saveConnections({{"sim", {"127.0.0.1", QString::number(sim.port())}}}));
        auto w = std::make_unique<Gantrel>();
        EXPECT_TRUE(connectAndWait(*w, "sim"));
        EXPECT_NE(w->cli(), nullptr) << sim.errorOutput().toStdString();
        // The call list starts after the connection, so later checks see only the options work.
        sim.resetCalls();
        return w;
    }
    // Calls after the last occurrence of `method`; if it never occurs, lastIndexOf gives -1 and
    // the whole list is returned.
    static QStringList after(const QStringList& calls, const QString& method) {
        return calls.mid(calls.lastIndexOf(method) + 1);
    }
};

TEST_F(OptionsAftermathTest, LoweringOnesOwnLevelThroughTheEditorReconnects) {
    Simulator sim;
    auto w = connect(sim);
    ASSERT_EQ(w->xmlmode(), 4);
    whenModal([&] {
        auto* d = w->findChild<VarkoOption*>();
        ASSERT_NE(d, nullptr);
        // The dialog loads its configuration asynchronously; nothing is touched before it
        // finished.
        ASSERT_TRUE(awaitAnswers([&] { return !d->opening(); }));
        // Queued before the click that opens the access-list editor, since that click blocks in
        // the editor's own loop.
        whenModal([&] {
            AclManager* ed = d->xmlrpcAclDialog();
            const char* const octets[] = {"127", "0", "0", "1"};
            for (int i = 0; i < 4; ++i)
                namedChild<QLineEdit>(ed, QStringLiteral("txt_ip%1").arg(i + 1).toLatin1())
                    ->setText(octets[i]);
            // Our own address at level 2, below the current level 4.
            namedChild<QSpinBox>(ed, "var_level")->setValue(2);
            namedChild<QPushButton>(ed, "btn_add")->click();
            namedChild<QPushButton>(ed, "btn_save")->click();
        });
        namedChild<QPushButton>(d, "btn_xmlrpcacl")->click();
        // Answers the box that follows the options save.
        Prompt::queueButton(Prompt::Button::Ok);
        namedChild<QPushButton>(d, "btn_save")->click();
    });
    // Kept to wait until the old connection has sent its last call.
    const DeviceServicePtr before = w->cli();
    w->plcoptions();
    ASSERT_TRUE(linkIdle(*before));  // the access level asked after the restart
    ASSERT_TRUE(awaitAnswers([&] { return !w->probing(); }));  // the new connection
    EXPECT_EQ(received(sim)["xmlrpcacl"], QJsonValue("127.0.0.1,2"));
    // After the save: the level is asked once, then a full reconnection probes methods, level and
    // version.
    EXPECT_EQ(after(sim.calls(), "set_config"),
              QStringList({"xmlmodus", "system.listMethods", "xmlmodus", "version"}));
    EXPECT_EQ(w->xmlmode(), 2);
    EXPECT_NE(w->cli(), nullptr);
    // The options dialog was closed and deleted.
    EXPECT_EQ(w->findChild<VarkoOption*>(), nullptr);
}

TEST_F(OptionsAftermathTest, ALostConnectionClosesTheSubDialogThenTheDialog) {
    Simulator sim;
    auto w = connect(sim);
    QPointer<VarkoOption> dialog;
    QPointer<MqttManager> sub;
    QStringList closed;
    whenModal([&] {
        dialog = w->findChild<VarkoOption*>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(awaitAnswers([&] { return !dialog->opening(); }));
        QObject::connect(dialog, &QDialog::finished, [&] { closed << "options"; });
        whenModal([&] {
            sub = dialog->mqttDialog();
            QObject::connect(sub, &QDialog::finished, [&] { closed << "mqtt"; });
            // Makes each status poll fail, so five polls lose the connection.
            sim.fault("plcexitcode", "fault", 1, "gone");
            Prompt::queueButton(Prompt::Button::Ok);  // the connection error
            // The fifth failed poll shows the connection error, answered by the queued Ok.
            for (int i = 0; i < 5; ++i) EXPECT_TRUE(pollAndWait(*w));
        });
        namedChild<QPushButton>(dialog, "btn_mqttsettings")->click();
    });
    w->plcoptions();
    // The MQTT dialog finishes before the options dialog that opened it.
    EXPECT_EQ(closed, QStringList({"mqtt", "options"}));
    EXPECT_TRUE(sub.isNull());
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(w->cli(), nullptr);
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_TRUE(Prompt::shown()[0].text.startsWith("Can not connect to Varko XML-RPC Service!"));
    // Nothing was saved while the dialogs closed.
    EXPECT_FALSE(sim.calls().contains("set_config"));
}

TEST_F(OptionsAftermathTest, LegacySaveWithAndWithoutImmediateEffect) {
    struct Case {
        Prompt::Button answer;
        bool restart;
        int levelAfter;
    };
    // No saves without restart and keeps level 3; Yes restarts the service at level 2 and
    // reconnects.
    const Case cases[] = {{Prompt::Button::No, false, 3}, {Prompt::Button::Yes, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restart);
        Prompt::clearShown();
        // Version 0.5.9 makes the window open the legacy options dialog.
        Simulator sim({"--version", "0.5.9"});
        auto w = connect(sim);
        ASSERT_EQ(w->xmlmode(), 3);
        whenModal([&] {
            auto* d = w->findChild<legacy::VarkoOption*>();
            ASSERT_NE(d, nullptr);
            ASSERT_TRUE(awaitAnswers([&] { return !d->opening(); }));
            // Upload off: the cascade keeps the two boxes above it.
            namedChild<QCheckBox>(d, "ckb_xmlmod3")->click();
            Prompt::queueButton(c.answer);
            namedChild<QPushButton>(d, "btn_save")->click();
        });
        const DeviceServicePtr before = w->cli();
        w->plcoptions();
        ASSERT_TRUE(linkIdle(*before));  // the access level asked after the restart
        ASSERT_TRUE(awaitAnswers([&] { return !w->probing(); }));  // a new connection, if any
        // Starts opposite to the expected value, so the check fails unless received() writes the
        // flag.
        bool restart = !c.restart;
        EXPECT_EQ(received(sim, &restart)["xmlrpc"], QJsonValue(2));
        EXPECT_EQ(restart, c.restart);
        EXPECT_EQ(sim.state()["access_level"], QJsonValue(c.levelAfter));
        EXPECT_EQ(w->xmlmode(), c.levelAfter);
        // version appears only on a reconnection, since the calls were reset after the first
        // connection.
        EXPECT_EQ(sim.calls().contains("version"), c.restart);  // reconnected
    }
}

}  // namespace
}  // namespace gantrel::test
