// The main window when things end: "Exit", the failure path under an open
// box of a panel, everything stopping at once before the connection error
// box, and the time-out a connect probes under.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <optional>

#include "gantrel_fixture.h"
#include "ui/mnemonics.h"
#include "support/modaldriver.h"

namespace gantrel::test {
namespace {

// Only a QMessageBox whose text starts with the connection error's opening counts; any other
// widget or box gives false.
bool isConnectionErrorBox(QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    return box && box->text().startsWith(QStringLiteral("Can not connect to Varko"));
}

// w must be a QMessageBox with an Ok button, because neither the cast nor the button lookup is
// checked here.
void clickOk(QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click(); }

// Ends the connection the way a lost device does: five failed polls.
void loseTheDevice(Gantrel& w, FakeService& fake) {
    // The failure path runs on the fifth failed poll in a row, which is why exactly five polls are
    // made.
    fake.setOffline(true);
    for (int i = 0; i < 5; ++i) w.tmr_plcrunning();
}

// After the developer and debug panels are opened, Exit must end the event loop with 0 and hide
// the window. Teardown must then destroy both panels without calling their close check or
// shutdown, without sending psstop and without any prompt.
TEST_F(GantrelTest, ExitEndsTheProgramWithoutClosingItsWindows) {
    Gantrel& w = connected();
    w.plcdevelop();
    w.plcdebug();
    ASSERT_NE(w.developframe(), nullptr);
    ASSERT_NE(w.debugframe(), nullptr);
    // Cleared so that only what Exit and the teardown push is checked below.
    events->clear();

    auto* exitEntry = child<QAction>("act_exit");
    ASSERT_NE(exitEntry, nullptr);
    // Queued with a zero delay so the trigger runs inside the exec below; a direct call would run
    // before any loop exists.
    QTimer::singleShot(0, exitEntry, &QAction::trigger);
    // The program's own event loop: "Exit" ends it.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(w.isVisible());

    // As the program does when its loop has ended.
    window.reset();
    // Delivers any deferred deletions left by the reset, so objects queued for deletion are gone
    // before their destroyed events are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(has(events, "developer:destroyed"));
    EXPECT_TRUE(has(events, "watch:destroyed"));
    EXPECT_FALSE(has(events, "developer:_checkclose"));
    EXPECT_FALSE(has(events, "developer:shutdown"));
    EXPECT_EQ(fake->count("psstop"), 0);
    EXPECT_TRUE(Prompt::shown().empty());
}

TEST_F(GantrelTest, ConnectProbesUnderTheShortTimeoutAndReconnectUnderTheLongOne) {
    struct Case {
        bool connectedBefore;
        bool reconnect;
        int expected;
    };
    // Each case gives the time-out the probe's listMethods call must see. Only a reconnect keeps
    // the connected time-out.
    const Case cases[] = {
        {false, false, kTimeoutProbeSeconds},
        {true, false, kTimeoutProbeSeconds},  // the 6 s of the held connection do not apply
        {true, true, kTimeoutConnectedSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "connected " << c.connectedBefore << ", reconnect "
                                        << c.reconnect);
        ASSERT_TRUE(saveConnections(
            {{"plant7", {"10.0.0.5", "55123"}}, {"plant9", {"10.0.0.9", "55123"}}}));
        auto other = std::make_shared<FakeService>();
        scriptService(other, "1.0.0", 4);
        std::vector<int> seen;
        // Records the socket time-out in force while the probe asks for the method list, then
        // answers with the scripted method names so the probe passes.
        other->handle("system.listMethods", [&seen, self = other.get()](const ValueList&) {
            seen.push_back(socketTimeout());
            ValueList names;
            for (const auto& m : self->scriptedMethods()) names.emplace_back(m);
            return Value(std::move(names));
        });
        // Clients are routed by address, so plant9's address reaches this service and plant7's
        // reaches the fixture's.
        services["10.0.0.9"] = other;
        Gantrel& w = make();
        if (c.connectedBefore) {
            w._opt_conn("plant7", false);
            // A held connection runs under the connected time-out, which the probe for plant9 must
            // then replace or keep according to the case.
            ASSERT_EQ(socketTimeout(), kTimeoutConnectedSeconds);
        }
        w._opt_conn("plant9", c.reconnect);
        // One entry means the probe asked for the method list exactly once.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.front(), c.expected);
        EXPECT_EQ(w.varkoname(), "plant9");
        // After any successful connect, the connected time-out is in force again.
        EXPECT_EQ(socketTimeout(), kTimeoutConnectedSeconds);
        window.reset();
        // Puts back the probe time-out so the next case starts from it.
        setSocketTimeout(kTimeoutProbeSeconds);
    }
}

// Names and addresses must appear with their percent signs intact. For example, "Plant %3" at "%1"
// must show "Plant %3 - %1:55123", so no part may be treated as an argument placeholder by a later
// substitution.
TEST_F(GantrelTest, ConnectionFieldKeepsPercentSignsOfNamesAndAddresses) {
    const struct {
        const char* name;
        const char* address;
        const char* expected;
    } cases[] = {
        {"plant7", "10.0.0.5", "plant7 - 10.0.0.5:55123"},
        {"Plant %1", "10.0.0.5", "Plant %1 - 10.0.0.5:55123"},
        {"%2%3", "10.0.0.5", "%2%3 - 10.0.0.5:55123"},
        {"Plant %3", "%1", "Plant %3 - %1:55123"},
        {"link-local", "fe80::1%2", "link-local - fe80::1%2:55123"},
        {"%1%2%3", "fe80::1%3", "%1%2%3 - fe80::1%3:55123"},
    };
    for (const auto& c : cases) {
        // The saved port "055123" is shown as 55123 in every expected text.
        ASSERT_TRUE(saveConnections({{c.name, {c.address, "055123"}}}));
        Gantrel& w = make();
        w._opt_conn(c.name, false);
        ASSERT_NE(w.cli(), nullptr) << c.name;
        EXPECT_EQ(child<QLineEdit>("txt_connect")->text(), QString::fromUtf8(c.expected));
        window.reset();
    }
}

// A panel whose own handler waits in a real box when the device is lost.
class AskingPanel : public DeveloperPanel {
public:
    // The destructor and both close hooks push to the shared event list, so the test can see which
    // of them the window called.
    AskingPanel(QWidget* parent, Events ev) : DeveloperPanel(parent), ev_(std::move(ev)) {}
    ~AskingPanel() override { ev_->push_back("panel:destroyed"); }
    void _checkclose() override { ev_->push_back("panel:_checkclose"); }
    void shutdown() override { ev_->push_back("panel:shutdown"); }

