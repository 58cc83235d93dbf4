// The main window's gates and its child windows: which window opens under
// which access level, version or method list, what it is handed, and how the
// windows of a connection are closed when it ends or changes.

#include <QAction>
#include <algorithm>

#include "gantrel_fixture.h"
#include "ui/mnemonics.h"

namespace gantrel::test {
namespace {

// Runs the deferred deletes now, so windows removed with deleteLater are gone and their
// "destroyed" entries are in events before the checks.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// For each level from 0 to 4, the three gated actions are triggered. The expected open or refused
// result is checked, together with one warning per refusal.
TEST_F(GantrelTest, AccessLevelGates) {
    struct Case {
        int level;
        bool options, program, developer;
    } cases[] = {{0, false, false, false},
                 {1, false, false, false},
                 {2, true, true, false},
                 {3, true, true, true},
                 {4, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // Each case starts its own record; connected() then replaces the previous case's window.
        events->clear();
        Gantrel& w = connected("1.0.0", c.level);
        Prompt::clearShown();
        // Runs inside whichever modal loop is open and rejects it, so trigger() returns. A dialog
        // the gate refused never reaches this.
        duringModal = [&w] {
            if (w.tkoptions()) w.tkoptions()->reject();
            if (w.tkprogram()) w.tkprogram()->reject();
        };

        w.findChild<QAction*>("act_plcoptions")->trigger();
        w.findChild<QAction*>("act_plcprogram")->trigger();
        w.findChild<QAction*>("act_plcdevelop")->trigger();

        // A destroyed entry proves the dialog was built, shown and closed again.
        EXPECT_EQ(has(events, "options:destroyed"), c.options);
        EXPECT_EQ(has(events, "program:destroyed"), c.program);
        EXPECT_EQ(w.developframe() != nullptr, c.developer);
        // Worked example: at level 2, options and program open and the developer panel is refused,
        // so refused = 0 + 0 + 1 = 1. At level 0 it is 3.
        const int refused = !c.options + !c.program + !c.developer;
        ASSERT_EQ(Prompt::shown().size(), std::size_t(refused));
        for (const auto& s : Prompt::shown()) {
            EXPECT_EQ(s.kind, Prompt::Kind::Warning);
            EXPECT_EQ(s.title, "Warning");
            EXPECT_EQ(s.text, tooSmall());
            // Each warning must be parented to the main window at the moment it is shown.
            EXPECT_EQ(s.parentAtShow, &w);
        }
        if (c.program) {
            EXPECT_EQ(programArgs.first, c.level);
            EXPECT_EQ(programArgs.second, "plant7");
        }
        EXPECT_FALSE(safetyFired);
        // Nothing was sent: the options aftermath needs a save.
        EXPECT_TRUE(fake->calls().empty());
    }
}

// The method list lacks load_plclog, so the log gate refuses. The warning must name the version
// the service reports when the action is triggered, not the one from connecting.
TEST_F(GantrelTest, LogGateWarnsWithTheVersionAskedAtThatMoment) {
    fake->reply("system.listMethods", ValueList{Value("plcexitcode"), Value("psstart")});
    ASSERT_TRUE(saveConnections({{"plant7", {"10.0.0.5", "55123"}}}));
    Gantrel& w = make();
    w._opt_conn("plant7", false);
    ASSERT_NE(w.cli(), nullptr);
    fake->reply("version", "0.4.0");  // the service was updated meanwhile
    fake->clearCalls();

    w.findChild<QAction*>("act_plclog")->trigger();
    // Only version is asked at the trigger, which is how the message gets the new 0.4.0.
    EXPECT_EQ(fake->methodsCalled(), (std::vector<std::string>{"version"}));
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Warning);
    EXPECT_EQ(Prompt::shown()[0].title, "Warning");
    EXPECT_EQ(Prompt::shown()[0].text,
              "This version of Logviewer ist not supported in version 0.4.0 of Sorbel on your "
              "Varko! You need at least version 0.4.1.");
    EXPECT_EQ(w.tklogs(), nullptr);

    // When the version call fails too, the operation just ends.
    Prompt::clearShown();
    // When version fails at the transport, the action ends with no box and the connection is kept.
    fake->failTransport("version");
    w.plclogs();
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_NE(w.cli(), nullptr);
}

// Wraps the log factory to count how many log windows are built; inner is the allKinds() factory
// that the wrapper forwards to.
TEST_F(GantrelTest, LogWindowOpensOnceAndAgainAfterItWasClosed) {
    int made = 0;
    WindowKinds kinds = allKinds();
    auto inner = kinds.logs;
    kinds.logs = [&made, inner](QWidget* p, DeviceServicePtr c) {
        ++made;
        return inner(p, std::move(c));
    };
    ASSERT_TRUE(saveConnections({{"plant7", {"10.0.0.5", "55123"}}}));
    Gantrel& w = make(std::move(kinds));
    w._opt_conn("plant7", false);
    w.tmr_plcrunning();

    child<QPushButton>("btn_logs")->click();
    ASSERT_NE(w.tklogs(), nullptr);
    // The log window must be a top-level window of its own, not a child laid out inside the main
    // window.
    EXPECT_TRUE(w.tklogs()->isWindow());
    EXPECT_TRUE(w.tklogs()->isVisible());
    // The menu action, the second way in, finds the window open and builds no new one.
    w.findChild<QAction*>("act_plclog")->trigger();
    EXPECT_EQ(made, 1);

    // Closed by the window manager: the next press opens a new one.
    w.tklogs()->close();
    // The test expects tklogs() to report null once the deferred delete has run, and the next
    // press to build a second window.
    flushDeletes();
    EXPECT_EQ(w.tklogs(), nullptr);
    EXPECT_TRUE(has(events, "logs:destroyed"));
    child<QPushButton>("btn_logs")->click();
    EXPECT_EQ(made, 2);
    EXPECT_NE(w.tklogs(), nullptr);
    EXPECT_TRUE(Prompt::shown().empty());
}

// Without psstart in the method list, the watch button warns with the current version and is then
// disabled; only the next poll enables it again.
TEST_F(GantrelTest, WatchModeWithoutPsstartWarnsAndWaitsForThePoll) {
    fake->reply("system.listMethods", ValueList{Value("plcexitcode"), Value("load_plclog")});
    ASSERT_TRUE(saveConnections({{"plant7", {"10.0.0.5", "55123"}}}));
    Gantrel& w = make();
    w._opt_conn("plant7", false);
    w.tmr_plcrunning();
    // Scripted after connecting, so only the version asked at the click is 0.5.2.
    fake->reply("version", "0.5.2");
    auto* button = child<QPushButton>("btn_debug");
    ASSERT_TRUE(button->isEnabled());

    button->click();
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].title, "Warning");
    EXPECT_EQ(Prompt::shown()[0].text,
              "The watch mode ist not supported in version 0.5.2 of Sorbel on your Varko! You "
              "need at least version 0.5.3! Maybe the python3-tivoma2 module is not installed "
              "on your Varko at least version 2.0.0.");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(w.debugframe(), nullptr);
    w.tmr_plcrunning();
    EXPECT_TRUE(button->isEnabled());
}

