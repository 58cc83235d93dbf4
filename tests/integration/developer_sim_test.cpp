// The developer panel against the device simulator: what reaches the
// controller, byte for byte, in which order, and that the PLC program runs
// again after every push that stopped it.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

#include "transfer/developfixture.h"
#include "service/serviceclient.h"
#include "storage/pythonrunner.h"
#include "support/simulator.h"

namespace gantrel::test {
namespace {

// Runs a simulator whose program folder is the temporary directory `device`, so whatever a push
// stores can be read back from disk and compared byte for byte.
class DeveloperSimTest : public DevelopFixture {
protected:
    void SetUp() override {
        DevelopFixture::SetUp();
        // The device folder must exist before its path is used both for program.py and for the
        // simulator's --program-dir.
        ASSERT_TRUE(device.isValid());
        // The start program is on the controller and runs from the start.
        QFile start(QDir(device.path()).filePath("program.py"));
        ASSERT_TRUE(start.open(QIODevice::WriteOnly));
        start.write("pass\n");
        start.close();
        // The simulator starts only after program.py exists in its program folder.
        sim = std::make_unique<Simulator>(
            QStringList{"--program-dir", device.path(), "--log-interval", "0"});
        // One client on the simulator's loopback port serves every panel a test builds.
        client = std::make_shared<ServiceClient>("127.0.0.1", sim->port());
    }

