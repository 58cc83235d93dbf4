// The main window against the device simulator over loopback: connecting,
// the run state, starting the program, losing the service, and the gates
// that depend on what the service reports about itself.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "app/gantrel.h"
#include "settings/mytools.h"
#include "service/timeout.h"
#include "support/linkwait.h"
#include "support/simulator.h"
#include "simwindowfixture.h"
#include "support/temphome.h"
#include "ui/prompt.h"

namespace gantrel::test {
namespace {

class GantrelSimTest : public SimWindowFixture {
protected:
    // The program's own client factory: real ServiceClients over loopback.
    std::unique_ptr<Gantrel> windowFor(const Simulator& sim) {
        EXPECT_TRUE(saveConnections({{"sim", {"127.0.0.1", QString::number(sim.port())}}}));
        return std::make_unique<Gantrel>(nullptr, WindowKinds{});
    }
    static QLineEdit* status(Gantrel& w) { return w.findChild<QLineEdit*>("txt_status"); }
};

TEST_F(GantrelSimTest, ConnectsShowsTheRunStateAndLosesTheService) {
    Simulator sim({"--exitcode", "0"});
    auto w = windowFor(sim);
    ASSERT_TRUE(connectAndWait(*w, "sim"));
    ASSERT_NE(w->cli(), nullptr) << sim.errorOutput().toStdString();
    EXPECT_EQ(w->xmlmode(), 4);
    EXPECT_EQ(w->varkopyversion(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(w->findChild<QLineEdit*>("txt_connect")->text(),
              QStringLiteral("sim - 127.0.0.1:%1").arg(sim.port()));
    EXPECT_EQ(socketTimeout(), kTimeoutConnectedSeconds);

    ASSERT_TRUE(pollAndWait(*w));
    EXPECT_EQ(status(*w)->text(), "NOT RUNNING");
    EXPECT_EQ(status(*w)->palette().color(QPalette::Base), QColor("red"));

    w->findChild<QPushButton*>("btn_start")->click();
    ASSERT_TRUE(pollAndWait(*w));
    EXPECT_EQ(status(*w)->text(), "RUNNING");
    EXPECT_EQ(status(*w)->palette().color(QPalette::Base), QColor("green"));
    const QStringList calls = sim.calls();
    EXPECT_EQ(calls.mid(0, 3), QStringList({"system.listMethods", "xmlmodus", "version"}));
    EXPECT_TRUE(calls.contains("plcstart"));

    // Five lost polls under the connected time-out of 6 s would take half a
    // minute; one second shows the same behaviour.
    setSocketTimeout(1);
    sim.silence(true);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pollAndWait(*w));
    EXPECT_EQ(w->errcount(), 4);
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_EQ(status(*w)->text(), "RUNNING");

    QString textUnderBox;
    Prompt::queueAnswer({Prompt::Button::Ok, {}, [&] { textUnderBox = status(*w)->text(); }});
    ASSERT_TRUE(pollAndWait(*w));
    EXPECT_EQ(textUnderBox, "SERVER ERROR");
    EXPECT_NE(status(*w)->palette().color(QPalette::Base), QColor("green"));
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
    EXPECT_EQ(Prompt::shown()[0].title, "Error");
    EXPECT_TRUE(Prompt::shown()[0].text.startsWith("Can not connect to Varko XML-RPC Service!"));
    EXPECT_EQ(w->cli(), nullptr);
    EXPECT_EQ(socketTimeout(), kTimeoutProbeSeconds);
    EXPECT_FALSE(w->findChild<QPushButton*>("btn_start")->isEnabled());
    sim.silence(false);

    // The service is back: connecting works, and the count that still stands
    // at five is reset by the first good poll.
    ASSERT_TRUE(connectAndWait(*w, "sim"));
    ASSERT_NE(w->cli(), nullptr);
    ASSERT_TRUE(pollAndWait(*w));
    EXPECT_EQ(w->errcount(), 0);
    EXPECT_EQ(status(*w)->text(), "RUNNING");
}

TEST_F(GantrelSimTest, ASilentControllerIsShownAsNotAnsweringWhileTheWindowGoesOn) {
    Simulator sim({"--exitcode", "-1"});
    auto w = windowFor(sim);
    ASSERT_TRUE(connectAndWait(*w, "sim"));
    ASSERT_TRUE(pollAndWait(*w));
    EXPECT_EQ(status(*w)->text(), "RUNNING");

    sim.silence(true);
    w->tmr_plcrunning();
    // The tick came back at once: the call waits on its own thread.
    EXPECT_TRUE(w->statusPending());
    EXPECT_EQ(status(*w)->text(), "RUNNING");
    // The next tick finds it unanswered: the last state is no longer shown
    // as current, and never on the running green.
    w->tmr_plcrunning();
    EXPECT_TRUE(status(*w)->text().startsWith("NOT ANSWERING SINCE ")) << status(*w)->text().toStdString();
    EXPECT_NE(status(*w)->palette().color(QPalette::Base), QColor("green"));
    // The time-out still counts as one failed poll, as before.
    ASSERT_TRUE(awaitAnswers([&] { return !w->statusPending(); }));
    EXPECT_EQ(w->errcount(), 1);
    EXPECT_TRUE(status(*w)->text().startsWith("NOT ANSWERING SINCE "));

    sim.silence(false);
    ASSERT_TRUE(pollAndWait(*w));
    EXPECT_EQ(status(*w)->text(), "RUNNING");
    EXPECT_EQ(status(*w)->palette().color(QPalette::Base), QColor("green"));
    EXPECT_EQ(w->errcount(), 0);
}

TEST_F(GantrelSimTest, AFailedProbeOfAnotherControllerKeepsTheWorkingConnection) {
    Simulator sim;
    // A port on loopback that nothing listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int downPort = probe.serverPort();
    probe.close();
    ASSERT_TRUE(saveConnections({{"sim", {"127.0.0.1", QString::number(sim.port())}},
                                 {"down", {"127.0.0.1", QString::number(downPort)}}}));
    Gantrel w(nullptr, WindowKinds{});
    ASSERT_TRUE(connectAndWait(w, "sim"));
    const QString shown = w.findChild<QLineEdit*>("txt_connect")->text();
    ASSERT_TRUE(connectAndWait(w, "down"));
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
    EXPECT_TRUE(Prompt::shown()[0].detail.startsWith(QStringLiteral("down (127.0.0.1:%1): ").arg(downPort)))
        << Prompt::shown()[0].detail.toStdString();
    EXPECT_TRUE(Prompt::shown()[0].detail.contains("refused")) << Prompt::shown()[0].detail.toStdString();
    ASSERT_NE(w.cli(), nullptr);
    EXPECT_EQ(w.varkoname(), "sim");
    EXPECT_EQ(w.findChild<QLineEdit*>("txt_connect")->text(), shown);
    EXPECT_EQ(socketTimeout(), kTimeoutConnectedSeconds);
    ASSERT_TRUE(pollAndWait(w));
    EXPECT_EQ(w.errcount(), 0);
}

TEST_F(GantrelSimTest, DisconnectGivesUpAConnectionStillBeingProbed) {
    Simulator first;
    Simulator slow({"--latency", "0.3"});
    ASSERT_TRUE(saveConnections({{"first", {"127.0.0.1", QString::number(first.port())}},
                                 {"slow", {"127.0.0.1", QString::number(slow.port())}}}));
    Gantrel w(nullptr, WindowKinds{});
    ASSERT_TRUE(connectAndWait(w, "first"));
    w._opt_conn("slow", false);
    ASSERT_TRUE(w.probing());
    w.findChild<QAction*>("act_disconnect")->trigger();
    EXPECT_EQ(w.cli(), nullptr);
    // The slow controller's probe still ends; its answer must not connect.
    ASSERT_TRUE(awaitAnswers([&] { return slow.calls().contains("version"); }));
    EXPECT_FALSE(awaitAnswers([&] { return w.cli() != nullptr; }, 3000));
    EXPECT_TRUE(Prompt::shown().empty());
}

TEST_F(GantrelSimTest, ServicesThatReportTooLittleOrTooOddAVersion) {
    {
        Simulator sim({"--version", "0.9.0rc1"});
        auto w = windowFor(sim);
        ASSERT_TRUE(connectAndWait(*w, "sim"));
        EXPECT_EQ(w->cli(), nullptr);
        ASSERT_EQ(Prompt::shown().size(), 1u);
        EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
    }
    Prompt::clearShown();
    {
        Simulator sim({"--version", "0.5.2", "--remove-method", "psstart", "--remove-method",
                       "load_plclog", "--access-level", "1"});
        auto w = windowFor(sim);
        ASSERT_TRUE(connectAndWait(*w, "sim"));
        ASSERT_NE(w->cli(), nullptr);
        EXPECT_EQ(w->varkopyversion(), (std::vector<int>{0, 5, 2}));
        ASSERT_TRUE(pollAndWait(*w));
        w->plcdebug();
        w->plclogs();
        w->plcoptions();
        // The version is asked afresh on the connection's thread: those two
        // boxes come once it answered, after the one that needs no call.
        ASSERT_TRUE(awaitAnswers([&] { return Prompt::shown().size() >= 3; }));
        ASSERT_EQ(Prompt::shown().size(), 3u);
        EXPECT_EQ(Prompt::shown()[0].text,
                  "XML-RPC access mode in the Sorbel configuration is too small to access this "
                  "dialog!");
        EXPECT_TRUE(Prompt::shown()[1].text.startsWith(
            "The watch mode ist not supported in version 0.5.2 of Sorbel"));
        EXPECT_TRUE(Prompt::shown()[2].text.startsWith(
            "This version of Logviewer ist not supported in version 0.5.2 of Sorbel"));
        EXPECT_FALSE(w->findChild<QPushButton*>("btn_debug")->isEnabled());
        EXPECT_NE(w->cli(), nullptr);
    }
}

}  // namespace
}  // namespace gantrel::test