// The three presses first build and show the panel, then hide it, and finally, after it gave up,
// discard it.
TEST_F(GantrelTest, WatchPanelToggles) {
    Gantrel& w = connected();
    auto* button = child<QPushButton>("btn_debug");

    button->click();
    ASSERT_NE(w.debugframe(), nullptr);
    EXPECT_TRUE(w.debugframe()->isVisible());
    EXPECT_TRUE(button->isEnabled());
    // Below the button, as wide as the column.
    QApplication::processEvents();
    // Read after processEvents() above has let the layout place the panel.
    EXPECT_GT(w.debugframe()->y(), button->y());
    EXPECT_EQ(w.debugframe()->width(), button->width());

    button->click();
    EXPECT_FALSE(w.debugframe()->isVisible());
    // Hiding records these three calls in this order and no shutdown, so the panel is kept for the
    // next press.
    EXPECT_EQ(*events, (std::vector<std::string>{"watch:hideallwindows", "watch:stopAutoRefresh",
                                                  "watch:stopWriting"}));
    EXPECT_TRUE(button->isEnabled());
    // Hiding sends nothing to the service.
    EXPECT_TRUE(fake->calls().empty());

    // A panel that gave up is discarded; the next press builds a new one.
    static_cast<WatchDouble*>(w.debugframe())->gaveUp_ = true;
    button->click();
    EXPECT_EQ(w.debugframe(), nullptr);
    // The button is disabled after the discard. The poll below enables it again, and the press
    // after that builds a new panel.
    EXPECT_FALSE(button->isEnabled());
    flushDeletes();
    EXPECT_TRUE(has(events, "watch:destroyed"));
    // Discarding a panel sends nothing to the service either.
    EXPECT_TRUE(fake->calls().empty());
    w.tmr_plcrunning();
    button->click();
    ASSERT_NE(w.debugframe(), nullptr);
    EXPECT_TRUE(w.debugframe()->isVisible());
    EXPECT_TRUE(Prompt::shown().empty());
}

