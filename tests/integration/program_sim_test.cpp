// The program dialog against the device simulator: every download type
// round-tripped through every upload type with identical bytes, hostile and
// failing downloads, refused clean and upload steps, every configuration
// code, the driver reset, and the remembered settings as CPython reads them.

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <map>

#include "service/serviceclient.h"
#include "support/simulator.h"
#include "transfer/archivemaker.h"
#include "transfer/programfixture.h"
#include "support/python.h"

namespace gantrel {
namespace {

using test::Simulator;
using Tree = std::map<QString, QByteArray>;
using Kind = Prompt::Kind;

// Every regular file below `dir`, by its '/'-joined relative name.
Tree treeOf(const QString& dir) {
    // Walks recursively and includes dot-files, so a missing hidden file shows up as a tree
    // mismatch; a file that cannot be opened fails the test but still enters the map, with
    // whatever readAll returns.
    Tree out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        // Keys are relative to `dir`, so trees taken from different roots compare equal when their
        // contents match; std::map keeps them sorted, which makes the equality checks
        // order-independent.
        out[QDir(dir).relativeFilePath(path)] = f.readAll();
    }
    return out;
}

// Failure text only, listing each name with its byte count, e.g. "main.py(14) ".
std::string show(const Tree& t) {
    std::string s;
    // Sizes rather than contents keep the message short even for the 70000-byte binary.
    for (const auto& [k, v] : t) s += k.toStdString() + "(" + std::to_string(v.size()) + ") ";
    return s;
}

class ProgramSim : public test::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // Each test gets a fresh program folder inside the fixture's work directory, and the
        // simulator serves it as the device's program.
        program = work_.filePath("device-program");
        write(program + "/main.py", "print('main')\n");
        write(program + "/.hidden.cfg", "hidden\n");
        QByteArray binary;
        // Non-text bytes across a large file, so any transfer that alters or truncates bytes
        // breaks the round trip. For example, i = 1 gives 7919 >> 3 = 989, whose low byte 221 is
        // what the char keeps.
        for (int i = 0; i < 70000; ++i) binary.append(static_cast<char>((i * 7919) >> 3));
        write(program + "/lib/data.bin", binary);
        write(program + "/lib/deep/io.py", "import os\n");
        // The simulator is started only after the files exist, and a log interval of 0 stops log
        // lines from appearing on their own.
        sim = std::make_unique<Simulator>(
            QStringList{"--program-dir", program, "--log-interval", "0"});
        client = std::make_shared<ServiceClient>("127.0.0.1", sim->port());
        // Snapshot taken before any test runs, and used later to check that failed or refused
        // steps left the device folder unchanged.
        original = treeOf(program);
    }

    // Each call builds a new dialog on the shared client; most tests pass the default level of 3,
    // and the hostile-download test passes 2.
    std::unique_ptr<VarkoProgram> dialog(int level = 3) { return open(client, level); }

    // The type index picks the combo entry; a later test finds index 1 saved as "Zip archive".
    void setDown(VarkoProgram& d, int type, bool config = false) {
        child<QComboBox>(d, "var_typedown")->setCurrentIndex(type);
        child<QCheckBox>(d, "ckb_kestrixdown")->setChecked(config);
    }
    // With `clean` set, the dialog asks before emptying the upload folder, so callers queue an Ok
    // button for that question.
    void setUp(VarkoProgram& d, int type, bool clean, bool config = false) {
        child<QComboBox>(d, "var_typeup")->setCurrentIndex(type);
        child<QCheckBox>(d, "ckb_cleanup")->setChecked(clean);
        child<QCheckBox>(d, "ckb_kestrixup")->setChecked(config);
    }
    // The simulator reports where it stored the last configuration in its state, under
    // "kestrix_file".
    QByteArray kestrixOnDevice() { return readAll(sim->state().value("kestrix_file").toString()); }

    QString program;
    std::unique_ptr<Simulator> sim;
    DeviceServicePtr client;
    Tree original;
};

