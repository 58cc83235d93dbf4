// logs: the decoding the log window uses, the status replies, an older
// service, and --follow through a restart of the file.
#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include "ctl.h"

using namespace gantrel;
using namespace gantrel::test;

namespace {

QString text(const CtlRun& r) { return QString::fromUtf8(r.out); }

}  // namespace

TEST(CliLogs, WholeCharactersAndOneReplacementPerBadPart) {
    Simulator sim({"--log-interval", "0"});
    // "A", a stray byte, "B", a line, "C", then the first two bytes of a
    // euro sign still being written.
    sim.logRestart("app", QByteArray::fromHex("41ff420a43e282"));
    CtlRun r = runCtl({"-c", hostPort(sim), "logs"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(text(r), QString::fromUtf8("A\xEF\xBF\xBD" "B\nC"));

    sim.logAppend("app", QByteArray::fromHex("ac0a"));  // the rest of the euro sign
    r = runCtl({"-c", hostPort(sim), "logs", "--program"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(text(r), QString::fromUtf8("A\xEF\xBF\xBD" "B\nC\xE2\x82\xAC\n"));

    // The service's own log is the other file; a control byte shows as its picture.
    sim.logRestart("plc", QByteArray("svc\x07line\n"));
    r = runCtl({"-c", hostPort(sim), "logs", "--service"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(text(r), QString::fromUtf8("svc\xE2\x90\x87line\n"));
}

TEST(CliLogs, UnreadableLogAndOlderServiceFail) {
    Simulator sim({"--log-interval", "0"});
    sim.control({{"cmd", "log_unreadable"}, {"log", "app"}, {"on", true}});
    CtlRun r = runCtl({"-c", hostPort(sim), "logs"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("Can not access log file on the Varko")) << r.describe();

    Simulator old({"--log-interval", "0", "--remove-method", "load_plclog", "--version", "0.4.0"});
    r = runCtl({"-c", hostPort(old), "logs"});
    EXPECT_EQ(r.code, 4) << r.describe();
    EXPECT_TRUE(r.err.contains("0.4.1")) << r.describe();

    r = runCtl({"-c", hostPort(sim), "logs", "--program", "--service"});
    EXPECT_EQ(r.code, 2) << r.describe();
    r = runCtl({"-c", hostPort(sim), "-c", hostPort(old), "logs"});
    EXPECT_EQ(r.code, 2) << r.describe();
}

TEST(CliLogs, FollowGoesOnThroughARestartUntilInterrupted) {
    Simulator sim({"--log-interval", "0"});
    sim.logRestart("app", "first\n");
    QProcess p;
    CtlHome home;
    startCtl(p, home, {"-c", hostPort(sim), "logs", "--follow"});
    ASSERT_TRUE(p.waitForStarted(30000));
    QByteArray seen;
    auto waitFor = [&](const QByteArray& what) {
        QDeadlineTimer deadline(60000);
        while (!seen.contains(what) && !deadline.hasExpired()) {
            p.waitForReadyRead(500);
            seen += p.readAllStandardOutput();
        }
        return seen.contains(what);
    };
    ASSERT_TRUE(waitFor("first\n")) << seen.toStdString();
    sim.logAppend("app", "second\n");
    ASSERT_TRUE(waitFor("second\n")) << seen.toStdString();
    sim.logRestart("app", "after restart\n");
    ASSERT_TRUE(waitFor("after restart\n")) << seen.toStdString();
    EXPECT_EQ(seen, "first\nsecond\nafter restart\n");
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}