// A throw from the watch factory becomes a warning titled "Error", whose detail carries the fault
// number and text from the fixture; the button stays usable.
TEST_F(GantrelTest, WatchPanelThatCannotBeBuiltShowsTheKestrixError) {
    Gantrel& w = connected();
    watchBuildFails = true;
    child<QPushButton>("btn_debug")->click();
    EXPECT_EQ(w.debugframe(), nullptr);
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Warning);
    EXPECT_EQ(Prompt::shown()[0].title, "Error");
    EXPECT_EQ(Prompt::shown()[0].text,
              "Can not load Kestrix configuration. \nDid you create a hardware configuration? "
              "Please check this in Kestrix!");
    EXPECT_EQ(Prompt::shown()[0].detail, "The Varko answered with fault 1: no IO table");
    EXPECT_TRUE(child<QPushButton>("btn_debug")->isEnabled());

    // The service is lost while the box waits: the button stays disabled.
    Prompt::clearShown();
    // The callback runs while the box is up: the service goes offline and several polls run, so
    // the connection is lost before the box returns.
    Prompt::queueAnswer({Prompt::Button::Ok, {}, [this, &w] {
                             fake->setOffline(true);
                             for (int i = 0; i < 5; ++i) w.tmr_plcrunning();
                         }});
    child<QPushButton>("btn_debug")->click();
    // The lost connection shows an error box of its own, and the button stays disabled because no
    // client is left.
    EXPECT_EQ(w.cli(), nullptr);
    EXPECT_EQ(shownOf(Prompt::Kind::Error).size(), 1u);
    EXPECT_FALSE(child<QPushButton>("btn_debug")->isEnabled());
}

// The action toggles the developer panel. Hiding calls only _checkclose, and showing it again
// reuses the same panel with no new entry.
TEST_F(GantrelTest, DeveloperPanelTogglesAndStoresWhenHidden) {
    Gantrel& w = connected();
    QAction* act = w.findChild<QAction*>("act_plcdevelop");
    const int narrow = w.width();
    act->trigger();
    ASSERT_NE(w.developframe(), nullptr);
    EXPECT_TRUE(w.developframe()->isVisible());
    // To the right of the main column; the window grows with it.
    QApplication::processEvents();
    EXPECT_GT(w.developframe()->x(), child<QPushButton>("btn_start")->x());
    // sizeHint() is compared with the width from before the panel existed, because the panel makes
    // the window want more room.
    EXPECT_GT(w.sizeHint().width(), narrow);
    act->trigger();
    EXPECT_FALSE(w.developframe()->isVisible());
    EXPECT_EQ(*events, (std::vector<std::string>{"developer:_checkclose"}));
    act->trigger();
    EXPECT_TRUE(w.developframe()->isVisible());
    // Still only the one entry from hiding, because showing again records nothing.
    EXPECT_EQ(events->size(), 1u);
}

