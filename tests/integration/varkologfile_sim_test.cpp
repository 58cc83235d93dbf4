// The log window against the device simulator over loopback: the bytes the
// service really sends, status replies, hostile replies, and the main
// window's way of opening and closing it.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/gantrel.h"
#include "device/devicelink.h"
#include "logs/logpane.h"
#include "logs/logview.h"
#include "logs/varkologfile.h"
#include "service/serviceclient.h"
#include "service/timeout.h"
#include "settings/mytools.h"
#include "support/linkwait.h"
#include "support/simulator.h"
#include "support/temphome.h"
#include "ui/prompt.h"

namespace gantrel::test {
namespace {

// The text that the pane is expected to show while the log file cannot be read.
const QString kNoAccess = QStringLiteral("Can not access log file on the Varko\n");

class LogSimTest : public ::testing::Test {
protected:
    void SetUp() override { setSocketTimeout(kTimeoutConnectedSeconds); }
    void TearDown() override { setSocketTimeout(kTimeoutProbeSeconds); }

    // The first load_plclog call tells that the window has started reading. busy() turning false
    // means that read and any follow-up block reads have finished.
    VarkoLogfile& open() {
        w = std::make_unique<VarkoLogfile>(
            nullptr, std::make_shared<ServiceClient>("127.0.0.1", sim.port()));
        w->show();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return sim.callLog("load_plclog").size() > 0 && !w->busy(); }, 20000));
        return *w;
    }
    // Starts one read of the chosen log and blocks the test, for up to 20 s, until the reply has
    // been handled.
    void poll(bool plc = true) {
        plc ? w->get_plclog(false) : w->get_applog(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->busy(); }, 20000));
    }
    QString text(const char* name) {
        return w->findChild<LogView*>(name)->text();
    }
    std::vector<qint64> starts(const QString& method) {
        std::vector<qint64> out;
        // The first parameter of each call is the byte offset where that read starts.
        for (const auto& c : sim.callLog(method)) out.push_back(c.params.at(0).toInteger());
        return out;
    }
    void unreadable(const char* log, bool on) {
        sim.control({{"cmd", "log_unreadable"}, {"log", log}, {"on", on}});
    }

    // A stopped program and no timed lines: the logs change only when a
    // test changes them (the start of the program before is logged already).
    Simulator sim{{"--exitcode", "0", "--log-interval", "0"}};
    std::unique_ptr<VarkoLogfile> w;
};

TEST_F(LogSimTest, LoadsBothLogsAndFollowsRawGrowth) {
    // The program's log made exactly one block long.
    const QByteArray start = sim.logBytes("app");
    // Pads the log so it is exactly 16384 bytes long. For example, a start of 100 bytes gets 16284
    // 'a's appended.
    sim.logAppend("app", QByteArray(16384 - start.size(), 'a'));
    open();
    const QByteArray service = sim.logBytes("plc");
    ASSERT_FALSE(service.isEmpty());
    EXPECT_EQ(text("txt_plclog"), QString::fromUtf8(service));
    EXPECT_EQ(w->mrkplc(), service.size());
    // Exactly one block: two calls, the second one empty.
    EXPECT_EQ(starts("load_applog"), (std::vector<qint64>{0, 16384}));
    EXPECT_EQ(w->mrkapp(), 16384);
    EXPECT_EQ(text("txt_applog"), QString::fromUtf8(start + QByteArray(16384 - start.size(), 'a')));

    // A character split across two appends, then an invalid byte.
    sim.logAppend("plc", "half \xE2\x82");
    poll();
    // The two bytes of an incomplete character are held back until the rest arrives, so only "half
    // " is shown.
    EXPECT_TRUE(text("txt_plclog").endsWith("half "));
    sim.logAppend("plc", "\xAC done\nbad \xFF byte\n");
    poll();
    EXPECT_TRUE(text("txt_plclog").endsWith(QString::fromUtf16(u"half \u20AC done\nbad \uFFFD byte\n")));
    EXPECT_EQ(w->mrkplc(), sim.logBytes("plc").size());
    // A valid reply resets the error count to zero.
    EXPECT_EQ(w->errplc(), 0);
}

