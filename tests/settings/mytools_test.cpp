/*
 * Tests the settings store: the connection table and the device-defaults files under a settings
 * folder in the home directory. It checks their round trip with python3's pickle in both
 * directions, how unreadable, oversized, endless or memory-hungry files read as empty without ever
 * being overwritten, and the moving aside of unreadable files and removal of leftovers from killed
 * saves. A second part covers language choice, catalog lookup through msgfmt-built catalogs, the
 * resource and data roots, and the program's exit when HOME is missing or empty. Each test takes a
 * TempHome so every path points into a fresh folder.
 */
#include "settings/mytools.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

#include "storage/memorycap.h"
#include "storage/pickle.h"
#include "support/temphome.h"
#include "support/files.h"
#include "support/python.h"

using namespace gantrel;
using gantrel::test::TempHome;

namespace {

using gantrel::test::readFileBytes;
using gantrel::test::writeFileBytes;

// Runs python3 on `code`; the test's expectations live in the script's asserts.
void python(const QString& code) { gantrel::test::runPythonCode(code); }

// A list of one 500 KB text, then DUP half a million times.
QByteArray hostileSharedText() {
    const int n = 500000;
    QByteArray data("\x80\x03(X", 4);
    // The length goes in as four bytes, lowest first: 500000 is 0x0007A120, so the bytes are 0x20,
    // 0xA1, 0x07, 0x00.
    for (int i = 0; i < 4; ++i) data += static_cast<char>((n >> (8 * i)) & 0xFF);
    data += QByteArray(n, 'a');
    data += QByteArray(n, '2');
    // About 1 MB in all (4 + 4 + 500000 + 500000 + 2 = 1000010 bytes), so a size check alone does
    // not refuse it.
    data += "l.";
    return data;
}

// PyDict is filled with emplace_back, so the keys keep the order in which they are given.
PyValue strDict(std::initializer_list<std::pair<const char*, PyValue>> items) {
    PyDict d;
    for (const auto& [k, v] : items) d.emplace_back(PyValue::str(k), v);
    return PyValue::dict(std::move(d));
}

}  // namespace

// Reading with no file returns empty results and must not create the settings folder; only a save
// creates it.
TEST(SettingsStore, NothingOnDiskReadsEmptyAndCreatesNothing) {
    TempHome home;
    EXPECT_TRUE(get_connections().empty());
    EXPECT_TRUE(DeviceDefaults::programpath()._loaddefaults(QString("lab")).asDict().empty());
    EXPECT_TRUE(DeviceDefaults::developer()._loaddefaults(std::nullopt).asDict().empty());
    EXPECT_FALSE(QDir(settingsDir()).exists());

    EXPECT_TRUE(DeviceDefaults::developer()._savedefaults(QString("lab"), strDict({})));
    EXPECT_TRUE(QFileInfo::exists(home.file(".varkopyplc/developer.dat")));
}

TEST(SettingsStore, PathsLiveInTheSettingsFolderOfHome) {
    TempHome home;
    EXPECT_EQ(savefile_connections(), home.file(".varkopyplc/connections.dat"));
    EXPECT_EQ(savefile_developer(), home.file(".varkopyplc/developer.dat"));
    EXPECT_EQ(savefile_programpath(), home.file(".varkopyplc/programpath.dat"));
}

// The port "055123" checks that ports are kept as text, since a number would lose the leading
// zero. Python must then load the same file as a dictionary of tuples.
TEST(SettingsStore, ConnectionsRoundTripAndReadInPython) {
    TempHome home;
    ConnectionTable table{{"plant7", {"10.0.0.5", "55123"}}, {"Lab", {"lab.local", "055123"}}};
    ASSERT_TRUE(saveConnections(table));
    EXPECT_EQ(get_connections(), table);  // ports stay texts, "055123" included
    python(QString("import pickle\n"
                   "d = pickle.load(open(%1, 'rb'))\n"
                   "assert d == {'plant7': ('10.0.0.5', '55123'), 'Lab': ('lab.local', '055123')}, d\n")
               .arg("'" + savefile_connections() + "'"));
}