// plant7 goes to fake and lab to its own FakeService by address, so each psstop and poll can be
// traced to the service that got it.
TEST_F(GantrelTest, ConnectingClosesTheOldConnectionsWindowsInOrder) {
    ASSERT_TRUE(
        saveConnections({{"plant7", {"10.0.0.5", "55123"}}, {"lab", {"10.0.0.6", "55123"}}}));
    auto lab = std::make_shared<FakeService>();
    scriptService(lab, "1.0.0", 4);
    services["10.0.0.6"] = lab;
    Gantrel& w = make();
    w._opt_conn("plant7", false);
    w.tmr_plcrunning();
    w.plcdevelop();
    w.plclogs();
    w.plcdebug();
    ASSERT_TRUE(w.developframe() && w.tklogs() && w.debugframe());
    fake->clearCalls();
    bool panelGoneAtPsstop = false;
    // The handler writes into the same events vector. The psstop therefore lands in order among
    // the window entries, and the handler can see whether the watch panel was already gone.
    fake->handle("psstop", [&](const ValueList&) {
        events->push_back("psstop");
        panelGoneAtPsstop = w.debugframe() == nullptr;
        return Value(true);
    });

    w._opt_conn("lab", false);
    // Expected order: each panel's shutdown, then the developer _checkclose and the log window's
    // close, and only then psstop to the old service.
    EXPECT_EQ(*events,
              (std::vector<std::string>{"developer:shutdown", "watch:shutdown", "logs:shutdown",
                                        "developer:_checkclose", "logs:close", "psstop"}));
    EXPECT_TRUE(panelGoneAtPsstop);
    // psstop goes to the old service, and none goes to the new one.
    EXPECT_EQ(lab->count("psstop"), 0);
    // The new connection's calls go to the new service.
    const int polls = lab->count("plcexitcode");
    w.tmr_plcrunning();
    EXPECT_EQ(lab->count("plcexitcode"), polls + 1);
    EXPECT_EQ(child<QLineEdit>("txt_connect")->text(), "lab - 10.0.0.6:55123");
    flushDeletes();
    EXPECT_TRUE(has(events, "developer:destroyed"));
    EXPECT_TRUE(has(events, "watch:destroyed"));
    EXPECT_TRUE(has(events, "logs:destroyed"));

    // Choosing the active connection again also closes its windows and makes
    // a new client; a failing psstop does not stop that.
    w.plcdebug();
    // The new watch panel on lab makes the reconnect send a psstop, and that psstop is set to fail
    // at the transport.
    lab->failTransport("psstop");
    const std::size_t before = clientsMade.size();
    w._opt_conn("lab", false);
    EXPECT_EQ(w.debugframe(), nullptr);
    EXPECT_EQ(lab->count("psstop"), 1);
    // The test expects two clients to be made when reconnecting to the same name.
    EXPECT_EQ(clientsMade.size(), before + 2);
    EXPECT_NE(w.cli(), nullptr);
    // The failed psstop shows no box.
    EXPECT_TRUE(Prompt::shown().empty());
}

// For options and then for program, the service is lost while the modal dialog runs. The dialog,
// the log window and the watch panel must all be closed before the connection error box appears.
TEST_F(GantrelTest, LostServiceClosesTheOpenModalDialogFirst) {
    enum class Which { Options, Program };
    for (Which which : {Which::Options, Which::Program}) {
        SCOPED_TRACE(which == Which::Options ? "options" : "program");
        events->clear();
        Prompt::clearShown();
        Gantrel& w = connected();
        w.plclogs();
        w.plcdebug();
        const std::string tag = which == Which::Options ? "options" : "program";
        // Inside the dialog's own event loop the service goes away and the
        // polls go on, as the timer would run them.
        duringModal = [this, &w] {
            fake->setOffline(true);
            for (int i = 0; i < 5; ++i) w.tmr_plcrunning();
        };
        // Set by the box's callback, so it records the window state at the moment the box is
        // shown.
        bool closedBeforeBox = false;
        Prompt::queueAnswer({Prompt::Button::Ok, {}, [&] {
                                 closedBeforeBox = has(events, tag + ":closed") &&
                                                   has(events, "logs:close") &&
                                                   w.debugframe() == nullptr;
                             }});
        if (which == Which::Options)
            w.plcoptions();
        else
            w.plcprogram();

        // This flag would be set had armSafety closed the dialog, so its being false shows the
        // lost connection closed it.
        EXPECT_FALSE(safetyFired);
        EXPECT_TRUE(closedBeforeBox);
        EXPECT_TRUE(has(events, tag + ":destroyed"));
        EXPECT_EQ(w.tkoptions(), nullptr);
        EXPECT_EQ(w.tkprogram(), nullptr);
        EXPECT_EQ(w.cli(), nullptr);
        ASSERT_EQ(shownOf(Prompt::Kind::Error).size(), 1u);
        EXPECT_EQ(shownOf(Prompt::Kind::Error)[0].text, connectionError());
        // connected() scripts the replies again but not the offline flag, so the flag is cleared
        // by hand for the next pass.
        fake->setOffline(false);
        duringModal = nullptr;
    }
}

