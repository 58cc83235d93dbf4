// The documented exit-code table, row by row, as a script sees it.
#include <gtest/gtest.h>

#include "cli/exitcode.h"
#include "ctl.h"

using namespace gantrel;
using namespace gantrel::test;

// There is one row for each entry of kExitCodes, in the same order, and the size is checked first
// so that every entry has a row. Each row must produce its code, and standard error must be empty
// exactly when the row is Success.
TEST(CliExitCodeTable, EveryRowHappensAsDocumented) {
    Simulator sim({"--log-interval", "0"});
    Simulator low({"--log-interval", "0", "--access-level", "1"});
    const QString down = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    // This fault makes the start row fail. The level-1 simulator gives the download row its code,
    // and "--follow" is not accepted for status.
    sim.fault("plcstart", "fault", 9, "refused by the device");
    struct Row {
        cli::ExitCode code;
        QStringList args;
    };
    const Row rows[] = {
        {cli::ExitCode::Success, {"-c", hostPort(sim), "status"}},
        {cli::ExitCode::Failed, {"-c", hostPort(sim), "start"}},
        {cli::ExitCode::Usage, {"-c", hostPort(sim), "status", "--follow"}},
        {cli::ExitCode::NoConnection, {"-c", down, "status"}},
        {cli::ExitCode::Refused, {"-c", hostPort(low), "download", "x.zip"}},
    };
    ASSERT_EQ(std::size(rows), cli::kExitCodes.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rows[i].code, cli::kExitCodes[i].code);
        const CtlRun r = runCtl(rows[i].args);
        EXPECT_EQ(r.code, int(rows[i].code)) << cli::kExitCodes[i].meaning << "\n" << r.describe();
        // Every failure says why on standard error; success says nothing there.
        EXPECT_EQ(r.err.isEmpty(), rows[i].code == cli::ExitCode::Success) << r.describe();
    }
}