TEST(SettingsStore, ReadsConnectionsWrittenByPython) {
    TempHome home;
    // Python's open() creates no folders, so the settings folder has to exist before the dump.
    QDir().mkpath(settingsDir());
    python(QString("import pickle\n"
                   "pickle.dump({'beta': ('1.2.3.4', '55123')}, open('%1', 'wb'), protocol=3)\n")
               .arg(savefile_connections()));
    ConnectionTable t = get_connections();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t["beta"].port, "55123");
}

// Names that differ only in case come out with the capitalised one first, "Lab" before "lab".
TEST(SettingsStore, SortsNamesCaseInsensitively) {
    ConnectionTable t{{"beta", {}}, {"gamma", {}}, {"Alpha", {}}, {"lab", {}}, {"Lab", {}}};
    EXPECT_EQ(sortedConnectionNames(t), QStringList({"Alpha", "beta", "gamma", "Lab", "lab"}));
}

// A save with a name replaces only that entry: A becomes empty while B is kept. Loading a name
// that is not stored returns an empty dictionary and leaves the file's bytes unchanged.
TEST(DeviceDefaultsStore, MergeReplacesOnlyTheNamedEntry) {
    TempHome home;
    DeviceDefaults store = DeviceDefaults::programpath();
    PyValue a = strDict({{"downloadpath", PyValue::str("/tmp/a")}});
    PyValue b = strDict({{"zipfile", PyValue::boolean(true)},
                         {"files", PyValue::list({PyValue::str("x.py")})}});
    ASSERT_TRUE(store._savedefaults(QString("A"), a));
    ASSERT_TRUE(store._savedefaults(QString("B"), b));

    ASSERT_TRUE(store._savedefaults(QString("A"), strDict({})));
    EXPECT_TRUE(store._loaddefaults(QString("A")).asDict().empty());
    EXPECT_EQ(store._loaddefaults(QString("B")), b);

    const QByteArray before = readFileBytes(store.file());
    EXPECT_TRUE(store._loaddefaults(QString("nobody")).asDict().empty());
    EXPECT_EQ(readFileBytes(store.file()), before);
}

TEST(DeviceDefaultsStore, WholeFileSaveWithEmptyDictionary) {
    TempHome home;
    DeviceDefaults store = DeviceDefaults::developer();
    ASSERT_TRUE(store._savedefaults(QString("A"), strDict({{"x", PyValue::integer(1)}})));
    // With no name the dictionary replaces the whole file, so an empty one leaves a file that
    // reads as an empty dictionary.
    ASSERT_TRUE(store._savedefaults(std::nullopt, PyValue::dict()));
    PyValue all = store._loaddefaults(std::nullopt);
    EXPECT_TRUE(all.isDict());
    EXPECT_TRUE(all.asDict().empty());
}

TEST(DeviceDefaultsStore, PruneKeepsOnlyListedConnections) {
    TempHome home;
    DeviceDefaults store = DeviceDefaults::developer();
    ASSERT_TRUE(store._savedefaults(QString("keep"), strDict({{"k", PyValue::integer(1)}})));
    ASSERT_TRUE(store._savedefaults(QString("gone"), strDict({{"g", PyValue::integer(2)}})));
    // Entries whose names are not listed are dropped, so only "keep" is left.
    ASSERT_TRUE(store.prune({"keep"}));
    PyValue all = store._loaddefaults(std::nullopt);
    ASSERT_EQ(all.asDict().size(), 1u);
    EXPECT_EQ(all.asDict()[0].first, PyValue::str("keep"));

    DeviceDefaults absent(home.file(".varkopyplc/none.dat"));
    // Pruning a file that does not exist succeeds and creates it, holding an empty dictionary.
    ASSERT_TRUE(absent.prune({"keep"}));
    EXPECT_TRUE(absent._loaddefaults(std::nullopt).asDict().empty());
    EXPECT_TRUE(QFileInfo::exists(absent.file()));
}