// A restart request with the level unchanged: after xmlmodus only psstart is called, no new client
// is made and the watch panel stays.
TEST_F(GantrelTest, OptionsSavedWithImmediateEffectAndTheSameLevelRestartWatching) {
    Gantrel& w = connected();
    w.plcdebug();
    optionsRestart = true;
    // Accepting inside the modal loop makes plcoptions() end with a saved dialog.
    duringModal = [&w] { w.tkoptions()->accept(); };
    const std::size_t made = clientsMade.size();
    fake->clearCalls();
    w.plcoptions();
    EXPECT_EQ(fake->methodsCalled(), (std::vector<std::string>{"xmlmodus", "psstart"}));
    EXPECT_EQ(clientsMade.size(), made);
    EXPECT_NE(w.debugframe(), nullptr);

    // Without a watch panel nothing follows the level check.
    w._closeall();
    fake->clearCalls();
    w.plcoptions();
    EXPECT_EQ(fake->methodsCalled(), (std::vector<std::string>{"xmlmodus"}));

    // A dialog that could not load the configuration, or no restart asked:
    // nothing at all.
    for (auto [loaded, restart] : {std::pair{false, true}, std::pair{true, false}}) {
        optionsLoaded = loaded;
        optionsRestart = restart;
        w.plcdebug();
        fake->clearCalls();
        w.plcoptions();
        EXPECT_TRUE(fake->calls().empty());
    }
    EXPECT_TRUE(Prompt::shown().empty());
}

// The level drops from 4 to 3, so the session is rebuilt. The old service gets psstop, and a new
// client probes the method list, level and version.
TEST_F(GantrelTest, OptionsChangingTheLevelReconnectUnderTheLongTimeout) {
    Gantrel& w = connected("1.0.0", 4);
    w.plcdebug();
    optionsRestart = true;
    duringModal = [&w] { w.tkoptions()->accept(); };
    int probeTimeout = 0;
    // The handler samples the socket timeout at the moment of the probe.
    fake->handle("system.listMethods", [&](const ValueList&) {
        probeTimeout = socketTimeout();
        ValueList names;
        for (const char* m : {"plcexitcode", "load_plclog", "psstart", "psstop"})
            names.emplace_back(m);
        return Value(names);
    });
    fake->reply("xmlmodus", 3);
    const std::size_t made = clientsMade.size();
    fake->clearCalls();
    w.plcoptions();

    EXPECT_EQ(fake->methodsCalled(),
              (std::vector<std::string>{"xmlmodus", "psstop", "system.listMethods", "xmlmodus",
                                        "version"}));
    // The probe ran under the connected timeout, not under the probe timeout that SetUp set.
    EXPECT_EQ(probeTimeout, kTimeoutConnectedSeconds);
    // The test expects two more clients for this reconnect.
    EXPECT_EQ(clientsMade.size(), made + 2);
    EXPECT_EQ(w.xmlmode(), 3);
    EXPECT_EQ(w.debugframe(), nullptr);
    EXPECT_NE(w.cli(), nullptr);
    EXPECT_TRUE(Prompt::shown().empty());
}

