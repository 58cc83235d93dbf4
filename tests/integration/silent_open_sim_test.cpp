// Windows whose opening calls go to a controller that takes them and never
// answers: the window thread goes on, a window closed meanwhile never hears
// of its answer, and one still open is built, or closes with its message,
// when the answer comes.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "device/devicelink.h"
#include "info/varkoinfo.h"
#include "options/varkolegacy.h"
#include "options/varkooption.h"
#include "service/serviceclient.h"
#include "service/timeout.h"
#include "simwindowfixture.h"
#include "support/linkwait.h"
#include "support/simulator.h"
#include "support/widgets.h"
#include "ui/prompt.h"
#include "watch/devicewindow.h"
#include "watch/varkocheckclient.h"

namespace gantrel::test {
namespace {

// Each case drives a window whose first request hangs at a silenced simulator, closes it, then
// lets the simulator answer. The shared link must then deliver that answer to nothing.
class SilentOpenTest : public SimWindowFixture {
protected:
    void SetUp() override {
        SimWindowFixture::SetUp();
        // A longer socket time-out than the fixture's probing one, so held calls are not cut short
        // while a test waits. The fixture's TearDown sets it back.
        setSocketTimeout(kTimeoutConnectedSeconds);
    }
    static std::shared_ptr<DeviceLink> linkTo(const Simulator& sim) {
        return std::make_shared<DeviceLink>(std::make_shared<ServiceClient>("127.0.0.1", sim.port()));
    }
    // Every answer of the link has come and been handed out (or dropped).
    static bool drained(DeviceLink& link) {
        // Waiting for the link alone is not enough. A panel closed with deleteLater() only goes
        // away once its deferred delete is delivered, and the QPointer check after draining needs
        // it gone.
        if (!linkIdle(link)) return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    }
};

TEST_F(SilentOpenTest, AWindowClosedWhileItsOpeningHangsNeverHearsOfIt) {
    struct Case {
        const char* what;
        QStringList simArgs;
        // Opens the window on `link` under `main`; returns it.
        std::function<QWidget*(QWidget* main, DeviceServicePtr link)> open;
        // Closes it as its operator or opener would.
        std::function<void(QWidget*)> close;
    };
    // The close used by both options dialogs: reject() must hide the dialog at once, even with its
    // opening call still held, before the test deletes it.
    const auto rejectAndDelete = [](QWidget* w) {
        static_cast<QDialog*>(w)->reject();
        EXPECT_FALSE(w->isVisible());
        delete w;
    };
    const Case cases[] = {
        {"options",
         {},
         [](QWidget* main, DeviceServicePtr link) -> QWidget* {
             auto* d = new VarkoOption(main, std::move(link));
             d->show();
             // opening() is already true right after show(), so the request has gone out without
             // blocking the window thread.
             EXPECT_TRUE(d->opening());
             EXPECT_NE(namedChild<QLabel>(d, "lbl_reading"), nullptr);
             return d;
         },
         rejectAndDelete},
        {"legacy options",
         {"--version", "0.5.9"},
         [](QWidget* main, DeviceServicePtr link) -> QWidget* {
             auto* d = new legacy::VarkoOption(main, std::move(link));
             d->show();
             return d;
         },
         rejectAndDelete},
        {"info",
         {},
         [](QWidget* main, DeviceServicePtr link) -> QWidget* {
             auto* d = new VarkoInfo(main, std::move(link), "0.8.0");
             d->show();
             EXPECT_TRUE(d->reading());
             return d;
         },
         [](QWidget* w) {
             namedChild<QPushButton>(w, "btn_close")->click();
             EXPECT_FALSE(w->isVisible());
             delete w;
         }},
        {"watch panel",
         {},
         [](QWidget* main, DeviceServicePtr link) -> QWidget* {
             // The trailing 3 is passed as given; only its effect through the link is checked
             // here.
             auto* p = new VarkoCheckClient(main, std::move(link), 3);
             p->show();
             EXPECT_TRUE(p->opening());
             // What the main window does to a panel it hides.
             p->hideallwindows();
             p->stopAutoRefresh();
             p->stopWriting();
             return p;
         },
         [](QWidget* w) {
             // As the main window destroys a panel on disconnect.
             static_cast<VarkoCheckClient*>(w)->shutdown();
             w->hide();
             w->deleteLater();
         }},
    };
    // Each case gets its own simulator, link and main window. Nothing left over from one case can
    // satisfy the next case's checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture clears prompts only once per test, but this loop runs several cases, so each
        // case clears them again.
        Prompt::clearShown();
        Simulator sim(c.simArgs);
        // Silenced before the window opens, so its very first request is the one that hangs.
        sim.silence(true);
        QWidget main;
        auto link = linkTo(sim);
        QPointer<QWidget> window = c.open(&main, link);
        ASSERT_NE(window, nullptr);
        // The request is at the controller, which does not answer.
        ASSERT_TRUE(awaitAnswers([&] { return sim.state().value("silenced_requests").toInt() >= 1; }));
        // Exactly one call is outstanding: the opening request and nothing else.
        EXPECT_EQ(link->pending(), 1);
        c.close(window);
        // The controller lets go: the held call ends as failed, and its
        // answer reaches nothing.
        sim.silence(false);
        ASSERT_TRUE(drained(*link));
        EXPECT_TRUE(window.isNull());
        // The streamed message is only evaluated when the expectation fails, that is when the list
        // is non-empty, so front() is reached only when there is an element.
        EXPECT_TRUE(Prompt::shown().empty()) << Prompt::shown().front().text.toStdString();
        // No error box or leftover child was parented to the main window after the failed, unheard
        // answer.
        EXPECT_TRUE(main.findChildren<QWidget*>().isEmpty());
    }
}

TEST_F(SilentOpenTest, ASlowAnswerBuildsTheOptionsAndAFailedOneClosesThemWithOneBox) {
    // Each answer comes about 0.2 s late, so the dialog is seen in its opening state before the
    // answer builds it.
    Simulator sim({"--latency", "0.2"});
    QWidget main;
    auto link = linkTo(sim);
    {
        VarkoOption d(&main, link);
        d.show();
        EXPECT_TRUE(d.opening());
        // The save button does not exist until the settings have arrived; the dialog shows only a
        // reading label until then.
        EXPECT_EQ(d.findChild<QPushButton*>("btn_save"), nullptr);
        ASSERT_TRUE(awaitAnswers([&] { return !d.opening(); }));
        EXPECT_TRUE(d.configLoaded());
        EXPECT_EQ(d.findChild<QLabel*>("lbl_reading"), nullptr);
        EXPECT_NE(d.findChild<QPushButton*>("btn_save"), nullptr);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(Prompt::shown().empty());
    }
    sim.set("latency", 0.0);
    // The next opening sees get_filelist fail with code 3. The test expects this single failure to
    // be enough to abandon the whole dialog.
    sim.fault("get_filelist", "fault", 3, "no folder");
    {
        VarkoOption d(&main, link);
        d.show();
        ASSERT_TRUE(awaitAnswers([&] { return !d.opening(); }));
        EXPECT_FALSE(d.configLoaded());
        EXPECT_FALSE(d.isVisible());
        ASSERT_EQ(Prompt::shown().size(), 1u);
        EXPECT_TRUE(Prompt::shown()[0].text.startsWith("The settings could not be read from the Varko:"));
        // The error box is parented to the main window, since the dialog itself is already hidden
        // when the box is shown.
        EXPECT_EQ(Prompt::shown()[0].parentAtShow, &main);
        // Closed for good: exec() does not show it again.
        EXPECT_EQ(d.exec(), QDialog::Rejected);
    }
}

TEST_F(SilentOpenTest, ASaveInFlightHoldsSaveAndCloseUntilItsAnswer) {
    Simulator sim;
    QWidget main;
    auto link = linkTo(sim);
    VarkoOption d(&main, link);
    d.show();
    ASSERT_TRUE(awaitAnswers([&] { return !d.opening(); }));
    // Changing a setting gives the save something to send.
    namedChild<QCheckBox>(&d, "ckb_plcslave")->click();
    sim.fault("set_config", "hang", 0, {}, 1);
    Prompt::queueButton(Prompt::Button::Ok);
    namedChild<QPushButton>(&d, "btn_save")->click();
    ASSERT_TRUE(d.saving());
    EXPECT_FALSE(namedChild<QPushButton>(&d, "btn_save")->isEnabled());
    EXPECT_FALSE(namedChild<QPushButton>(&d, "btn_close")->isEnabled());
    d.reject();  // Escape while saving: the answer decides
    EXPECT_TRUE(d.isVisible());
    // The release must come after set_config has reached the simulator. A release sent earlier
    // would find nothing held.
    ASSERT_TRUE(awaitAnswers([&] { return sim.calls().contains("set_config"); }));
    sim.control({{"cmd", "release"}});
    ASSERT_TRUE(awaitAnswers([&] { return !d.saving(); }));
    ASSERT_EQ(Prompt::shown().size(), 2u);
    EXPECT_EQ(Prompt::shown()[1].text, "Settings saved");
    // The held save's success both requests a restart and carries out the close that reject()
    // asked for during the save.
    EXPECT_TRUE(d.restartRequested());
    EXPECT_FALSE(d.isVisible());
}

TEST_F(SilentOpenTest, TheInfoWindowFillsInLaterAndASwitchDropsTheOldAnswer) {
    Simulator sim({"--latency", "0.2"});
    auto link = linkTo(sim);
    VarkoInfo w(nullptr, link, "0.8.0");
    w.show();
    EXPECT_TRUE(w.reading());
    EXPECT_EQ(namedChild<QLabel>(&w, "lbl_sorbelversion")->text(), "");
    // Switched before the answer came: only the new content is filled in.
    w._createwidgets(true);
    ASSERT_TRUE(linkIdle(*link));
    EXPECT_FALSE(w.reading());
    EXPECT_EQ(namedChild<QLabel>(&w, "lbl_sorbelversion")->text(),
              sim.state().value("version").toString());
    const auto lists = w.findChildren<QPlainTextEdit*>("txt_list");
    // Exactly one list exists: the one built by the switch. Nothing was added into discarded
    // widgets.
    ASSERT_EQ(lists.size(), 1);
    EXPECT_TRUE(lists[0]->toPlainText().split('\n').contains("system.listMethods"));
    EXPECT_TRUE(Prompt::shown().empty());
}

TEST_F(SilentOpenTest, APanelGoneWhileItsWriteHangsNeverHearsOfIt) {
    Simulator sim({"--exitcode", "0"});
    QWidget main;
    auto link = linkTo(sim);
    QPointer<VarkoCheckClient> panel = new VarkoCheckClient(&main, link, 3);
    // The panel starts its own calls when it is constructed; they have to finish before the test
    // starts clicking.
    ASSERT_TRUE(linkIdle(*link));
    panel->findChild<QCheckBox*>("ckb_auto")->click();
    Prompt::queueButton(Prompt::Button::Ok);
    panel->findChild<QCheckBox*>("ckb_write")->click();
    ASSERT_TRUE(linkIdle(*link));
    // Cleared so that only calls made after this point are logged.
    sim.resetCalls();
    sim.silence(true);
    panel->showwin(0);
    auto* box = panel->deviceWindow(0)->findChildren<QCheckBox*>().last();  // an output
    ASSERT_TRUE(box->isEnabled());
    box->click();
    // One write is outstanding, held by the silenced simulator.
    ASSERT_EQ(panel->writing(), 1);
    panel->shutdown();
    // The panel is deleted outright while its write is still held. The answer released next must
    // not reach the destroyed panel.
    delete panel.data();
    sim.silence(false);
    ASSERT_TRUE(linkIdle(*link));
    EXPECT_EQ(Prompt::shown().size(), 1u);  // the warning, nothing after it
    EXPECT_TRUE(main.findChildren<QWidget*>().isEmpty());
}

}  // namespace
}  // namespace gantrel::test