// A file we cannot read is reported once on standard error, read as empty,
// and never overwritten by a merge or a prune.
TEST(DeviceDefaultsStore, UnreadableFilesAreNeverOverwritten) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // A well-formed file whose first half forms the "truncated" case.
    const QByteArray valid = QByteArray::fromStdString(
        pickleDumps(strDict({{"A", strDict({{"x", PyValue::integer(1)}})}})));
    const std::vector<Case> cases = {
        {"garbage", QByteArray("this is not a stored object")},
        {"truncated", valid.left(valid.size() / 2)},
        {"empty", QByteArray()},
        {"calls a global", QByteArray("cos\nsystem\n(S'true'\ntR.")},
        {"top level is a list", QByteArray::fromStdString(pickleDumps(PyValue::list()))},
        // Valid, but past the size any settings file may have.
        {"larger than the cap",
         QByteArray::fromStdString(pickleDumps(strDict(
             {{"A", PyValue::bytes(std::string(static_cast<std::size_t>(kMaxSettingsFileSize), 'x'))}})))},
        // 1 MB that a copying reader unfolds into 250 GB.
        {"one long text reached half a million times", hostileSharedText()},
    };
    // Each case gets its own home, so no file carries over from one case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        DeviceDefaults store = DeviceDefaults::programpath();
        writeFileBytes(store.file(), c.bytes);

        testing::internal::CaptureStderr();
        EXPECT_TRUE(store._loaddefaults(QString("A")).asDict().empty());
        EXPECT_TRUE(store._loaddefaults(std::nullopt).asDict().empty());
        // Both the merge and the prune must report failure, so a file that could not be read is
        // never replaced by one built from an empty reading.
        EXPECT_FALSE(store._savedefaults(QString("A"), strDict({})));
        EXPECT_FALSE(store.prune({"A"}));
        std::string err = testing::internal::GetCapturedStderr();
        // The message on standard error must name the file, here programpath.dat.
        EXPECT_NE(err.find("programpath.dat"), std::string::npos) << err;

        // After every call the file still holds exactly the bytes written at the start.
        EXPECT_EQ(readFileBytes(store.file()), c.bytes);
    }
}

// A single entry of the wrong shape makes the whole table read as empty, with a message naming
// connections.dat.
TEST(SettingsStore, ConnectionFileWithBadEntriesReadsEmpty) {
    const std::vector<std::pair<const char*, PyValue>> cases = {
        {"value is one text", strDict({{"a", PyValue::str("1.2.3.4")}})},
        {"three elements", strDict({{"a", PyValue::tuple({PyValue::str("h"), PyValue::str("1"),
                                                          PyValue::str("x")})}})},
        {"port is a number",
         strDict({{"a", PyValue::tuple({PyValue::str("h"), PyValue::integer(55123)})}})},
        {"key is a number",
         PyValue::dict({{PyValue::integer(1),
                         PyValue::tuple({PyValue::str("h"), PyValue::str("1")})}})},
    };
    for (const auto& [what, value] : cases) {
        SCOPED_TRACE(what);
        TempHome home;
        writeFileBytes(savefile_connections(), QByteArray::fromStdString(pickleDumps(value)));
        testing::internal::CaptureStderr();
        EXPECT_TRUE(get_connections().empty());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("connections.dat"),
                  std::string::npos);
    }
}