// After the table loses plant7, a level change from options makes the window reconnect by a name
// it can no longer find, and this must end like a lost connection.
TEST_F(GantrelTest, ReconnectAfterOptionsForAVanishedNameTakesTheFailurePath) {
    Gantrel& w = connected("1.0.0", 4);
    // The connections dialog removed the active connection meanwhile.
    ASSERT_TRUE(saveConnections({{"lab", {"10.0.0.6", "55123"}}}));
    optionsRestart = true;
    duringModal = [&w] { w.tkoptions()->accept(); };
    // The table is read again after the info window, with or without a
    // connection; the active connection is not touched by that.
    w.infowindow();
    EXPECT_NE(w.cli(), nullptr);
    EXPECT_EQ(w.dict_conn().count("plant7"), 0u);
    // Level 2 differs from the 4 used when connecting, so accepting options leads to a reconnect.
    fake->reply("xmlmodus", 2);
    w.plcoptions();
    EXPECT_EQ(w.cli(), nullptr);
    ASSERT_EQ(shownOf(Prompt::Kind::Error).size(), 1u);
    EXPECT_EQ(shownOf(Prompt::Kind::Error)[0].text, connectionError());
}

// Closing the window shuts the panels down and stops the service once. Destroying it without a
// close event does neither, but still destroys the panels.
TEST_F(GantrelTest, CloseButtonClosesChildWindowsButExitDoesNot) {
    {
        Gantrel& w = connected();
        w.plcdevelop();
        w.plcdebug();
        // close() delivers a close event, which runs the window's shutdown steps.
        w.close();
        EXPECT_TRUE(has(events, "developer:_checkclose"));
        EXPECT_EQ(fake->count("psstop"), 1);
    }
    events->clear();
    {
        Gantrel& w = connected();
        w.plcdevelop();
        w.plcdebug();
        // "Exit" ends the event loop; the window is then destroyed as is.
        window.reset();
        EXPECT_FALSE(has(events, "developer:_checkclose"));
        EXPECT_TRUE(has(events, "developer:destroyed"));
        // No close event ran, so no psstop was sent.
        EXPECT_EQ(fake->count("psstop"), 0);
    }
}

// The connections dialog rewrites the table while it is open. Afterwards the menu lists the new
// names and the current connection is kept.
TEST_F(GantrelTest, ConnectionsDialogRebuildsTheMenuAndLeavesTheConnection) {
    WindowKinds kinds = allKinds();
    QWidget* openedOn = nullptr;
    kinds.connections = [&openedOn](QWidget* parent) {
        auto* d = new QDialog(parent);
        openedOn = parent;
        // Writing the table inside the dialog's loop stands for the user saving in it.
        QTimer::singleShot(0, d, [d] {
            EXPECT_TRUE(saveConnections({{"zeta", {"z", "1"}}, {"Eta", {"e", "2"}}}));
            d->reject();
        });
        return d;
    };
    // Set to a non-null value first, so a null after the trigger proves the factory ran with no
    // client.
    DeviceServicePtr infoGot = fake;
    QString infoVersion;
    kinds.info = [&](QWidget* parent, DeviceServicePtr cli, const QString& version) {
        infoGot = cli;
        infoVersion = version;
        auto* d = new QDialog(parent);
        QTimer::singleShot(0, d, [d] { d->reject(); });
        return d;
    };
    ASSERT_TRUE(saveConnections({{"plant7", {"10.0.0.5", "55123"}}}));
    Gantrel& w = make(std::move(kinds));
    w.findChild<QAction*>("act_info")->trigger();
    EXPECT_EQ(infoGot, nullptr);
    // The info window receives a version string even with no connection.
    EXPECT_EQ(infoVersion, "0.8.0");

    w._opt_conn("plant7", false);
    w.findChild<QAction*>("act_connections")->trigger();
    EXPECT_EQ(openedOn, &w);
    QStringList names;
    // withoutMnemonic removes accelerator markers, so only the visible names are compared.
    for (QAction* a : child<QMenu>("menu_connect")->actions()) names << withoutMnemonic(a->text());
    EXPECT_EQ(names, QStringList({"Eta", "zeta"}));
    // Rebuilding the menu does not disconnect, although plant7 is no longer in the table.
    EXPECT_EQ(w.varkoname(), "plant7");
    EXPECT_NE(w.cli(), nullptr);
    w.infowindow();
    // Once connected, the info window receives the current client.
    EXPECT_EQ(infoGot, w.cli());
}

}  // namespace
}  // namespace gantrel::test