    // As a button's handler would: ask, then act only if still there.
    void askAndAct(std::optional<bool>* answer) {
        // The QPointer turns null if the panel is deleted while the box's nested loop runs, so
        // nothing touches the panel's members after that.
        QPointer<AskingPanel> self(this);
        const bool yes = Prompt::askYesNo(this, "Question", "Upload the changed files?");
        *answer = yes;
        if (!self) return;
        ev_->push_back(yes ? "panel:acted" : "panel:declined");
    }

private:
    Events ev_;
};

// The device is lost while the panel's own question box is open. The box must return No, the panel
// must be deleted after its close check, and it must neither act nor decline.
TEST_F(GantrelTest, PanelDestroyedWhileItsOwnBoxWaitsAnswersNo) {
    WindowKinds kinds = allKinds();
    auto ev = events;
    // The developer factory is replaced so that plcdevelop builds an AskingPanel.
    kinds.developer = [ev](QWidget* p, DeviceServicePtr, int, const QString&) -> DeveloperPanel* {
        return new AskingPanel(p, ev);
    };
    scriptService(fake, "1.0.0", 4);
    ASSERT_TRUE(saveConnections({{"plant7", {"10.0.0.5", "55123"}}}));
    Gantrel& w = make(std::move(kinds));
    w._opt_conn("plant7", false);
    w.plcdevelop();
    QPointer<AskingPanel> panel = dynamic_cast<AskingPanel*>(w.developframe());
    ASSERT_NE(panel, nullptr);

    RealPrompts real;
    bool errorShown = false;
    // When a message box parented to the panel opens, a second watcher is armed for the connection
    // error box, and the device is lost while the question is still open.
    whenShown(
        [&](QWidget* box) {
            return qobject_cast<QMessageBox*>(box) && box->parentWidget() == panel;
        },
        [&](QWidget*) {
            // The poll fails underneath the panel's box; its own error box
            // opens on top and is answered.
            whenShown(isConnectionErrorBox, [&](QWidget* box) {
                errorShown = true;
                clickOk(box);
            });
            loseTheDevice(w, *fake);
        });
    std::optional<bool> answer;
    // Returns only after the panel's box has closed; by then the failure path has run and deleted
    // the panel.
    panel->askAndAct(&answer);

    EXPECT_TRUE(errorShown);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(panel.isNull());
    // The close check ran, but neither acted nor declined was pushed, so askAndAct returned early
    // at its null QPointer.
    EXPECT_TRUE(has(events, "panel:_checkclose"));
    EXPECT_FALSE(has(events, "panel:acted"));
    EXPECT_FALSE(has(events, "panel:declined"));
    EXPECT_EQ(w.cli(), nullptr);
}

// Windows with a real timer and a separate window of their own, counting
// every tick, as the watch panel and the log window have.
struct Ticks {
    // Incremented on every timer tick.
    int count = 0;
    // Whether the panel's own separate window was visible at the latest tick.
    bool ownWindowVisible = false;
};

// A watch panel with a 1 ms counting timer and a separate top-level "device 1" window, shown at
// construction. hideallwindows hides that window, stopAutoRefresh stops the timer, and shutdown
// does both.
class TickingWatch : public WatchPanel {
public:
    TickingWatch(QWidget* parent, std::shared_ptr<Ticks> ticks)
        : WatchPanel(parent), ticks_(std::move(ticks)), devices_(new QWidget) {
        devices_->setWindowTitle(QStringLiteral("device 1"));
        devices_->show();
        // Each tick also records the separate window's visibility, which proves it was shown
        // before the device is lost.
        connect(&timer_, &QTimer::timeout, this, [this] {
            ++ticks_->count;
            ticks_->ownWindowVisible = devices_->isVisible();
        });
        // At 1 ms, any pass of the event loop while the timer is armed raises the count.
        timer_.start(1);
    }
    bool gaveUp() const override { return false; }
    void hideallwindows() override { devices_->hide(); }
    void stopAutoRefresh() override { timer_.stop(); }
    void stopWriting() override {}
    void shutdown() override {
        timer_.stop();
        devices_->hide();
    }

private:
    std::shared_ptr<Ticks> ticks_;
    // Created without a parent, so it is its own top-level window; the unique_ptr deletes it with
    // the panel.
    std::unique_ptr<QWidget> devices_;
    QTimer timer_;
};

// A log window counting ticks of its own 1 ms timer. Shutdown stops the timer and hides the
// window.
class TickingLogs : public LogWindow {
public:
    TickingLogs(QWidget* parent, std::shared_ptr<Ticks> ticks)
        : LogWindow(parent), ticks_(std::move(ticks)) {
        connect(&timer_, &QTimer::timeout, this, [this] { ++ticks_->count; });
        timer_.start(1);
    }
    void shutdown() override {
        timer_.stop();
        hide();
    }

private:
    std::shared_ptr<Ticks> ticks_;
    QTimer timer_;
};

// When the connection error box opens, both timers must already be stopped, and the separate
// device window and the log window must be hidden. The counts must not change while the box waits.
TEST_F(GantrelTest, NothingTicksWhileTheConnectionErrorBoxWaits) {
    auto watchTicks = std::make_shared<Ticks>();
    auto logTicks = std::make_shared<Ticks>();
    WindowKinds kinds = allKinds();
    kinds.watch = [watchTicks](QWidget* p, DeviceServicePtr, int) -> WatchPanel* {
        return new TickingWatch(p, watchTicks);
    };
    kinds.logs = [logTicks](QWidget* p, DeviceServicePtr) -> LogWindow* {
        return new TickingLogs(p, logTicks);
    };
    scriptService(fake, "1.0.0", 4);
    ASSERT_TRUE(saveConnections({{"plant7", {"10.0.0.5", "55123"}}}));
    Gantrel& w = make(std::move(kinds));
    w._opt_conn("plant7", false);
    w.plcdebug();
    w.plclogs();
    QPointer<QWidget> logs = w.tklogs();
    ASSERT_TRUE(logs && w.debugframe());

    // Both tick before the device is lost.
    QElapsedTimer clock;
    clock.start();
    // Runs the event loop in 10 ms slices, for at most 20 s, until both windows have ticked at
    // least once.
    while ((watchTicks->count == 0 || logTicks->count == 0) && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_GT(watchTicks->count, 0);
    ASSERT_GT(logTicks->count, 0);
    ASSERT_TRUE(watchTicks->ownWindowVisible);

    RealPrompts real;
    // -1 marks a count not yet read, so watchAtBox at 0 or above proves the box handler ran.
    int watchAtBox = -1, logAtBox = -1, watchLater = -1, logLater = -1;
    // Both start as true, so a false at the end must have been set by the handler.
    bool deviceWindowShown = true, logShown = true;
    whenShown(isConnectionErrorBox, [&](QWidget* box) {
        watchAtBox = watchTicks->count;
        logAtBox = logTicks->count;
        deviceWindowShown = false;
        // The device window is found by its title among the top-level widgets, because it has no
        // parent to reach it through.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowTitle() == QStringLiteral("device 1") && top->isVisible())
                deviceWindowShown = true;
        logShown = logs && logs->isVisible();
        // The box stays open over many rounds of the event loop, in which a
        // 1 ms timer would have fired.
        afterPolls(40, [&, box] {
            watchLater = watchTicks->count;
            logLater = logTicks->count;
            clickOk(box);
        });
    });
    // From the program's event loop, as the poll runs: the panel and the log
    // window are deleted only once control is back there, after the box.
    QEventLoop loop;
    // The poll is run from a timer inside a local event loop, so control returns to a loop after
    // the box closes.
    QTimer::singleShot(0, &loop, [&] {
        loseTheDevice(w, *fake);
        loop.quit();
    });
    loop.exec();

    EXPECT_GE(watchAtBox, 0);
    // Equal counts mean no tick happened while the box was open.
    EXPECT_EQ(watchLater, watchAtBox);
    EXPECT_EQ(logLater, logAtBox);
    EXPECT_FALSE(deviceWindowShown);
    EXPECT_FALSE(logShown);
}

// A name containing HTML tags must appear literally in the field and in the connect menu. A
// version with a link and an "&" must appear verbatim in a plain-text warning box.
TEST_F(GantrelTest, DeviceVersionAndNamesAreShownAsTheyAre) {
    const QString name = QStringLiteral("<b>R&D</b> <img src=\"/etc/passwd\">");
    // A service without the log methods: the log gate asks the version
    // afresh and puts it into its warning.
    fake = std::make_shared<FakeService>();
    fake->reply("xmlmodus", 4);
    fake->reply("plcexitcode", -1);
    fake->reply("version", "0.4.0");
    ASSERT_TRUE(saveConnections({{name, {"10.0.0.5", "55123"}}}));
    Gantrel& w = make();
    w._opt_conn(name, false);
    ASSERT_NE(w.cli(), nullptr);
    EXPECT_EQ(child<QLineEdit>("txt_connect")->text(), name + " - 10.0.0.5:55123");
    QAction* entry = child<QMenu>("menu_connect")->actions().value(0);
    ASSERT_NE(entry, nullptr);
    // Only the added key marker is stripped; the name's own "&" and its tags remain.
    EXPECT_EQ(withoutMnemonic(entry->text()), QStringLiteral("<b>R&D</b> <img src=\"/etc/passwd\">"));

    const QString version = QStringLiteral("<a href=\"http://evil.example/\">0.4</a> &Now");
    // The version is changed after the connect, so the warning's text must come from a fresh ask,
    // not from the probe.
    fake->reply("version", version.toStdString());
    RealPrompts real;
    QString shown;
    // Starts as RichText, so only the label's real format can satisfy the PlainText check.
    Qt::TextFormat format = Qt::RichText;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        // qt_msgbox_label is the object name of the QLabel that shows a QMessageBox's main text.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            shown = label->text();
            format = label->textFormat();
        }
        box->button(QMessageBox::Ok)->click();
    });
    w.plclogs();
    EXPECT_TRUE(shown.contains(QStringLiteral("in version ") + version + QStringLiteral(" of Sorbel")))
        << shown.toStdString();
    // Plain text makes the label show tags and "&" as characters instead of interpreting them.
    EXPECT_EQ(format, Qt::PlainText);
}

}  // namespace
}  // namespace gantrel::test