// ReadStatus separates a missing file (Absent, no message) from a bad one (Unreadable, with a
// message). An empty but valid table is Ok with zero entries.
TEST(SettingsStore, ConnectionTableTellsAbsentFromUnreadable) {
    struct Case {
        const char* what;
        std::optional<QByteArray> bytes;  // none: no file
        ReadStatus status;
        std::size_t entries;
    };
    const Case cases[] = {
        {"no file", std::nullopt, ReadStatus::Absent, 0},
        {"empty table", QByteArray::fromStdString(pickleDumps(PyValue::dict())), ReadStatus::Ok, 0},
        {"one entry",
         QByteArray::fromStdString(pickleDumps(strDict(
             {{"a", PyValue::tuple({PyValue::str("h"), PyValue::str("1")})}}))),
         ReadStatus::Ok, 1},
        {"garbage", QByteArray("not a stored object"), ReadStatus::Unreadable, 0},
        {"empty file", QByteArray(), ReadStatus::Unreadable, 0},
        {"an entry of the wrong shape",
         QByteArray::fromStdString(pickleDumps(strDict({{"a", PyValue::str("h")}}))),
         ReadStatus::Unreadable, 0},
        {"one long text reached half a million times", hostileSharedText(), ReadStatus::Unreadable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        if (c.bytes) writeFileBytes(savefile_connections(), *c.bytes);
        testing::internal::CaptureStderr();
        // The status starts as Ok, so the Absent and Unreadable cases show that get_connections
        // sets it.
        ReadStatus status = ReadStatus::Ok;
        EXPECT_EQ(get_connections(&status).size(), c.entries);
        EXPECT_EQ(status, c.status);
        const std::string err = testing::internal::GetCapturedStderr();
        // A message appears exactly when the status is Unreadable, so a missing file is never
        // reported.
        EXPECT_EQ(err.find("connections.dat") != std::string::npos,
                  c.status == ReadStatus::Unreadable)
            << err;
    }
}

// /dev/zero gives bytes without end, so the read must stop at the size limit rather than run until
// memory is exhausted, and the message says so.
TEST(SettingsStore, EndlessFileCountsAsUnreadable) {
    // A settings file that is a device giving bytes without end.
    if (!QFileInfo::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(settingsDir()));
    ASSERT_TRUE(QFile::link("/dev/zero", savefile_connections()));
    testing::internal::CaptureStderr();
    ReadStatus status = ReadStatus::Ok;
    EXPECT_TRUE(get_connections(&status).empty());
    EXPECT_EQ(status, ReadStatus::Unreadable);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("larger than"), std::string::npos);
}

