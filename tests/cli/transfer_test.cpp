// download, upload, deploy and diff against the simulator: each one's main
// path, its refusals, and what a flag decides where the dialog would ask.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include "ctl.h"
#include "support/files.h"
#include "support/python.h"

#include <csignal>

using namespace gantrel;
using namespace gantrel::test;

namespace {

// Returns the simulator's stored file names in the order of its "files" state array. The tests
// compare whole lists, so that order counts.
QStringList simFiles(Simulator& sim) {
    QStringList files;
    for (const QJsonValue& v : sim.state()["files"].toArray()) files << v.toString();
    return files;
}

// A ZIP with the folder "prog" (main.py, lib/io.py) and "prog.rsc" at its top.
void makeZipWithConfig(const QString& path) {
    // Builds the archive with Python's zipfile module through runPythonCode. The path becomes the
    // script's sys.argv[1].
    runPythonCode(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('prog/main.py', 'print(1)\\n')\n"
        "    z.writestr('prog/lib/io.py', 'x = 2\\n')\n"
        "    z.writestr('prog.rsc', 'config')\n",
        {path});
}

using CliTransfer = CtlSimTest;

}  // namespace

TEST_F(CliTransfer, DownloadAsFolderZipAndTarGz) {
    CtlRun r = ctl({"download", "prog"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_TRUE(QFile::exists(at("prog/program.py")));
    EXPECT_TRUE(QFile::exists(at("prog/lib/helper.py")));
    // Without --with-kestrix, the folder gets no sorbel entry.
    EXPECT_FALSE(QFile::exists(at("prog/sorbel")));

    r = ctl({"download", "p.zip"});
    ASSERT_EQ(r.code, 0) << r.describe();
    // "PK" starts every ZIP file, and the two bytes checked for p.tar.gz start every gzip stream.
    EXPECT_TRUE(readFileBytes(at("p.zip")).startsWith("PK"));

    r = ctl({"download", "p.tar.gz", "--with-kestrix"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_TRUE(readFileBytes(at("p.tar.gz")).startsWith("\x1f\x8b"));
    const auto downloads = sim.callLog("plcdownload");
    ASSERT_EQ(downloads.size(), 3);
    // downloads[0] is the folder download. The other two ask for zip without the configuration and
    // tar with it.
    EXPECT_EQ(downloads[1].params, QJsonArray({"zip", false}));
    EXPECT_EQ(downloads[2].params, QJsonArray({"tar", true}));

    // The save chooser would ask before replacing a file: here a flag.
    r = ctl({"download", "p.zip"});
    // A second download onto the existing p.zip fails with code 1 and points to --overwrite. The
    // flag then lets it replace the file.
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("--overwrite")) << r.describe();
    r = ctl({"download", "p.zip", "--overwrite"});
    EXPECT_EQ(r.code, 0) << r.describe();

    // Loose files carry no configuration: wrong usage, nothing asked.
    sim.resetCalls();
    r = ctl({"download", "other", "--with-kestrix"});
    EXPECT_EQ(r.code, 2) << r.describe();
    // The usage error is found before any request, so the call list stays empty.
    EXPECT_TRUE(sim.calls().isEmpty());
}

// A local file that differs from the device's copy is named and left untouched unless --overwrite
// is given. Files found only locally, such as mine.txt, stay either way.
TEST_F(CliTransfer, DownloadIntoAFolderReplacesDifferingFilesOnlyWithOverwrite) {
    writeFileBytes(at("prog/program.py"), "my own edit\n");
    writeFileBytes(at("prog/mine.txt"), "kept\n");
    CtlRun r = ctl({"download", "prog"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("program.py")) << r.describe();
    EXPECT_TRUE(r.err.contains("--overwrite")) << r.describe();
    EXPECT_EQ(readFileBytes(at("prog/program.py")), "my own edit\n");

    r = ctl({"download", "prog", "--overwrite"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_NE(readFileBytes(at("prog/program.py")), "my own edit\n");
    EXPECT_EQ(readFileBytes(at("prog/mine.txt")), "kept\n");
}

TEST_F(CliTransfer, HostileDownloadNeverLeavesTheFolder) {
    // Makes the simulator serve a tar whose members include a path climbing out through ".." and a
    // symlink to an absolute path, beside an ordinary folder and file.
    sim.control({{"cmd", "set_download"},
                 {"kind", "tar"},
                 {"members", QJsonArray{QJsonObject{{"name", "sorbel"}, {"type", "dir"}},
                                        QJsonObject{{"name", "sorbel/ok.py"}, {"text", "ok\n"}},
                                        QJsonObject{{"name", "sorbel/../../evil.py"}, {"text", "x"}},
                                        QJsonObject{{"name", "sorbel/link"}, {"type", "symlink"},
                                                    {"target", "/etc/passwd"}}}}});
    // Any member left out fails the run with code 1, and the error names the member and
    // --allow-skipped.
    CtlRun r = ctl({"download", "prog"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("--allow-skipped")) << r.describe();
    EXPECT_TRUE(r.err.contains("evil.py")) << r.describe();

    // With the flag, the ordinary file is written, nothing lands in or above the work folder, and
    // no symlink is made. The JSON lists both left-out members.
    r = ctl({"download", "prog2", "--allow-skipped", "--json"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(readFileBytes(at("prog2/ok.py")), "ok\n");
    EXPECT_FALSE(QFileInfo::exists(at("evil.py")));
    EXPECT_FALSE(QFileInfo::exists(work.filePath("../evil.py")));
    EXPECT_FALSE(QFileInfo(at("prog2/link")).isSymLink());
    EXPECT_EQ(r.objects().value(0)["skipped"].toArray().size(), 2);
}

// A folder upload keeps the folder name as a prefix, and loose files go up under their bare file
// names. From the archive, the prog folder's files arrive without the prefix, and prog.rsc shows
// up as one kestrix upload rather than as a file.
TEST_F(CliTransfer, UploadFolderFilesAndArchiveUnderTheDialogsNames) {
    writeFileBytes(at("prog/main.py"), "print(1)\n");
    writeFileBytes(at("prog/lib/io.py"), "x = 2\n");
    CtlRun r = ctl({"upload", "prog", "--clean"});
    ASSERT_EQ(r.code, 0) << r.describe();
    // --clean removed the simulator's earlier files, so exactly these two remain, in this order.
    EXPECT_EQ(simFiles(sim), QStringList({"prog/main.py", "prog/lib/io.py"}));
    // The configured start program (program.py) is gone: said, not asked.
    EXPECT_TRUE(r.err.contains("program.py")) << r.describe();

    r = ctl({"upload", at("prog/main.py"), at("prog/lib/io.py"), "--json"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_TRUE(simFiles(sim).contains("main.py") && simFiles(sim).contains("io.py"));
    EXPECT_EQ(r.objects().value(0)["sent"].toInt(), 2);

    makeZipWithConfig(at("p.zip"));
    sim.resetCalls();
    // --reset-driver is accepted only together with --with-kestrix, and it shows up as "reset" on
    // the recorded kestrix upload.
    r = ctl({"upload", "p.zip", "--clean", "--with-kestrix", "--reset-driver"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(simFiles(sim), QStringList({"main.py", "lib/io.py"}));
    const QJsonArray kestrix = sim.state()["kestrix_uploads"].toArray();
    ASSERT_EQ(kestrix.size(), 1);
    EXPECT_TRUE(kestrix[0].toObject()["reset"].toBool());
    EXPECT_FALSE(kestrix[0].toObject()["compressed"].toBool());
}

// Each case has a name for SCOPED_TRACE, a setUp that forces one answer in the simulator, and the
// code and text expected. sendsNothing marks cases that must fail before any plcupload call. The
// store cases make the call, and its answer is the failure.
TEST_F(CliTransfer, UploadRefusalsAndFailuresSayWhy) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QStringList args;
        int code;
        const char* says;
        bool sendsNothing;
    };
    writeFileBytes(at("a.py"), "a\n");
    writeFileBytes(at("fake.zip"), "not an archive\n");
    const Case cases[] = {
        {"missing file", [] {}, {"upload", "nothing-here.py"}, 1, "nothing-here.py", true},
        {"clean refused", [&] { sim.set("uploadclean_result", false); }, {"upload", "a.py", "--clean"}, 1,
         "There was an error deleting the files on the Varko.", true},
        {"store refused", [&] { sim.set("upload_result", false); }, {"upload", "a.py"}, 1,
         "The Varko could not process some parts of the transmission.", false},
        {"store failed", [&] { sim.fault("plcupload", "fault", 4, "disk full"); }, {"upload", "a.py"}, 1,
         "Errors occurred during transmission", false},
        {"level too small", [&] { sim.set("access_level", 2); }, {"upload", "a.py"}, 4, "access level 3", true},
        {"kestrix from loose files", [] {}, {"upload", "a.py", "--with-kestrix"}, 1, "--with-kestrix", true},
        {"reset without kestrix", [] {}, {"upload", "a.py", "--reset-driver"}, 2, "--with-kestrix", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every forced answer, the access level and the faults are reset before each setUp, so one
        // case's setting never reaches the next.
        sim.set("uploadclean_result", QJsonValue::Null);
        sim.set("upload_result", QJsonValue::Null);
        sim.set("access_level", 4);
        sim.clearFaults();
        c.setUp();
        // Calls are cleared after setUp, so only the run's own requests are checked.
        sim.resetCalls();
        const CtlRun r = ctl(c.args);
        EXPECT_EQ(r.code, c.code) << r.describe();
        EXPECT_TRUE(r.err.contains(c.says)) << r.describe();
        if (c.sendsNothing) EXPECT_FALSE(sim.calls().contains("plcupload")) << r.describe();
    }
}

TEST_F(CliTransfer, WhatIsLeftOutFailsUnlessAllowed) {
    writeFileBytes(at("prog/main.py"), "print(1)\n");
    // A symlink inside the folder is left out of the upload. Without --allow-skipped, the run
    // fails with code 1 before any plcupload call.
    ASSERT_TRUE(QFile::link("/etc/hostname", at("prog/link.py")));
    CtlRun r = ctl({"upload", "prog"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("link.py")) << r.describe();
    EXPECT_TRUE(r.err.contains("--allow-skipped")) << r.describe();
    EXPECT_FALSE(sim.calls().contains("plcupload"));

    r = ctl({"upload", "prog", "--allow-skipped"});
    ASSERT_EQ(r.code, 0) << r.describe();
    EXPECT_TRUE(r.err.contains("link.py")) << r.describe();  // listed either way
    EXPECT_TRUE(simFiles(sim).contains("prog/main.py"));
    EXPECT_FALSE(simFiles(sim).contains("prog/link.py"));
}

// The order of the calls matters: stop, then clean, then upload, then start. lastIndexOf makes
// sure that even the last file upload comes before the start.
TEST_F(CliTransfer, DeployEndsWithTheProgramRunning) {
    sim.set("exitcode", 0);
    // The deploy source is an archive just downloaded from the same simulator.
    ASSERT_EQ(ctl({"download", "p.tar.gz"}).code, 0);
    sim.resetCalls();
    const CtlRun r = ctl({"deploy", "p.tar.gz", "--clean", "--json"});
    ASSERT_EQ(r.code, 0) << r.describe();
    const QJsonObject o = r.objects().value(0);
    EXPECT_EQ(o["state"].toString(), "RUNNING");
    EXPECT_TRUE(o["start_program_sent"].toBool());
    const QStringList calls = sim.calls();
    EXPECT_LT(calls.indexOf("plcstop"), calls.indexOf("plcuploadclean"));
    EXPECT_LT(calls.indexOf("plcuploadclean"), calls.indexOf("plcupload"));
    EXPECT_LT(calls.lastIndexOf("plcupload"), calls.indexOf("plcstart"));
    EXPECT_TRUE(sim.state()["running"].toBool());
}

// The configured start program, missing.py, is not among the files sent. Deploy fails with code 1,
// and the program's state is named in the error.
TEST_F(CliTransfer, DeployOfAProgramThatCannotStartFailsWithItsState) {
    writeFileBytes(at("other.py"), "x\n");
    sim.set("config", QJsonObject{{"plcprogram", "missing.py"}});
    const CtlRun r = ctl({"deploy", "other.py"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("FILE NOT FOUND")) << r.describe();
}

// With upload_fail_from set in the simulator, the deploy fails partway. The error says the program
// was left stopped, and no plcstart is sent.
TEST_F(CliTransfer, DeployThatFailsHalfwayLeavesTheProgramStopped) {
    writeFileBytes(at("prog/a.py"), "a\n");
    writeFileBytes(at("prog/b.py"), "b\n");
    sim.set("upload_fail_from", 2);
    const CtlRun r = ctl({"deploy", "prog"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("left stopped")) << r.describe();
    EXPECT_FALSE(sim.calls().contains("plcstart"));
    EXPECT_FALSE(sim.state()["running"].toBool());
}

// Both the folder and the zip, taken from the device itself, compare equal with code 0. The text
// form prints a single "host:port: equal" line.
TEST_F(CliTransfer, DiffOfEqualAndChangedTrees) {
    ASSERT_EQ(ctl({"download", "prog"}).code, 0);
    ASSERT_EQ(ctl({"download", "p.zip"}).code, 0);
    CtlRun r = ctl({"diff", "prog"});
    EXPECT_EQ(r.code, 0) << r.describe();
    EXPECT_EQ(r.outLines(), QStringList{hostPort(sim) + ": equal"});
    EXPECT_EQ(ctl({"diff", "p.zip"}).code, 0);

    writeFileBytes(at("prog/program.py"), "changed\n");
    writeFileBytes(at("prog/new.py"), "new\n");
    QFile::remove(at("prog/lib/helper.py"));
    // A difference gives code 1, with paths relative to the folder under added, changed and
    // removed. It is a finding, not an error, so standard error stays empty.
    r = ctl({"diff", "prog", "--json"});
    EXPECT_EQ(r.code, 1) << r.describe();
    const QJsonObject o = r.objects().value(0);
    EXPECT_FALSE(o["equal"].toBool());
    EXPECT_EQ(o["added"].toArray(), QJsonArray({"new.py"}));
    EXPECT_EQ(o["changed"].toArray(), QJsonArray({"program.py"}));
    EXPECT_EQ(o["removed"].toArray(), QJsonArray({"lib/helper.py"}));
    EXPECT_TRUE(r.err.isEmpty()) << r.describe();
}

// A refusal at the first file leaves the device's program untouched, so deploy starts it again.
// The run still exits with code 1 and the message.
TEST_F(CliTransfer, DeployRefusedAtItsFirstFileStartsTheUntouchedProgramAgain) {
    writeFileBytes(at("a.py"), "a\n");
    sim.set("upload_result", false);
    const CtlRun r = ctl({"deploy", "a.py"});
    EXPECT_EQ(r.code, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("The Varko could not process some parts of the transmission.")) << r.describe();
    EXPECT_TRUE(sim.calls().contains("plcstart")) << r.describe();
    EXPECT_TRUE(sim.state()["running"].toBool());
}

TEST_F(CliTransfer, InterruptStopsAnUploadBetweenFilesAndSaysWhatWasSent) {
    // Writes twelve files named f00 to f11 through the zero-padded arg(). With latency at 0.3,
    // each call takes long enough for the interrupt to land partway through the upload.
    for (int i = 0; i < 12; ++i) writeFileBytes(at(QStringLiteral("prog/f%1.py").arg(i, 2, 10, QLatin1Char('0'))), "x\n");
    sim.set("latency", 0.3);
    QProcess p;
    CtlHome home;
    // HOME points at a fresh CtlHome, and the run starts in the work folder so "prog" resolves
    // there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    p.start(GANTRELCTL, {"-c", hostPort(sim), "upload", "prog"});
    ASSERT_TRUE(p.waitForStarted(30000));
    // Once the first file is stored, Ctrl-C.
    QDeadlineTimer deadline(60000);
    while (!sim.calls().contains("plcupload") && !deadline.hasExpired()) p.waitForFinished(50);
    ASSERT_TRUE(sim.calls().contains("plcupload"));
    ::kill(pid_t(p.processId()), SIGINT);
    // After SIGINT, the process exits with code 1, says the upload was cancelled and what was not
    // sent, and made fewer than twelve plcupload calls.
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("The upload was cancelled.")) << err.toStdString();
    EXPECT_TRUE(err.contains("were not sent")) << err.toStdString();
    EXPECT_LT(sim.callLog("plcupload").size(), 12);
}
