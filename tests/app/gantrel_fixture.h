/*
 * Builds one Gantrel main window per test against an in-process FakeService, and replaces each
 * window it can open with a double made by the WindowKinds factories from allKinds(). Every double
 * appends tagged strings such as "logs:close" or "watch:destroyed" to the one Events vector the
 * fixture owns. A test therefore reads a single ordered record of shutdown, close and destruction
 * calls across windows. The factories read optionsLoaded, optionsRestart, duringModal and
 * watchBuildFails when they run, so tests set these fields before triggering an action. The client
 * factory handed to Gantrel in make() logs each address and port, and routes calls to the
 * FakeService stored in services for that address, else to fake.
 */
#pragma once
// The main window against the in-process fake service, with test doubles for
// the windows it opens. Every double writes what happens to it into one
// shared event list, so tests can check the order in which windows close.

#include <algorithm>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/gantrel.h"
#include "settings/mytools.h"
#include "service/timeout.h"
#include "support/fakeservice.h"
#include "support/widgets.h"
#include "support/temphome.h"
#include "ui/prompt.h"

namespace gantrel::test {

using Events = std::shared_ptr<std::vector<std::string>>;

// Linear search for an exact match that ignores position and repeats, so tests that care about
// order compare the whole vector instead.
inline bool has(const Events& ev, const std::string& what) {
    return std::find(ev->begin(), ev->end(), what) != ev->end();
}

// Overrides shutdown without calling LogWindow's, so the double only records. The destructor entry
// lets tests see when a deferred delete has run.
class LogDouble : public LogWindow {
public:
    LogDouble(QWidget* parent, Events ev) : LogWindow(parent), ev_(std::move(ev)) {}
    ~LogDouble() override { ev_->push_back("logs:destroyed"); }
    void shutdown() override { ev_->push_back("logs:shutdown"); }

protected:
    // Accepting lets a close from the window manager or from close() go through, which
    // LogWindowOpensOnceAndAgainAfterItWasClosed relies on.
    void closeEvent(QCloseEvent* e) override {
        ev_->push_back("logs:close");
        e->accept();
    }

private:
    Events ev_;
};

// One class serves both option factories. The tag ("options" or "legacy") prefixes each event so
// the record shows which factory built the dialog. The two flags answer configLoaded() and
// restartRequested() with the values fixed at construction.
class OptionsDouble : public OptionsDialog {
public:
    OptionsDouble(QWidget* parent, Events ev, std::string tag, bool loaded, bool restart)
        : OptionsDialog(parent), ev_(std::move(ev)), tag_(std::move(tag)), loaded_(loaded),
          restart_(restart) {}
    ~OptionsDouble() override { ev_->push_back(tag_ + ":destroyed"); }
    bool configLoaded() const override { return loaded_; }
    bool restartRequested() const override { return restart_; }
    // In Qt, accept() and reject() both end in done(), so "closed" is recorded whichever way the
    // dialog ends, and before the base class finishes it.
    void done(int r) override {
        ev_->push_back(tag_ + ":closed");
        OptionsDialog::done(r);
    }

private:
    Events ev_;
    std::string tag_;
    bool loaded_, restart_;
};

class ProgramDouble : public QDialog {
public:
    ProgramDouble(QWidget* parent, Events ev) : QDialog(parent), ev_(std::move(ev)) {}
    ~ProgramDouble() override { ev_->push_back("program:destroyed"); }
    void done(int r) override {
        ev_->push_back("program:closed");
        QDialog::done(r);
    }

private:
    Events ev_;
};

class DeveloperDouble : public DeveloperPanel {
public:
    // The minimum size gives the panel a real extent in the main window's layout, so the position
    // and width checks in the tests have something to measure.
    DeveloperDouble(QWidget* parent, Events ev) : DeveloperPanel(parent), ev_(std::move(ev)) {
        setMinimumSize(120, 80);
    }
    ~DeveloperDouble() override { ev_->push_back("developer:destroyed"); }
    void _checkclose() override { ev_->push_back("developer:_checkclose"); }
    void shutdown() override { ev_->push_back("developer:shutdown"); }

private:
    Events ev_;
};

class WatchDouble : public WatchPanel {
public:
    WatchDouble(QWidget* parent, Events ev) : WatchPanel(parent), ev_(std::move(ev)) {
        setMinimumSize(100, 60);
    }
    ~WatchDouble() override { ev_->push_back("watch:destroyed"); }
    // Answers from the public gaveUp_ flag, so a test can make an open panel report that it gave
    // up.
    bool gaveUp() const override { return gaveUp_; }
    void hideallwindows() override { ev_->push_back("watch:hideallwindows"); }
    void stopAutoRefresh() override { ev_->push_back("watch:stopAutoRefresh"); }
    void stopWriting() override { ev_->push_back("watch:stopWriting"); }
    void shutdown() override { ev_->push_back("watch:shutdown"); }
    bool gaveUp_ = false;

private:
    Events ev_;
};

class GantrelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prompt::clearShown();
        // Tests close the main window and modal dialogs, and without this the application would
        // quit when the last window closes.
        qApp->setQuitOnLastWindowClosed(false);
        // Each test starts from the probe timeout, so a timeout changed by an earlier test does
        // not carry over. OptionsChangingTheLevelReconnectUnderTheLongTimeout checks the switch to
        // the connected one.
        setSocketTimeout(kTimeoutProbeSeconds);
        // Gives the shared fake a version and level 4 before any window exists; connected()
        // scripts it again with its own arguments.
        scriptService(fake, "1.0.0", 4);
    }
    void TearDown() override {
        // Destroying the window first puts its children's deferred deletes in the queue that the
        // next line drains, so their destructor entries land while the test still runs.
        window.reset();
        // Panels and log windows are destroyed later, not at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Prompt::clearShown();
    }

    // A healthy service with every method the gates look for.
    static void scriptService(const std::shared_ptr<FakeService>& s, const char* version,
                              int level) {
        s->reply("version", version);
        s->reply("xmlmodus", level);
        s->reply("plcexitcode", -1);
        s->reply("plcstart", true);
        s->reply("plcstop", true);
        s->reply("load_plclog", Value::bytes(""));
        s->reply("psstart", true);
        s->reply("psstop", true);
    }

    // Kinds with every window a double; tests drop what they do not need.
    WindowKinds allKinds() {
        WindowKinds k;
        // A copy of the shared pointer, captured by value in each factory, so every double writes
        // to the same vector as events even when a factory is called long after allKinds()
        // returned.
        auto ev = events;
        // The connections dialog and the info window close themselves at once.
        k.connections = [](QWidget* p) -> QDialog* {
            auto* d = new QDialog(p);
            // With d as the timer's context, the reject runs once the dialog's own event loop
            // starts, and the timer is dropped if d is deleted first.
            QTimer::singleShot(0, d, [d] { d->reject(); });
            return d;
        };
        k.info = [](QWidget* p, DeviceServicePtr, const QString&) -> QDialog* {
            auto* d = new QDialog(p);
            QTimer::singleShot(0, d, [d] { d->reject(); });
            return d;
        };
        k.logs = [ev](QWidget* p, DeviceServicePtr) { return new LogDouble(p, ev); };
        // optionsLoaded, optionsRestart and duringModal are read each time a dialog is built, not
        // when allKinds() runs.
        k.options = [this, ev](QWidget* p, DeviceServicePtr) -> OptionsDialog* {
            auto* d = new OptionsDouble(p, ev, "options", optionsLoaded, optionsRestart);
            // Queued with zero delay, duringModal runs inside the dialog's modal loop; this is how
            // tests act while the dialog is open.
            if (duringModal) QTimer::singleShot(0, d, duringModal);
            armSafety(d);
            return d;
        };
        k.legacyOptions = [this, ev](QWidget* p, DeviceServicePtr) -> OptionsDialog* {
            auto* d = new OptionsDouble(p, ev, "legacy", optionsLoaded, optionsRestart);
            if (duringModal) QTimer::singleShot(0, d, duringModal);
            armSafety(d);
            return d;
        };
        k.program = [this, ev](QWidget* p, DeviceServicePtr, int level,
                               const QString& name) -> QDialog* {
            // Kept so AccessLevelGates can check the level and the connection name the program
            // window was given.
            programArgs = {level, name};
            auto* d = new ProgramDouble(p, ev);
            if (duringModal) QTimer::singleShot(0, d, duringModal);
            armSafety(d);
            return d;
        };
        k.developer = [ev](QWidget* p, DeviceServicePtr, int, const QString&) {
            return new DeveloperDouble(p, ev);
        };
        k.watch = [this, ev](QWidget* p, DeviceServicePtr, int) -> WatchPanel* {
            // The fault number and text reappear in the detail line that the build-failure test
            // expects.
            if (watchBuildFails) throw Fault(1, "no IO table");
            return new WatchDouble(p, ev);
        };
        return k;
    }

    // A modal double that nothing closes would hang the test: close it after
    // a generous bound, and let the test see that this happened.
    void armSafety(QDialog* d) {
        // Ten seconds, with d as context so the timer dies with the dialog. Tests assert that
        // safetyFired is false to prove the dialog ended for their own reason.
        QTimer::singleShot(10000, d, [this, d] {
            safetyFired = true;
            d->reject();
        });
    }

    Gantrel& make(WindowKinds kinds) {
        // Every client Gantrel asks for is logged in clientsMade. An address present in services
        // gets that fake and any other address gets fake, so two connections can be told apart.
        window = std::make_unique<Gantrel>(nullptr, std::move(kinds),
                                           [this](const std::string& address, int port) {
                                               clientsMade.emplace_back(address, port);
                                               auto it = services.find(address);
                                               return it != services.end() ? it->second : fake;
                                           });
        window->show();
        return *window;
    }
    Gantrel& make() { return make(allKinds()); }

    // Scripts fake, saves a one-entry table for "plant7", connects to it and polls once. It then
    // clears the call log so the test sees only the calls it causes itself.
    Gantrel& connected(const char* version = "1.0.0", int level = 4) {
        scriptService(fake, version, level);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void, and this one returns a reference.
        EXPECT_TRUE(saveConnections({{"plant7", {"10.0.0.5", "55123"}}}));
        Gantrel& w = make();
        w._opt_conn("plant7", false);
        EXPECT_NE(w.cli(), nullptr);
        w.tmr_plcrunning();
        fake->clearCalls();
        return w;
    }

    template <class W>
    W* child(const char* name) {
        return gantrel::test::namedChild<W>(window.get(), name);
    }
    QLineEdit* status() { return child<QLineEdit>("txt_status"); }
    QColor statusColour() { return status()->palette().color(QPalette::Base); }
    // True only when all five buttons are enabled; once one is not, && skips the lookups of the
    // rest.
    bool buttonsEnabled() {
        bool all = true;
        for (const char* b : {"btn_start", "btn_stop", "btn_restart", "btn_logs", "btn_debug"})
            all = all && child<QPushButton>(b)->isEnabled();
        return all;
    }

    // Keeps the order in which the prompts were shown.
    std::vector<Prompt::Shown> shownOf(Prompt::Kind kind) {
        std::vector<Prompt::Shown> out;
        for (const auto& s : Prompt::shown())
            if (s.kind == kind) out.push_back(s);
        return out;
    }

    static QString connectionError() {
        return QStringLiteral(
            "Can not connect to Varko XML-RPC Service! \n\nThis could have the following "
            "reasons: The Varko is not online, the XML-RPC service is not running or the ACL "
            "permission is not set for your IP!!!");
    }
    static QString tooSmall() {
        return QStringLiteral(
            "XML-RPC access mode in the Sorbel configuration is too small to access this "
            "dialog!");
    }

    // Declared before window, so the temporary home exists before the window is built and is
    // destroyed after it.
    TempHome home;
    std::shared_ptr<FakeService> fake = std::make_shared<FakeService>();
    std::map<std::string, std::shared_ptr<FakeService>> services;  // by address; else `fake`
    // One entry per client the window created, in order; tests compare counts before and after an
    // action.
    std::vector<std::pair<std::string, int>> clientsMade;
    Events events = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<Gantrel> window;

    bool optionsLoaded = true;
    bool optionsRestart = false;
    bool watchBuildFails = false;
    bool safetyFired = false;
    // Empty by default; the factories queue it only when it is set.
    std::function<void()> duringModal;
    std::pair<int, QString> programArgs;
};

}  // namespace gantrel::test