// 4000 rows of about 1000 characters each make roughly 4 MB, written before the 1 MB cap is set.
TEST(SettingsStore, RunningOutOfMemoryCountsAsUnreadableAndAsAFailedWrite) {
    TempHome home;
    // Plain data of about 4 MB, read and written under a cap of 1 MB.
    PyDict rows;
    for (int i = 0; i < 4000; ++i)
        rows.emplace_back(PyValue::str("plant" + std::to_string(i)),
                          PyValue::tuple({PyValue::str(std::string(1000, 'h')), PyValue::str("1")}));
    const PyValue table = PyValue::dict(std::move(rows));
    ASSERT_TRUE(writeStoredFile(savefile_connections(), table));
    ASSERT_TRUE(writeStoredFile(savefile_developer(), table));
    const QByteArray before = readFileBytes(savefile_developer());

    testing::internal::CaptureStderr();
    ReadStatus status = ReadStatus::Ok;
    // Each result starts at the opposite of what is expected, so passing shows the calls under the
    // cap did set them.
    std::size_t entries = 1;
    bool saved = true, merged = true, pruned = true;
    {
        // The cap holds only inside this block; the checks after it run with memory again.
        gantrel::test::MemoryCap cap(std::size_t{1} << 20);
        entries = get_connections(&status).size();
        saved = writeStoredFile(savefile_programpath(), table);
        merged = DeviceDefaults::developer()._savedefaults(QString("x"), PyValue::dict());
        pruned = DeviceDefaults::developer().prune({"plant1"});
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(entries, 0u);
    EXPECT_EQ(status, ReadStatus::Unreadable);
    EXPECT_NE(err.find("memory"), std::string::npos) << err;
    EXPECT_FALSE(saved);
    EXPECT_FALSE(merged);
    EXPECT_FALSE(pruned);
    // A failed write leaves no file behind, and the existing developer file keeps its bytes.
    EXPECT_FALSE(QFileInfo::exists(savefile_programpath()));
    EXPECT_EQ(readFileBytes(savefile_developer()), before);
    // With memory again, all reads.
    EXPECT_EQ(get_connections(&status).size(), 4000u);
    EXPECT_EQ(status, ReadStatus::Ok);
}

// The copy sits beside the file with ".unreadable" appended, and a newer move replaces an older
// copy.
TEST(SettingsStore, MovingAnUnreadableFileAsideKeepsTheNewest) {
    TempHome home;
    const QString file = savefile_connections();
    const QString copy = unreadableCopyOf(file);
    EXPECT_EQ(copy, home.file(".varkopyplc/connections.dat.unreadable"));
    // Nothing to move: nothing made.
    EXPECT_TRUE(moveAsideUnreadable(file));
    EXPECT_FALSE(QFileInfo::exists(copy));

    writeFileBytes(file, "older");
    ASSERT_TRUE(moveAsideUnreadable(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(readFileBytes(copy), "older");
    writeFileBytes(file, "newer");
    ASSERT_TRUE(moveAsideUnreadable(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(readFileBytes(copy), "newer");

    // A folder in the way of the copy: the file stays where it is.
    ASSERT_TRUE(QFile::remove(copy));
    // A folder at the copy's path makes the move fail, and the file stays where it was.
    ASSERT_TRUE(QDir().mkpath(copy + "/inside"));
    writeFileBytes(file, "kept");
    EXPECT_FALSE(moveAsideUnreadable(file));
    EXPECT_EQ(readFileBytes(file), "kept");

    // A folder is no table: it is not moved.
    TempHome other;
    // A folder at the settings file's path is not moved and no copy is made.
    ASSERT_TRUE(QDir().mkpath(savefile_connections() + "/inside"));
    EXPECT_FALSE(moveAsideUnreadable(savefile_connections()));
    EXPECT_TRUE(QFileInfo(savefile_connections() + "/inside").isDir());
    EXPECT_FALSE(QFileInfo::exists(unreadableCopyOf(savefile_connections())));
}

// The cases show what counts as a leftover: a settings file name, a dot and exactly six letters or
// digits, on a regular file last changed long enough ago. Anything fresher may belong to a save
// still running, and other lengths, a hyphen or other base names are left alone.
TEST(SettingsStore, LeftoversOfKilledSavesAreRemovedAndNothingElse) {
    TempHome home;
    const QDir dir(settingsDir());
    const QString target = dir.filePath("somewhere-else/connections.dat.Ab12Cd");
    struct Entry {
        const char* name;
        bool old;
        bool removed;
    };
    const std::vector<Entry> entries = {
        {"connections.dat.Ab12Cd", true, true},
        {"developer.dat.zzzzzz", true, true},
        {"programpath.dat.A1b2C3", true, true},
        // A save that may still be running in another instance.
        {"connections.dat.Qq99Rr", false, false},
        // Not a leftover of ours.
        {"connections.dat", true, false},
        {"connections.dat.unreadable", true, false},
        {"connections.dat.Ab12C", true, false},
        {"connections.dat.Ab12Cd7", true, false},
        {"connections.dat.Ab-2Cd", true, false},
        {"other.dat.Ab12Cd", true, false},
        {"xconnections.dat.Ab12Cd", true, false},
    };
    // An hour back, old enough to count as a leftover.
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
    for (const Entry& e : entries) {
        writeFileBytes(dir.filePath(e.name), "x");
        if (e.old) {
            QFile f(dir.filePath(e.name));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(longAgo, QFileDevice::FileModificationTime));
        }
    }
    // A folder and a link of that form are not files we wrote.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("developer.dat.Folder")));
    // The link's target lies outside the settings folder and is made old too, so only its being a
    // link keeps "programpath.dat.Link12", whose suffix has the leftover form, from removal.
    writeFileBytes(target, "someone else's");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QFile::link(target, dir.filePath("programpath.dat.Link12")));

    // Exactly the three old regular files of the right form are removed.
    EXPECT_EQ(removeSaveLeftovers(), 3);
    for (const Entry& e : entries)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(e.name)), !e.removed) << e.name;
    EXPECT_TRUE(QFileInfo(dir.filePath("developer.dat.Folder")).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath("programpath.dat.Link12")).isSymLink());
    EXPECT_EQ(readFileBytes(target), "someone else's");
    // No settings folder at all: nothing to do.
    TempHome empty;
    // A home with no settings folder gives a count of zero.
    EXPECT_EQ(removeSaveLeftovers(), 0);
}

