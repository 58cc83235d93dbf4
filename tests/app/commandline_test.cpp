// The program's own command line: --help and --version answer and end, and
// without a display it says so in one line instead of aborting.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct Outcome {
    int code;
    QString out, err;
};

// Starts the built binary with the given arguments and environment, then returns its exit code and
// both output streams decoded as UTF-8.
Outcome gantrel(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(GANTREL_BINARY_DIR "/bin/gantrel"), args);
    // The wait is capped at 60 s. On time-out the process is killed and waited for again, so it
    // has ended before its output is read. The test is marked failed, but an outcome is still
    // returned.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "gantrel did not end";
    }
    // A crashed or killed process yields -1 instead of its exit code, so it can never pass a check
    // for 0 or 1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

TEST(CommandLine, HelpAndVersionAnswerWithoutAWindow) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these three variables gone, Qt has no display and no platform override, yet --help and
    // --version must still answer.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    const Outcome help = gantrel({"--help"}, env);
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: gantrel")) << help.out.toStdString();
    const Outcome version = gantrel({"--version"}, env);
    EXPECT_EQ(version.code, 0);
    // The whole of standard output must match: the name, a space, the version text and a single
    // newline.
    EXPECT_EQ(version.out, QStringLiteral("gantrel %1\n").arg(GANTREL_VERSION_TEXT));
}

TEST(CommandLine, NoDisplayIsOneLineAndExitCodeOne) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    const Outcome r = gantrel({}, env);
    EXPECT_EQ(r.code, 1);
    // Exactly one newline on standard error means the message is a single line.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("no display")) << r.err.toStdString();
}