    // A panel on the work folder with these rows selected; the simulator's
    // call list starts empty.
    VarkoDevelop* panelWith(const QStringList& files) {
        // Prompts and the simulator's call list are cleared only after choosing and selecting, so
        // a test's expectations see nothing but the push it triggers.
        VarkoDevelop* p = makePanel(client);
        choose(p, folder());
        select(p, files);
        // Confirms that every requested name matched a row; a misspelt name would leave the
        // selection short here rather than fail later.
        EXPECT_EQ(p->watchfiles().size(), files.size());
        Prompt::clearShown();
        sim->resetCalls();
        return p;
    }
    QByteArray onDevice(const QString& name) const {
        QFile f(QDir(device.path()).filePath(name));
        // A missing file reads as the marker "<missing>", which differs from any expected content,
        // including the empty file checked for lib/empty.py.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool running() { return sim->state().value("running").toBool(); }
    // Collects the text of each box shown so far, in the order shown.
    QStringList shownTexts() const {
        QStringList out;
        for (const auto& s : Prompt::shown()) out << s.text;
        return out;
    }

    QTemporaryDir device;
    std::unique_ptr<Simulator> sim;
    std::shared_ptr<ServiceClient> client;
};

// 70000 bytes where byte i is (i * 131) & 0xff; e.g. i = 2 gives 262 & 0xff = 6. Because 131 is
// odd, each run of 256 bytes holds every byte value once, zero and non-text bytes included, and
// the whole is over 64 KiB.
QByteArray binary() {
    QByteArray b;
    for (int i = 0; i < 70000; ++i) b.append(static_cast<char>((i * 131) & 0xff));
    return b;
}

TEST_F(DeveloperSimTest, JustUploadSendsEachFileByteIdenticalUnderItsRelativeName) {
    // Carries a CRLF and a non-ASCII character, so any line-ending or encoding conversion on the
    // way would change the bytes.
    const QByteArray code = "print('hello')\r\n# ü\n";
    put("util.py", code);
    put("lib/data.bin", binary());
    put("lib/empty.py", "");
    VarkoDevelop* p = panelWith({"util.py", "lib/data.bin", "lib/empty.py"});
    namedChild<QPushButton>(p, "btn_justupload")->click();

    // A plain upload neither stops nor starts: one get_config, then one plcupload per selected
    // file.
    EXPECT_EQ(sim->calls(),
              (QStringList{"get_config", "plcupload", "plcupload", "plcupload"}));
    EXPECT_EQ(onDevice("util.py"), code);
    EXPECT_EQ(onDevice("lib/data.bin"), binary());
    EXPECT_EQ(onDevice("lib/empty.py"), QByteArray());
    EXPECT_EQ(shownTexts(), QStringList{kReminder}) << "program.py was not among them";
}

TEST_F(DeveloperSimTest, StopUploadStartRunsTheProgramAgain) {
    // Written to the work folder; the device still holds "pass\n" until the push replaces it.
    put("program.py", "while True: pass\n");
    put("lib/helper.py", "X = 2\n");
    ASSERT_TRUE(running());
    sim->set("exitcode", 1);  // ended before: running afterwards means started by the push
    VarkoDevelop* p = panelWith({"program.py", "lib/helper.py"});
    namedChild<QPushButton>(p, "btn_stopuploadstart")->click();
    EXPECT_EQ(sim->calls(),
              (QStringList{"plcstop", "get_config", "plcupload", "plcupload", "plcstart"}));
    EXPECT_EQ(onDevice("program.py"), "while True: pass\n");
    EXPECT_TRUE(Prompt::shown().empty()) << "the start program was sent: nothing to say";
    EXPECT_TRUE(running());
}

// One failure case: `what` names the instantiated test, `script` sets up the simulator's failure,
// and `box` is the single box text expected.
struct SimFailure {
    const char* what;
    std::function<void(Simulator&)> script;
    const char* box;
};

class SimFailureTest : public DeveloperSimTest,
                       public ::testing::WithParamInterface<SimFailure> {};

TEST_P(SimFailureTest, StopsAtTheFailureAndStartsTheProgramBeforeTheBox) {
    const SimFailure f = GetParam();
    put("program.py", "pass\n");
    put("z.py", "pass\n");
    VarkoDevelop* p = panelWith({"program.py", "z.py"});
    // Applied only after panelWith, so the failure hits the push alone.
    f.script(*sim);
    bool runningWhenShown = false;
    Prompt::Answer answer;
    // The callback runs while the box is up, recording whether the program was already started
    // again at that moment.
    answer.during = [&] { runningWhenShown = running(); };
    Prompt::queueAnswer(answer);
    p->btn_domyjob(true);
    // A single plcupload: program.py fails, so z.py is never sent, yet plcstart still follows.
    EXPECT_EQ(sim->calls(), (QStringList{"plcstop", "get_config", "plcupload", "plcstart"}))
        << "the loop stops at the first failed file";
    EXPECT_EQ(shownTexts(), QStringList{f.box});
    EXPECT_TRUE(runningWhenShown);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SimFailureTest,
    ::testing::Values(
        SimFailure{"refused", [](Simulator& s) { s.set("upload_result", false); },
                   "The Varko could not process some parts of the transmission."},
        SimFailure{"fault", [](Simulator& s) { s.fault("plcupload", "fault", 2, "broken"); },
                   "Errors occurred during transmission"},
        SimFailure{"wrongType",
                   [](Simulator& s) {
                       // Makes plcupload answer with a value of the wrong type; it must be
                       // reported like a fault.
                       s.control({{"cmd", "fault"}, {"method", "plcupload"},
                                  {"kind", "wrongtype"}, {"value", 1}});
                   },
                   "Errors occurred during transmission"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(DeveloperSimTest, FileRemovedAfterListingSendsNothingAtAll) {
    put("program.py", "pass\n");
    put("lib/gone.py", "pass\n");
    VarkoDevelop* p = panelWith({"program.py", "lib/gone.py"});
    // The file is removed after the panel listed it; the unreadable file is found before any call,
    // so not even plcstop reaches the simulator.
    ASSERT_TRUE(QFile::remove(work.filePath("lib/gone.py")));
    p->btn_domyjob(true);
    EXPECT_TRUE(sim->calls().isEmpty());
    EXPECT_EQ(shownTexts(), QStringList{"The file lib/gone.py can not be read. Nothing was sent."});
    EXPECT_TRUE(running()) << "never stopped";
}

TEST_F(DeveloperSimTest, RememberedSettingsReadBackByCPython) {
    const QString a = put("a.py");
    put("b.py");
    VarkoDevelop* p = panelWith({"a.py"});
    // _checkclose writes the panel's remembered settings to the developer save file read below.
    p->_checkclose();
    QFile f(savefile_developer());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // CPython unpickles the bytes itself and checks the exact types, proving the file is a real
    // pickle with bool, str and list values.
    const std::string out = testing::runPython(
        "import pickle, sys, json\n"
        "d = pickle.loads(sys.stdin.buffer.read())\n"
        "e = d['lab']\n"
        "assert type(e['pathselected']) is bool and type(e['watchpath']) is str\n"
        "assert type(e['watchfiles']) is list\n"
        "print(json.dumps([sorted(d), e['pathselected'], e['watchpath'], e['watchfiles']]))\n",
        f.readAll().toStdString());
    // Expected: the only top-level key "lab", pathselected true, the chosen folder, and only a.py,
    // since b.py was never selected.
    const QJsonArray expected{QJsonArray{"lab"}, true, folder(), QJsonArray{a}};
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(out)).array(), expected);
}

}  // namespace
}  // namespace gantrel::test