TEST_F(LogSimTest, CharacterAcrossTwoBlocksOfOnePoll) {
    QByteArray file = sim.logBytes("app");
    // The three-byte character occupies offsets 16383 to 16385, so the first block ends after its
    // first byte.
    const QByteArray more = QByteArray(16383 - file.size(), 'x') + "\xE2\x82\xAC\n";
    sim.logAppend("app", more);
    file += more;
    open();
    EXPECT_EQ(text("txt_applog"), QString::fromUtf8(file));
    EXPECT_EQ(w->mrkapp(), file.size());
}

TEST_F(LogSimTest, CrLfLinesAcrossPollsAndBlocks) {
    open();
    const QString before = text("txt_plclog");
    sim.logAppend("plc", "windows line\r");
    poll();
    EXPECT_EQ(text("txt_plclog"), before + "windows line");
    // The LF arrives with the next poll, then a CR LF across a block boundary.
    const qint64 at = w->mrkplc();
    // A trailing CR is not counted as read; the mark stops before it, in case an LF follows.
    EXPECT_EQ(at, sim.logBytes("plc").size() - 1);  // the CR is asked for again
    // Starting at the CR, the first block holds CR, LF and 16381 fill bytes, which is 16383 bytes.
    // The next CR is therefore the block's last byte and its LF begins the second block, at at +
    // 16384.
    const QByteArray fill(16384 - 3, 'f');
    sim.logAppend("plc", "\n" + fill + "\r\nnext\r\n");
    poll();
    EXPECT_EQ(text("txt_plclog"), before + "windows line\n" + QString::fromLatin1(fill) + "\nnext\n");
    EXPECT_EQ(w->mrkplc(), sim.logBytes("plc").size());
    EXPECT_EQ(starts("load_plclog").back(), at + 16384);
}

TEST_F(LogSimTest, RestartAndNoAccessLoseNoByte) {
    sim.logAppend("app", "old\n");
    open();
    const QString old = QString::fromUtf8(sim.logBytes("app"));
    ASSERT_TRUE(old.endsWith("old\n"));
    EXPECT_EQ(text("txt_applog"), old);
    sim.logRestart("app", "new 1\n");
    poll(false);
    // The first poll after a restart only resets the mark to 0 and leaves the text unchanged. The
    // new content is read by the following poll.
    EXPECT_EQ(w->mrkapp(), 0);
    EXPECT_EQ(text("txt_applog"), old);
    poll(false);
    EXPECT_EQ(text("txt_applog"), old + "new 1\n");

    unreadable("app", true);
    sim.logAppend("app", "while away\n");
    poll(false);
    EXPECT_EQ(text("txt_applog"), kNoAccess);
    // The mark stays at 6, the length of "new 1\n", while the log cannot be read.
    EXPECT_EQ(w->mrkapp(), 6);
    unreadable("app", false);
    sim.logAppend("app", "back\n");
    poll(false);
    // The notice replaces the text, and the line appended while the log was unreadable is still
    // read from the kept mark.
    EXPECT_EQ(text("txt_applog"), kNoAccess + "while away\nback\n");
    EXPECT_EQ(w->errapp(), 0);
}

TEST_F(LogSimTest, HostileRepliesCountSilently) {
    open();
    const auto mark = w->mrkplc();
    const QString shown = text("txt_plclog");
    sim.fault("load_plclog", "wrongtype");
    poll();
    sim.clearFaults();
    sim.fault("load_plclog", "fault", 3, "cannot");
    poll();
    sim.clearFaults();
    // A reply of 16385 bytes, one more than a block, is the third bad reply. The trailing 1 limits
    // it to one call.
    sim.reply("load_plclog", Simulator::bytes(QByteArray(16385, 'z')), 1);
    poll();
    EXPECT_EQ(w->errplc(), 3);
    EXPECT_EQ(w->mrkplc(), mark);
    EXPECT_EQ(text("txt_plclog"), shown);
    sim.logAppend("plc", "later\n");
    poll();
    // A good reply resets the error count, and "later" follows the text that was kept.
    EXPECT_EQ(w->errplc(), 0);
    EXPECT_EQ(text("txt_plclog"), shown + "later\n");
    EXPECT_TRUE(Prompt::shown().empty());
}