TEST_F(ProgramSim, EveryDownloadTypeRoundTripsThroughEveryUploadType) {
    auto d = dialog();
    const QString filesDir = work_.filePath("down/lab");
    const QString zip = work_.filePath("down/lab.zip");
    const QString tgz = work_.filePath("down/lab.tar.gz");

    // Type 0 writes loose files into the chosen folder; the detail text then counts them.
    setDown(*d, 0);
    Prompt::queuePaths({filesDir});
    d->plcdownload();
    EXPECT_EQ(last().text, "File successfully loaded and saved.");
    EXPECT_EQ(treeOf(filesDir), original) << show(treeOf(filesDir));
    // The box names the folder and how many files landed in it.
    EXPECT_EQ(last().detail, QStringLiteral("Files saved: %1\nFolder: %2")
                                 .arg(original.size())
                                 .arg(QDir::toNativeSeparators(filesDir)));

    // Both archive downloads run before any upload, so each upload below has its source ready.
    setDown(*d, 1);
    Prompt::queuePaths({zip});
    d->plcdownload();
    setDown(*d, 2);
    Prompt::queuePaths({tgz});
    d->plcdownload();
    EXPECT_EQ(last().text, "File successfully loaded and saved.");
    // Only the file download fills in the detail; an archive download leaves it empty.
    EXPECT_TRUE(last().detail.isEmpty());
    // Three downloads must mean exactly three device calls, with no retries or extra calls.
    EXPECT_EQ(sim->callLog("plcdownload").size(), 3);

    struct Upload {
        const char* name;
        int type;
        QStringList chosen;
        Tree expected;
    };
    Tree flat;
    // Uploading single files sends them without their folder, so only the two chosen names arrive
    // at the root.
    for (const char* f : {"main.py", ".hidden.cfg"}) flat[f] = original[f];
    Tree prefixed;
    // A folder upload keeps the folder's own name ("lab") as the first path part on the device.
    for (const auto& [k, v] : original) prefixed["lab/" + k] = v;
    const Upload uploads[] = {
        {"zip", 2, {zip}, original},
        {"tgz", 3, {tgz}, original},
        {"folder", 1, {filesDir + "/"}, prefixed},
        {"files", 0, {filesDir + "/main.py", filesDir + "/.hidden.cfg"}, flat},
    };
    // Each upload empties the device folder first, so every expected tree is compared against only
    // what that one upload sent.
    for (const Upload& u : uploads) {
        SCOPED_TRACE(u.name);
        setUp(*d, u.type, true);
        Prompt::clearShown();
        Prompt::queuePaths(u.chosen);
        Prompt::queueButton(Prompt::Button::Ok);  // empty the upload folder
        d->plcupload();
        EXPECT_EQ(last().text, "The PLC program was transferred successfully.");
        EXPECT_EQ(treeOf(program), u.expected) << show(treeOf(program));
        // No extraction or packing leftovers may remain in the temporary area after any upload
        // type.
        EXPECT_TRUE(leftInTmp().isEmpty());
    }
    // Names on the device are '/'-joined paths relative to the root.
    QStringList names;
    // The second parameter of each plcupload call is the name the file gets on the device.
    for (const auto& c : sim->callLog("plcupload")) names << c.params.at(1).toString();
    EXPECT_TRUE(names.contains("lib/deep/io.py"));
    // Both forms must appear: archive members at the root, and folder members under "lab/".
    EXPECT_TRUE(names.contains("lab/lib/deep/io.py"));
}