TEST(SettingsStore, SaveFailsWhenTheSettingsFolderCannotBeMade) {
    TempHome home;
    // A plain file sits where the settings folder would go, so both saves must fail.
    writeFileBytes(home.file(".varkopyplc"), "a file where the folder should be");
    EXPECT_FALSE(saveConnections({{"a", {"h", "1"}}}));
    EXPECT_FALSE(DeviceDefaults::developer()._savedefaults(QString("a"), PyValue::dict()));
}

// --- translations ---------------------------------------------------------------

TEST(Translations, LanguageFromLocaleName) {
    // The language is the part of the locale name before "_". "C", "POSIX", an empty name,
    // "C.UTF-8" and a bare "de" with no territory all give "en".
    const std::vector<std::pair<QString, QString>> cases = {
        {"de_DE.UTF-8", "de"}, {"de_DE", "de"}, {"pt_BR", "pt"}, {"C", "en"},
        {"POSIX", "en"},       {"", "en"},      {"C.UTF-8", "en"}, {"de", "en"},
    };
    for (const auto& [name, lang] : cases) EXPECT_EQ(languageFromLocaleName(name), lang) << name.toStdString();
}

// SetUp builds a German catalog with msgfmt under root, points the resource root at it and the
// data root at an empty folder, and clears the locale variables; TearDown restores all three.
class CatalogTest : public testing::Test {
protected:
    void SetUp() override {
        const QString dir = root.filePath("locale/de/LC_MESSAGES");
        QDir().mkpath(dir);
        // The header declares UTF-8, so "ß" and "Ä" are read as such; the message with "\n" checks
        // that escapes in keys match as well.
        writeFileBytes(root.filePath("de.po"),
                 "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                 "msgid \"Close\"\nmsgstr \"Schließen\"\n\n"
                 "msgid \"Do you really want to quit? \\nUnsaved changes will be lost\"\n"
                 "msgstr \"Wirklich beenden? \\nUngespeicherte Änderungen gehen verloren\"\n");
        QProcess msgfmt;
        msgfmt.start("msgfmt", {"-o", dir + "/gantrel.mo", root.filePath("de.po")});
        ASSERT_TRUE(msgfmt.waitForFinished(30000));
        // Without msgfmt installed, the process does not finish or exits non-zero, and the test
        // stops here.
        ASSERT_EQ(msgfmt.exitCode(), 0);
        previousRoot = resourceRoot();
        previousDataRoot = dataRoot();
        setResourceRoot(root.path());
        setDataRoot(emptyData.path());
        // The variables are cleared so that the user's own locale cannot choose a language.
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            saved.emplace_back(v, qgetenv(v));
            qunsetenv(v);
        }
    }
    void TearDown() override {
        setResourceRoot(previousRoot);
        setDataRoot(previousDataRoot);
        // A null value means the variable was unset before the test, so it is unset again rather
        // than set to an empty string.
        for (const auto& [name, value] : saved)
            if (value.isNull()) qunsetenv(name); else qputenv(name, value);
    }
    QTemporaryDir root;
    QTemporaryDir emptyData;
    QString previousRoot;
    QString previousDataRoot;
    std::vector<std::pair<const char*, QByteArray>> saved;
};