TEST_F(LogSimTest, ClosingStopsBothPolls) {
    open();
    ASSERT_TRUE(w->polling());
    w->close();
    sim.resetCalls();
    // Gives any already queued timer or reply twenty rounds to run, so a poll surviving the close
    // would show up in the call log.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(w->polling());
    EXPECT_TRUE(sim.calls().isEmpty());
}

TEST(LogSimMainWindow, SecondRequestRestoresTheOpenWindow) {
    TempHome home;
    qApp->setQuitOnLastWindowClosed(false);
    Simulator sim;
    // The main window connects through a saved connection named "sim" that points at this
    // simulator.
    ASSERT_TRUE(saveConnections({{"sim", {"127.0.0.1", QString::number(sim.port())}}}));
    Gantrel main(nullptr, defaultWindowKinds());
    ASSERT_TRUE(connectAndWait(main, "sim"));
    ASSERT_NE(main.cli(), nullptr);
    ASSERT_TRUE(pollAndWait(main));
    main.findChild<QPushButton*>("btn_logs")->click();
    QPointer<LogWindow> logs = main.tklogs();
    ASSERT_TRUE(logs);
    EXPECT_NE(qobject_cast<VarkoLogfile*>(logs.data()), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !logs->findChild<LogView*>("txt_plclog")->text().isEmpty(); },
        20000));
    logs->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs->isMinimized(); }, 5000));
    main.findChild<QPushButton*>("btn_logs")->click();
    // A second request reuses the open log window instead of creating another one, and restores it
    // from minimized.
    EXPECT_EQ(main.tklogs(), logs.data());
    EXPECT_FALSE(logs->isMinimized());
    main._closeall();
    EXPECT_FALSE(logs && logs->isVisible());
    // A plain TEST has no fixture TearDown, so the time-out is put back here for the tests that
    // follow.
    setSocketTimeout(kTimeoutProbeSeconds);
}

}  // namespace
}  // namespace gantrel::test

namespace gantrel::test {
namespace {

// A device that falls silent: the pane says so within a time-out, keeps its
// text, and reads on once the device answers again; meanwhile the window
// thread never waits.
TEST_F(LogSimTest, SilentDeviceIsSaidInThePaneAndReadingGoesOn) {
    // Going through a DeviceLink is what lets get_plclog return before the answer comes.
    auto link = std::make_shared<DeviceLink>(std::make_shared<ServiceClient>("127.0.0.1", sim.port()));
    w = std::make_unique<VarkoLogfile>(nullptr, link);
    w->show();
    // Longer waits than in the other tests, since a time-out has to pass in this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.callLog("load_plclog").size() > 0 && !w->busy(); }, 60000));
    const QString before = text("txt_plclog");
    ASSERT_FALSE(before.isEmpty());
    QLabel* notice = w->findChild<LogPane*>("pane_plc")->notice();
    // The notice is hidden while the device answers.
    EXPECT_FALSE(notice->isVisibleTo(w.get()));

    sim.silence(true);
    w->get_plclog(false);  // returns at once; the answer never comes
    EXPECT_TRUE(w->busy());
    w->get_plclog(false);  // a poll while the call is out is not doubled
    // The notice appears once the time-out has passed without an answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisibleTo(w.get()); }, 60000));
    EXPECT_TRUE(notice->text().startsWith("The Varko has not answered since"))
        << notice->text().toStdString();
    EXPECT_EQ(text("txt_plclog"), before) << "the text stays";

    sim.silence(false);
    sim.logAppend("plc", "back again\n");
    // After unsilencing, the held call ends first. Only then can a fresh poll pick up the appended
    // line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->busy(); }, 60000));
    w->get_plclog(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->busy() && text("txt_plclog").endsWith("back again\n"); }, 60000));
    EXPECT_TRUE(text("txt_plclog").startsWith(before));
    EXPECT_FALSE(notice->isVisibleTo(w.get()));
    // Stops the window's polling before it is destroyed.
    w->shutdown();
}

}  // namespace
}  // namespace gantrel::test
