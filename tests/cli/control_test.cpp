// status, start, stop and restart against the simulator, one controller and
// several, one of them down.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QJsonArray>

#include "ctl.h"

using namespace gantrel;
using namespace gantrel::test;

// Status prints one line per controller in a fixed layout, with nothing on standard error.
TEST(CliControl, StatusShowsWhatTheMainWindowShows) {
    Simulator sim({"--log-interval", "0"});
    CtlRun r = runCtl({"-c", hostPort(sim), "status"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(r.outLines(), QStringList{hostPort(sim) +
                                        ": RUNNING  service 1.0.0  access level 4  start program program.py"});
    EXPECT_TRUE(r.err.isEmpty());

    // With the simulator's exit code at 1, the JSON shows state "1", plc_exit_code 1 and running
    // false. Status itself still exits 0, because reading the state worked.
    sim.set("exitcode", 1);
    r = runCtl({"-c", hostPort(sim), "--json", "status"});
    ASSERT_EQ(r.code, 0) << r.describe();
    const QJsonObject o = r.objects().value(0);
    EXPECT_EQ(o["state"].toString(), "1");
    EXPECT_EQ(o["plc_exit_code"].toInt(), 1);
    EXPECT_FALSE(o["running"].toBool());
}

// At access level 1, start_program is null and get_config is never called.
TEST(CliControl, StatusBelowLevelTwoLeavesTheStartProgramOut) {
    Simulator sim({"--access-level", "1", "--log-interval", "0"});
    const CtlRun r = runCtl({"-c", hostPort(sim), "--json", "status"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_TRUE(r.objects().value(0)["start_program"].isNull());
    EXPECT_FALSE(sim.calls().contains("get_config"));
}

// Stop prints NOT RUNNING and changes the simulator's own state, not only the output.
TEST(CliControl, StopStartRestart) {
    Simulator sim({"--log-interval", "0"});
    CtlRun r = runCtl({"-c", hostPort(sim), "stop"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(r.outLines(), QStringList{hostPort(sim) + ": NOT RUNNING"});
    EXPECT_FALSE(sim.state()["running"].toBool());

    r = runCtl({"-c", hostPort(sim), "start"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(r.outLines(), QStringList{hostPort(sim) + ": RUNNING"});

    // Clearing the call log here means that only restart's own calls are compared, and plcstop
    // must come before plcstart.
    sim.resetCalls();
    r = runCtl({"-c", hostPort(sim), "restart"});
    ASSERT_EQ(r.code, 0) << r.describe();
    const QStringList calls = sim.calls();
    ASSERT_TRUE(calls.contains("plcstop") && calls.contains("plcstart"));
    EXPECT_LT(calls.indexOf("plcstop"), calls.indexOf("plcstart"));
}

// When plcstop fails, restart exits 1 and sends no plcstart. It writes exactly one error line,
// prefixed with "gantrelctl: " and the target, and that line names the failed call.
TEST(CliControl, RestartWithAFailedStopSendsNoStartAndNamesTheCall) {
    Simulator sim({"--log-interval", "0"});
    sim.fault("plcstop", "fault", 7, "busy");
    const CtlRun r = runCtl({"-c", hostPort(sim), "restart"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_FALSE(sim.calls().contains("plcstart"));
    ASSERT_EQ(r.errLines().size(), 1) << r.describe();
    EXPECT_TRUE(r.errLines()[0].startsWith("gantrelctl: " + hostPort(sim) + ": ")) << r.describe();
    EXPECT_TRUE(r.errLines()[0].contains("plcstop")) << r.describe();
}

// line3 points at a port with nothing listening. With --all, the successes go to standard output
// and the failure goes to standard error. The mix of success and no connection exits 1.
TEST(CliControl, ParallelTargetsWithOneDown) {
    Simulator a({"--log-interval", "0"});
    Simulator b({"--log-interval", "0", "--exitcode", "0"});
    const QString down = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    CtlHome home;
    home.save({{"line1", {"127.0.0.1", QString::number(a.port())}},
               {"line2", {"127.0.0.1", QString::number(b.port())}},
               {"line3", {"127.0.0.1", down.section(':', 1)}}});

    CtlRun r = runCtl({"--all", "status"}, &home);
    EXPECT_EQ(r.code, 1) << r.describe();
    const QStringList lines = r.outLines();
    ASSERT_EQ(lines.size(), 2) << r.describe();
    EXPECT_TRUE(lines[0].startsWith("line1: RUNNING"));
    EXPECT_TRUE(lines[1].startsWith("line2: NOT RUNNING"));
    ASSERT_EQ(r.errLines().size(), 1) << r.describe();
    EXPECT_TRUE(r.errLines()[0].startsWith("gantrelctl: line3: cannot connect")) << r.describe();

    // JSON objects follow the order of the -c options, so line3 comes first, with exit_code 3 and
    // ok false.
    r = runCtl({"-c", "line3", "-c", "line1", "--json", "status"}, &home);
    EXPECT_EQ(r.code, 1) << r.describe();
    const auto objects = r.objects();
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects[0]["controller"].toString(), "line3");
    EXPECT_EQ(objects[0]["exit_code"].toInt(), 3);
    EXPECT_FALSE(objects[0]["ok"].toBool());
    EXPECT_EQ(objects[1]["controller"].toString(), "line1");
    EXPECT_TRUE(objects[1]["ok"].toBool());

    // Only the down one: could not connect.
    r = runCtl({"-c", "line3", "status"}, &home);
    // When the down controller is the only target, its own code of 3 is not combined into 1.
    EXPECT_EQ(r.code, 3) << r.describe();
}

// Even numbers use b and odd numbers use a; with --jobs 3, some targets wait for a free slot. The
// output must still come in name order, one line each.
TEST(CliControl, ManyControllersAtOnceEachGiveOneLine) {
    // Twelve targets over two simulators: more than run at once.
    Simulator a({"--log-interval", "0"});
    Simulator b({"--log-interval", "0"});
    ConnectionTable table;
    for (int i = 0; i < 12; ++i) {
        // The number is padded to two digits, so 7 becomes "plc07" and the names sort in numeric
        // order.
        const QString name = QStringLiteral("plc%1").arg(i, 2, 10, QLatin1Char('0'));
        table[name] = {"127.0.0.1", QString::number((i % 2 ? a : b).port())};
    }
    CtlHome home;
    home.save(table);
    const CtlRun r = runCtl({"--all", "--jobs", "3", "status"}, &home);
    ASSERT_EQ(r.code, 0) << r.describe();
    const QStringList lines = r.outLines();
    ASSERT_EQ(lines.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("plc%1: RUNNING").arg(i, 2, 10, QLatin1Char('0'))));
}

// The test waits for the first status line, changes the exit code, then waits for a later round to
// show NOT RUNNING. Both waits share one 60-second deadline. A terminate must end the process
// normally with code 0.
TEST(CliControl, StatusWatchRepeatsUntilInterrupted) {
    Simulator sim({"--log-interval", "0"});
    QProcess p;
    CtlHome home;
    startCtl(p, home, {"-c", hostPort(sim), "status", "--watch"});
    ASSERT_TRUE(p.waitForStarted(30000));
    QByteArray seen;
    // Counts the newlines in all the output read so far.
    auto lines = [&] { return seen.count('\n'); };
    QDeadlineTimer deadline(60000);
    while (lines() < 1 && !deadline.hasExpired()) {
        p.waitForReadyRead(500);
        seen += p.readAllStandardOutput();
    }
    ASSERT_EQ(lines(), 1) << seen.toStdString();
    EXPECT_TRUE(seen.contains("RUNNING"));
    sim.set("exitcode", 0);  // the next round shows the change
    while (!seen.contains("NOT RUNNING") && !deadline.hasExpired()) {
        p.waitForReadyRead(500);
        seen += p.readAllStandardOutput();
    }
    EXPECT_TRUE(seen.contains("NOT RUNNING")) << seen.toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// The probe's first call is system.multicall, followed by the three calls it carried:
// system.listMethods, xmlmodus and version.
TEST(CliControl, ProbeIsOneBatchAndFallsBackWithoutMulticall) {
    Simulator sim({"--log-interval", "0"});
    CtlRun r = runCtl({"-c", hostPort(sim), "start"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(sim.calls().mid(0, 4),
              QStringList({"system.multicall", "system.listMethods", "xmlmodus", "version"}));

    sim.resetCalls();
    // When multicall faults, the probe falls back to separate calls, so xmlmodus still appears in
    // the call log.
    sim.fault("system.multicall", "fault", 1, "method \"system.multicall\" is not supported");
    r = runCtl({"-c", hostPort(sim), "start"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_TRUE(sim.calls().contains("xmlmodus")) << r.describe();

    // A fault of one probe call inside the batch is a failed connection.
    sim.clearFaults();
    sim.fault("xmlmodus", "fault", 3, "no level for you");
    r = runCtl({"-c", hostPort(sim), "status"});
    EXPECT_EQ(r.code, 3) << r.describe();
    EXPECT_TRUE(r.err.contains("xmlmodus")) << r.describe();
}