TEST_F(ProgramSim, ArchiveWithItsConfigurationSendsItAfterTheProgram) {
    const QString zip = work_.filePath("prog.zip");
    // The archive holds both a program and a configuration, so one upload sends both.
    test::makeArchive({"prog_zip", zip});
    auto d = dialog();
    setUp(*d, 2, true, true);
    Prompt::queuePaths({zip});
    Prompt::queueButton(Prompt::Button::Ok);  // empty the upload folder
    // Buttons are consumed in order: the cleaning question, then the program's success box, then
    // No to the question that decides the driver-reset flag.
    Prompt::queueButton(Prompt::Button::Ok);  // the success box of the program
    Prompt::queueButton(Prompt::Button::No);
    d->plcupload();
    EXPECT_EQ(treeOf(program), (Tree{{"main.py", "m\n"}, {"lib/x.py", "x\n"}}));
    // The configuration arrives byte-exact, including the NUL and 0xff bytes.
    EXPECT_EQ(kestrixOnDevice(), QByteArray("<rsc>\x00\xff", 7));
    const auto kestrix = sim->callLog("set_kestrixrsc");
    ASSERT_EQ(kestrix.size(), 1);
    // The No answer queued above reaches the device as a false second parameter.
    EXPECT_EQ(kestrix[0].params.at(1).toBool(), false);
    EXPECT_EQ(last().text, "The Kestrix configuration was successfully transferred.");
    const PyValue saved = remembered();
    // The configuration came out of the archive, not from a chosen file, so no configuration
    // folder is remembered; only the archive's folder is remembered for uploads.
    EXPECT_EQ(rememberedText(saved, "setkestrixrsc_dir"), QString());
    EXPECT_EQ(rememberedText(saved, "plcupload_file"), work_.path());
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(ProgramSim, HostileOrFailingDownloadsLeaveTheOperatorsFilesAlone) {
    const QString outside = work_.filePath("outside");
    write(outside + "/victim", "victim\n");
    const QString tar = work_.filePath("hostile.tar.gz");
    // The archive is built against the `outside` folder, so its members can point there; the
    // simulator then returns it for the next tar download.
    test::makeArchive({"hostile_tar", tar, outside, "gz"});
    sim->setDownload(readAll(tar), "tar");

    // Level 2 here, unlike the default of 3 used elsewhere.
    auto d = dialog(2);
    const QString target = work_.filePath("target");
    Prompt::queuePaths({target});
    d->plcdownload();
    // The download still reports success, but a warning follows it, so the success box is the
    // second-last prompt rather than the last.
    ASSERT_GE(Prompt::shown().size(), 2u);
    EXPECT_EQ(Prompt::shown()[Prompt::shown().size() - 2].text,
              "File successfully loaded and saved.");
    EXPECT_EQ(last().kind, Kind::Warning) << "the members left out are listed";
    // The file outside the target must keep its single line, and no file may land beside the
    // target in the work folder.
    EXPECT_EQ(treeOf(outside), (Tree{{"victim", "victim\n"}}));
    EXPECT_EQ(readAll(target + "/good.py"), "good\n");
    EXPECT_FALSE(QFileInfo::exists(work_.filePath("climb.py")));

    // A failing call keeps an existing archive, and remembers nothing.
    sim->clearDownload();
    // Every plcdownload now fails with fault code 3 and text "broken".
    sim->fault("plcdownload", "fault", 3, "broken");
    const QString zip = work_.filePath("keep.zip");
    // A pre-existing archive at the chosen path must survive the failed call byte for byte.
    write(zip, "the old archive");
    const PyValue before = remembered();
    setDown(*d, 1);
    Prompt::queuePaths({zip});
    d->plcdownload();
    EXPECT_EQ(last().kind, Kind::Error);
    EXPECT_EQ(last().text, "Could not load and save file!");
    EXPECT_EQ(readAll(zip), "the old archive");
    // Comparing the whole remembered value proves that no setting, such as a chosen path, was
    // written on failure.
    EXPECT_EQ(remembered(), before);
}

TEST_F(ProgramSim, RefusedCleanOrUploadStopsAndRemembersNothing) {
    const QString src = work_.filePath("src");
    write(src + "/a.py", "a");
    write(src + "/b.py", "b");
    write(src + "/c.py", "c");
    auto d = dialog();

    // The simulator answers the cleaning call with false, so the dialog must stop before sending
    // any file.
    sim->set("uploadclean_result", false);
    setUp(*d, 1, true);
    Prompt::queuePaths({src});
    Prompt::queueButton(Prompt::Button::Ok);  // empty the upload folder
    d->plcupload();
    EXPECT_EQ(last().text, "There was an error deleting the files on the Varko.");
    EXPECT_TRUE(sim->callLog("plcupload").isEmpty());
    EXPECT_FALSE(d->uploaded());
    EXPECT_EQ(treeOf(program), original);
    // Nothing is remembered, not even the chosen source folder, when the clean step is refused.
    EXPECT_EQ(remembered(), PyValue::dict());
    sim->set("uploadclean_result", true);

    struct Case {
        const char* failAs;
        const char* text;
    } cases[] = {{"false", "The Varko could not process some parts of the transmission."},
                 {"fault", "Errors occurred during transmission"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAs);
        sim->set("upload_fail_as", c.failAs);
        // From the second plcupload call on, the device refuses; the first call still succeeds.
        sim->set("upload_fail_from", 2);
        // Clearing the call log makes the count of 2 below cover only this case.
        sim->resetCalls();
        setUp(*d, 1, true);
        Prompt::queuePaths({src});
        Prompt::queueButton(Prompt::Button::Ok);  // empty the upload folder
        d->plcupload();
        EXPECT_EQ(last().text, c.text);
        EXPECT_EQ(sim->callLog("plcupload").size(), 2) << "stops at the first refusal";
        // The clean step emptied the device, and only the first file got through before the
        // refusal. Folder uploads prefix the folder name, which gives "src/a.py".
        EXPECT_EQ(treeOf(program), (Tree{{"src/a.py", "a"}}));
        EXPECT_TRUE(d->uploaded()) << "the start program was not among the names";
        EXPECT_EQ(remembered(), PyValue::dict());
        // An empty value removes the failure setting, so later cases and tests upload normally.
        sim->set("upload_fail_from", QJsonValue());
    }
}

TEST_F(ProgramSim, EveryConfigurationCodeAndTheDriverReset) {
    const QString rsc = work_.filePath("cfg/plant.rsc");
    // The bytes start like a gzip header but are not gzip, so the dialog must send them exactly as
    // read and not treat them as compressed.
    write(rsc, QByteArray("\x1f\x8b not gzip \x00", 13));
    auto d = dialog();
    for (const test::KestrixCase& c : test::kestrixCases()) {
        // Skips any case code that does not survive conversion to int, because the service can
        // only send 32-bit integers.
        if (c.code != static_cast<int>(c.code)) continue;  // the service sends 32-bit integers
        SCOPED_TRACE(c.code);
        sim->set("kestrix_result", static_cast<int>(c.code));
        sim->resetCalls();
        // Resets the remembered "lab" settings before each case, so the remembered-folder check
        // below sees only this case's outcome.
        DeviceDefaults::programpath()._savedefaults(QStringLiteral("lab"), PyValue::dict());
        auto fresh = dialog();
        Prompt::queuePaths({rsc});
        // The answer to the reset question follows the case's reset flag, and the flag sent to the
        // device is checked against it below.
        Prompt::queueButton(c.reset ? Prompt::Button::Yes : Prompt::Button::No);
        fresh->setkestrixrsc();
        EXPECT_EQ(last().kind, c.kind);
        EXPECT_EQ(last().title, c.title);
        EXPECT_EQ(last().text, c.text);
        const auto calls = sim->callLog("set_kestrixrsc");
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(Simulator::bytesOf(calls[0].params.at(0)), readAll(rsc)) << "sent unchanged";
        EXPECT_EQ(calls[0].params.at(1).toBool(), c.reset);
        // Only result code 0 remembers the configuration folder; every other code leaves it empty.
        EXPECT_EQ(rememberedText(remembered(), "setkestrixrsc_dir"),
                  c.code == 0 ? work_.filePath("cfg") : QString());
    }

    const struct {
        Prompt::Button answer;
        int result;
        int calls;
        Kind kind;
    } resets[] = {{Prompt::Button::No, 0, 0, Kind::YesNo},
                  {Prompt::Button::Yes, 0, 1, Kind::Information},
                  {Prompt::Button::Yes, 3, 1, Kind::Error}};
    // All resets reuse the dialog from the loop above; only the simulator's result and the answer
    // change per row.
    for (const auto& r : resets) {
        sim->set("resetpandrel_result", r.result);
        sim->resetCalls();
        Prompt::queueButton(r.answer);
        d->pandrelreset();
        EXPECT_EQ(sim->callLog("resetpandrel").size(), r.calls);
        EXPECT_EQ(last().kind, r.kind);
    }
}

TEST_F(ProgramSim, RememberedSettingsReadBackByCPython) {
    auto d = dialog();
    const QString zip = work_.filePath("arch/lab.zip");
    // The folders for the chosen paths are created first, so the download and the image can be
    // written into them.
    QDir().mkpath(work_.filePath("arch"));
    setDown(*d, 1, true);
    Prompt::queuePaths({zip});
    d->plcdownload();
    const QString img = work_.filePath("img/lab.img");
    QDir().mkpath(work_.filePath("img"));
    Prompt::queuePaths({img});
    d->getprocimg();
    // No cleaning is requested, so no Ok button needs queueing before the upload.
    setUp(*d, 2, false);
    Prompt::queuePaths({zip});
    d->plcupload();
    EXPECT_EQ(last().text, "The PLC program was transferred successfully.");

    // CPython unpickles the save file, passed as argv[1], and prints the "lab" entry as JSON. This
    // proves the stored settings can be read outside this program.
    const QJsonObject o =
        QJsonDocument::fromJson(test::runPythonCode("import pickle,json,sys\n"
                                                    "print(json.dumps(pickle.load(open(sys.argv[1],'rb'))['lab']))\n",
                                                    {savefile_programpath()}))
            .object();
    // Types are saved by their combo text, not by index.
    EXPECT_EQ(o.value("typedown").toString(), "Zip archive");
    EXPECT_EQ(o.value("kestrixdown"), QJsonValue(true));
    EXPECT_EQ(o.value("plcdownload_file").toString(), work_.filePath("arch"));
    EXPECT_EQ(o.value("getprocimg_dir").toString(), work_.filePath("img"));
    EXPECT_EQ(o.value("typeup").toString(), "Zip archive");
    EXPECT_EQ(o.value("kestrixup"), QJsonValue(false));
    EXPECT_EQ(o.value("plcupload_file").toString(), work_.filePath("arch"));
    // The archive download remembers its file's folder under "plcdownload_file", so the folder key
    // used for file downloads must be absent.
    EXPECT_FALSE(o.contains("plcdownload_dir"));
}

}  // namespace
}  // namespace gantrel