TEST_F(CatalogTest, ForcedLanguageUsesItsCatalog) {
    TransFn de = gettrans(QString("de"));
    EXPECT_EQ(de("Close"), QString::fromUtf8("Schließen"));
    EXPECT_EQ(de("Do you really want to quit? \nUnsaved changes will be lost"),
              QString::fromUtf8("Wirklich beenden? \nUngespeicherte Änderungen gehen verloren"));
    // A key with no translation comes back unchanged.
    EXPECT_EQ(de("Not in the catalog"), "Not in the catalog");
    EXPECT_EQ(gettrans(QString("fr"))("Close"), "Close");  // no catalog: keys unchanged
}

// LC_ALL overrides LANG. A language with no catalog (pt) and no locale at all both leave the keys
// in English.
TEST_F(CatalogTest, LanguageFollowsTheUsersLocale) {
    qputenv("LANG", "de_DE.UTF-8");
    EXPECT_EQ(gettrans()("Close"), QString::fromUtf8("Schließen"));
    qputenv("LC_ALL", "C");
    EXPECT_EQ(gettrans()("Close"), "Close");
    qunsetenv("LC_ALL");
    qputenv("LANG", "pt_BR.UTF-8");
    EXPECT_EQ(gettrans()("Close"), "Close");
    qunsetenv("LANG");
    EXPECT_EQ(gettrans()("Close"), "Close");
}

TEST_F(CatalogTest, InstalledLookupServesT) {
    installTranslation(gettrans(QString("de")));
    EXPECT_EQ(T("Close"), QString::fromUtf8("Schließen"));
    // Installing nullptr removes the lookup, and T then returns the key itself.
    installTranslation(nullptr);
    EXPECT_EQ(T("Close"), "Close");
}

// An installed program keeps its catalogs and icon in the data folder, while a
// build tree keeps them beside the executable; the executable's folder wins.
TEST_F(CatalogTest, InstalledDataFolderServesWhatTheExecutablesFolderLacks) {
    // The executable's folder starts empty, while the data root holds the German catalog.
    QTemporaryDir beside;
    setResourceRoot(beside.path());
    setDataRoot(root.path());
    EXPECT_EQ(gettrans(QString("de"))("Close"), QString::fromUtf8("Schließen"));
    // When neither folder has the file, the path beside the executable is returned.
    EXPECT_EQ(addroot("gantrel.png"), QDir(beside.path()).filePath("gantrel.png"));  // neither has it

    writeFileBytes(root.filePath("gantrel.png"), "installed");
    EXPECT_EQ(addroot("gantrel.png"), root.filePath("gantrel.png"));
    writeFileBytes(beside.filePath("gantrel.png"), "built");
    EXPECT_EQ(addroot("gantrel.png"), beside.filePath("gantrel.png"));

    // A build tree with only another language still finds German installed.
    QDir().mkpath(beside.filePath("locale/fr/LC_MESSAGES"));
    writeFileBytes(beside.filePath("locale/fr/LC_MESSAGES/gantrel.mo"), "");
    EXPECT_EQ(gettrans(QString("de"))("Close"), QString::fromUtf8("Schließen"));
}

// --- start-up without a home folder -----------------------------------------------

TEST(Startup, ExitsWithAMessageWhenHomeIsMissing) {
    const QString exe = QString(GANTREL_BINARY_DIR) + "/bin/gantrel";
    if (!QFileInfo::exists(exe)) GTEST_SKIP() << "gantrel is not built in this tree";
    // HOME is tried both set to an empty string and removed entirely.
    for (const char* value : std::initializer_list<const char*>{"", nullptr}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (value) env.insert("HOME", value); else env.remove("HOME");
        // The offscreen platform lets the program start without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(exe, {});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 1);
        // Exit code 1 and a message naming HOME are expected in both cases.
        EXPECT_TRUE(p.readAllStandardError().contains("HOME"));
    }
}
