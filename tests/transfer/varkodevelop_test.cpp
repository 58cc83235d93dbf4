// The developer panel on the in-process fake: the list and its walk order,
// the 1000-file bound, the folder choice, the remembered selection and the
// settings written on closing.

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include "transfer/developfixture.h"
#include "support/fakeservice.h"

namespace gantrel::test {
namespace {

class VarkoDevelopTest : public DevelopFixture {
protected:
    // Each test gets a fresh fake; the checks on fake->calls() show that the panel made no service
    // call through it.
    std::shared_ptr<FakeService> fake = std::make_shared<FakeService>();

    // Reads both job buttons and fails the test when they disagree, so each jobsEnabled check also
    // confirms that the two buttons change together; it returns their shared state.
    static bool jobsEnabled(VarkoDevelop* p) {
        const bool a = namedChild<QPushButton>(p, "btn_stopuploadstart")->isEnabled();
        const bool b = namedChild<QPushButton>(p, "btn_justupload")->isEnabled();
        EXPECT_EQ(a, b) << "both job buttons follow the selection together";
        return a;
    }
    // Writes `count` files spread over a few subfolders.
    void fill(int count) {
        // Puts the files in seven subfolders d0..d6 by i % 7, with the index zero-padded to four
        // digits so that names sort in index order. For example, i = 12 gives d5/f0012.py. Every
        // file is empty.
        for (int i = 0; i < count; ++i)
            put(QStringLiteral("d%1/f%2.py").arg(i % 7).arg(i, 4, 10, QLatin1Char('0')), "");
    }
};

TEST_F(VarkoDevelopTest, BelowLevelThreeNothingIsBuiltOrStored) {
    // With 2 as the second argument, no tree widget is built at all.
    VarkoDevelop* p = makePanel(fake, 2);
    EXPECT_EQ(p->findChild<QTreeWidget*>(), nullptr);
    // _checkclose is called directly as the closing step. Even then, no settings file may appear
    // and no call may be made.
    p->_checkclose();
    EXPECT_FALSE(QFileInfo::exists(savefile_developer()));
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(VarkoDevelopTest, FreshPanelStartsAtHomeWithNothingSelectable) {
    // Nothing is remembered here, so watchpath falls back to the fixture's home folder, and the
    // label's tooltip carries the same path.
    VarkoDevelop* p = makePanel(fake);
    EXPECT_FALSE(p->pathselected());
    EXPECT_EQ(p->watchpath(), home.path());
    EXPECT_EQ(namedChild<QLabel>(p, "lbl_watchpath")->toolTip(), home.path());
    EXPECT_TRUE(rows(p).isEmpty());
    EXPECT_FALSE(jobsEnabled(p));
    EXPECT_TRUE(fake->calls().empty()) << "building the panel calls nothing";
    // Prompt::shown() records every chooser and box. An empty record means that building the panel
    // opened no dialog.
    EXPECT_TRUE(Prompt::shown().empty());
}

TEST_F(VarkoDevelopTest, ListsFilesInWalkOrderRelativeToTheFolder) {
    // Own files first, sorted by character code (upper case first), then the
    // subfolders; only files are entries.
    put("b.py");
    put("Z.py");
    put("a.py");
    put("lib/util.py");
    put("lib/Base.py");
    put("lib/sub/deep.txt");
    // The empty folder holds no file and so adds no row: six rows in total.
    QDir().mkpath(work.filePath("empty"));
    VarkoDevelop* p = makePanel(fake);
    // The rows must still read "Z.py" rather than a name with a character cut off. The watchpath
    // check further down also expects the path without the separator.
    choose(p, folder() + "/");  // a trailing separator must not cut names
    const QStringList shown = rows(p);
    ASSERT_EQ(shown.size(), 6);
    // 'Z' (0x5A) has a lower code than 'a' (0x61), so "Z.py" comes before "a.py". A case-folding
    // sort would give a different order.
    EXPECT_EQ(shown.mid(0, 3), (QStringList{"Z.py", "a.py", "b.py"}));
    const QStringList lib = shown.mid(3);
    // Inside lib the same rule applies one level down: its own files Base.py and util.py come
    // before sub/deep.txt. The .txt file shows that a file is listed whatever its suffix.
    EXPECT_EQ(lib, (QStringList{"lib/Base.py", "lib/util.py", "lib/sub/deep.txt"}));
    EXPECT_TRUE(p->pathselected());
    EXPECT_EQ(p->watchpath(), folder());
    // The identity behind each row is the full path.
    EXPECT_EQ(list(p)->topLevelItem(3)->data(0, Qt::UserRole).toString(), work.filePath("lib/Base.py"));
    // Exactly one Folder prompt means the choice went through the chooser once. It is parented to
    // the fixture's top window.
    EXPECT_TRUE(Prompt::shown().size() == 1 && Prompt::shown()[0].kind == Prompt::Kind::Folder);
    EXPECT_EQ(Prompt::shown()[0].title, "Directory to watch");
    EXPECT_EQ(Prompt::shown()[0].parentAtShow, top.get());
}

TEST_F(VarkoDevelopTest, SubfoldersFollowTheListingOrder) {
    // Each folder's files sorted by name, its subfolders in the order the
    // directory listing gives.
    for (const char* name : {"s5/x.py", "s2/x.py", "s9/x.py", "s1/x.py", "s7/x.py", "s3/x.py",
                             "s8/x.py", "s4/x.py", "s6/x.py", "top.py"}) {
        put(name);
    }
    // top.py is the folder's own file and comes before every subfolder.
    QStringList expected{"top.py"};
    // The expected subfolder order is read from readdir itself, because that order depends on the
    // filesystem. Keeping only entries that start with 's' skips ".", ".." and top.py.
    DIR* dir = ::opendir(QFile::encodeName(folder()).constData());
    ASSERT_NE(dir, nullptr);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == 's') expected << QString::fromUtf8(e->d_name) + "/x.py";
    }
    ::closedir(dir);
    VarkoDevelop* p = makePanel(fake);
    choose(p, folder());
    // If the panel sorted its subfolders, this comparison would fail whenever readdir returns
    // s1..s9 out of order.
    EXPECT_EQ(rows(p), expected);
}

TEST_F(VarkoDevelopTest, AWatchFolderThatIsASymlinkIsListed) {
    // ~/plc -> /mnt/share/plc
    put("main.py");
    put("lib/io.py");
    // This local home hides the fixture's member of the same name, so the link lives in a fresh
    // folder that is removed when the test ends.
    QTemporaryDir home;
    const QString link = QDir(home.path()).filePath("plc");
    // Only the watch folder itself is a link. The rows, watchpath and user-role paths all keep the
    // link's path, not the resolved target.
    ASSERT_TRUE(QFile::link(folder(), link));
    VarkoDevelop* p = makePanel(fake);
    choose(p, link);
    EXPECT_EQ(rows(p), (QStringList{"main.py", "lib/io.py"}));
    EXPECT_EQ(p->watchpath(), link);
    EXPECT_EQ(list(p)->topLevelItem(0)->data(0, Qt::UserRole).toString(), link + "/main.py");
    // Only the folder chooser appears: the link is accepted without an error box.
    EXPECT_EQ(Prompt::shown().size(), 1u) << "no box";
}

TEST_F(VarkoDevelopTest, SkipsSymlinkedFoldersAndSpecialFiles) {
    put("main.py");
    QTemporaryDir outside;
    // An empty file outside the watch folder, reachable only through the link made next.
    QFile(outside.filePath("secret.py")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(),
                        work.filePath("link").toLocal8Bit().constData()), 0);
    // Neither the folder link nor the FIFO produces a row. The walk does not descend through the
    // link and lists only regular files.
    ASSERT_EQ(::mkfifo(work.filePath("pipe").toLocal8Bit().constData(), 0600), 0);
    VarkoDevelop* p = makePanel(fake);
    choose(p, folder());
    EXPECT_EQ(rows(p), QStringList{"main.py"});
}

TEST_F(VarkoDevelopTest, NamesThatAreNotUtf8AreNotListed) {
    // Both decode to "bad\ufffd.py": they were listed as one file twice,
    // and neither could be sent.
    put("main.py");
    // Qt cannot name them to remove them with the folder.
    struct Unlink {
        // The destructor removes the raw byte paths, so cleanup also runs when an ASSERT below
        // leaves the test early.
        std::vector<QByteArray> paths;
        ~Unlink() {
            for (const QByteArray& p : paths) ::unlink(p.constData());
        }
    } cleanup;
    for (const char* raw : {"bad\xff.py", "bad\xfe.py"}) {
        // The path is built and opened as bytes with ::open, because these names cannot be written
        // through a QString path.
        const QByteArray path = QFile::encodeName(work.path()) + "/" + raw;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        cleanup.paths.push_back(path);
    }
    VarkoDevelop* p = makePanel(fake);
    choose(p, folder());
    // Only main.py remains; neither raw-byte file appears, not even once.
    EXPECT_EQ(rows(p), QStringList{"main.py"});
}

struct BoundCase {
    // The suffix of the instance's test name.
    const char* what;
    // How many files fill writes before the panel is made.
    int files;
    bool atBuild;  // filled while the panel is built, from the remembered folder
    // Whether exactly one Warning box is expected.
    bool warned;
};

class BoundTest : public VarkoDevelopTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BoundTest, ListHoldsAtMostAThousandAndWarnsOnlyWhenAsked) {
    const BoundCase c = GetParam();
    fill(c.files);
    VarkoDevelop* p;
    // A remembered entry with pathselected true makes the panel walk the folder while it is being
    // built, without a chooser.
    if (c.atBuild) {
        remember("lab", entry(true, folder(), {}));
        p = makePanel(fake);
    } else {
        p = makePanel(fake);
        choose(p, folder());
    }
    // The list is capped at 1000: exactly1000 shows 1000, and both 1001 cases also show 1000.
    EXPECT_EQ(rows(p).size(), std::min(c.files, 1000));
    int warnings = 0;
    for (const auto& s : Prompt::shown()) {
        // Only Warning prompts are counted, because the folder chooser is recorded too.
        if (s.kind != Prompt::Kind::Warning) continue;
        ++warnings;
        EXPECT_EQ(s.title, "Warning");
        EXPECT_EQ(s.text,
                  "Found more than 1000 files! Only 1000 files can be shown in this dialog, all "
                  "other will be ignored.");
    }
    // The warning appears only after a choice in the chooser. Filling from the remembered folder
    // while building cuts the list without a box.
    EXPECT_EQ(warnings, c.warned ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Bound, BoundTest,
    ::testing::Values(BoundCase{"exactly1000", 1000, false, false},
                      BoundCase{"oneMore", 1001, false, true},
                      BoundCase{"oneMoreAtBuild", 1001, true, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(VarkoDevelopTest, AListingCutShortAtTheFolderBoundSaysSo) {
    // More folders than the walk visits, none of them holding a file: the
    // file bound is never reached, the list is still incomplete.
    // Twenty thousand folders: in memory where the system offers it, as a
    // disk's journal makes creating and removing them slow.
    const QString shm = QStringLiteral("/dev/shm");
    // /dev/shm is used only when it is a writable folder. The XXXXXX part lets QTemporaryDir make
    // a unique name.
    QTemporaryDir many(QFileInfo(shm).isDir() && QFileInfo(shm).isWritable()
                           ? shm + "/gantrel-XXXXXX"
                           : QDir::tempPath() + "/gantrel-XXXXXX");
    ASSERT_TRUE(many.isValid());
    // One file at the top level, so the walk finds a file before it reaches the folder bound.
    QFile(many.filePath("a.py")).open(QIODevice::WriteOnly);
    // 20000 empty folders d0..d19999 are made with plain mkdir. The ASSERT stops at the first
    // failure rather than repeating it 20000 times.
    for (int i = 0; i < 20000; ++i) {
        const QByteArray name = QFile::encodeName(many.filePath(QStringLiteral("d%1").arg(i)));
        ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
    }
    VarkoDevelop* p = makePanel(fake);
    choose(p, many.path());
    // Two prompts: the chooser, then the folder warning. No file warning appears, because one file
    // is far below 1000.
    ASSERT_EQ(Prompt::shown().size(), 2u);
    EXPECT_EQ(Prompt::shown()[1].kind, Prompt::Kind::Warning);
    EXPECT_EQ(Prompt::shown()[1].text,
              "Found more than 20000 folders! Files in the further folders are not shown.");
    // Checked with contains, not equality: the top-level file stays listed even though the walk
    // stopped early.
    EXPECT_TRUE(rows(p).contains("a.py"));
}

TEST_F(VarkoDevelopTest, SelectionFollowsTheListInListOrder) {
    put("a.py");
    put("b.py");
    put("lib/c.py");
    VarkoDevelop* p = makePanel(fake);
    choose(p, folder());
    EXPECT_FALSE(jobsEnabled(p));
    // select takes relative names in any order. watchfiles returns full paths in list order, so
    // a.py comes before lib/c.py.
    select(p, {"lib/c.py", "a.py"});
    EXPECT_EQ(p->watchfiles(), (QStringList{work.filePath("a.py"), work.filePath("lib/c.py")}));
    EXPECT_TRUE(jobsEnabled(p));
    // Clearing the selection empties watchfiles and turns both job buttons off again.
    select(p, {});
    EXPECT_TRUE(p->watchfiles().isEmpty());
    EXPECT_FALSE(jobsEnabled(p));
}

TEST_F(VarkoDevelopTest, RememberedSelectionIsRestoredInListOrderWithoutVanishedFiles) {
    const QString a = put("a.py"), b = put("b.py"), c = put("lib/c.py");
    // The remembered list has c before a, a missing file and a path outside the folder. Only the
    // files that are rows survive, in row order.
    remember("lab", entry(true, folder(), {c, work.filePath("gone.py"), a, "/etc/passwd"}));
    VarkoDevelop* p = makePanel(fake);
    EXPECT_EQ(p->watchfiles(), (QStringList{a, c}));
    // Row 0 is a.py and row 1 is b.py; b.py was not remembered and stays unselected.
    EXPECT_TRUE(list(p)->topLevelItem(0)->isSelected());
    EXPECT_FALSE(list(p)->topLevelItem(1)->isSelected());
    EXPECT_TRUE(jobsEnabled(p));
    EXPECT_TRUE(Prompt::shown().empty());
    // b.py exists only so that a row sits between a.py and lib/c.py.
    Q_UNUSED(b);
}

TEST_F(VarkoDevelopTest, RememberedSelectionThatVanishedLeavesTheJobsDisabled) {
    put("a.py");
    // The only remembered file no longer exists, so nothing is selected.
    remember("lab", entry(true, folder(), {work.filePath("gone.py")}));
    VarkoDevelop* p = makePanel(fake);
    EXPECT_TRUE(p->watchfiles().isEmpty());
    EXPECT_FALSE(jobsEnabled(p));
}

TEST_F(VarkoDevelopTest, SelectionWithoutAChosenFolderIsNeverUsed) {
    const QString a = put("a.py");
    // pathselected is false, so the remembered folder is not walked and the remembered file has no
    // row it could be selected through.
    remember("lab", entry(false, folder(), {a}));
    VarkoDevelop* p = makePanel(fake);
    EXPECT_TRUE(rows(p).isEmpty());
    EXPECT_TRUE(p->watchfiles().isEmpty());
    EXPECT_FALSE(jobsEnabled(p));
}

TEST_F(VarkoDevelopTest, ChoosingTheFolderAgainKeepsTheSelection) {
    const QString a = put("a.py"), b = put("b.py");
    VarkoDevelop* p = makePanel(fake);
    choose(p, folder());
    select(p, {"b.py"});
    // The spy is attached after the first selection, so it counts only what the second choose
    // does.
    QSignalSpy changes(list(p), &QTreeWidget::itemSelectionChanged);
    // '0' (0x30) sorts before 'a', so "0new.py" becomes row 0 and moves b.py to row 2.
    put("0new.py");
    choose(p, folder());
    EXPECT_EQ(rows(p), (QStringList{"0new.py", "a.py", "b.py"}));
    // The selection is kept by path, not by row index: b.py is still the only entry after moving
    // from row 1 to row 2.
    EXPECT_EQ(p->watchfiles(), QStringList{b});
    EXPECT_TRUE(list(p)->topLevelItem(2)->isSelected());
    EXPECT_EQ(changes.count(), 0) << "refilling does not go through the list's own signals";
    Q_UNUSED(a);
}

struct BadChoice {
    const char* what;
    // Whether the path is made as a regular file, or left missing.
    const char* relative;  // below the work folder; created as a file when `isFile`
    bool isFile;
};

class BadChoiceTest : public VarkoDevelopTest, public ::testing::WithParamInterface<BadChoice> {};

TEST_P(BadChoiceTest, KeepsFolderListAndSelection) {
    const BadChoice c = GetParam();
    QTemporaryDir other;
    const QString kept = QDir(other.path()).filePath("keep.py");
    QFile(kept).open(QIODevice::WriteOnly);
    VarkoDevelop* p = makePanel(fake);
    // A valid first choice, whose folder, rows and selection the bad choice must leave untouched.
    choose(p, other.path());
    select(p, {"keep.py"});
    // For "file" the path is a regular file created by put. For "missing" nothing is created at
    // that path.
    const QString bad = c.isFile ? put(c.relative) : work.filePath(c.relative);
    // After clearing, shown() holds only the bad choice's chooser and its error box.
    Prompt::clearShown();
    choose(p, bad);
    ASSERT_EQ(Prompt::shown().size(), 2u);
    EXPECT_EQ(Prompt::shown()[1].kind, Prompt::Kind::Error);
    EXPECT_EQ(Prompt::shown()[1].title, "Error");
    EXPECT_EQ(Prompt::shown()[1].text, "Can not open the selected folder.");
    // All three of watchpath, rows and watchfiles still describe the first folder.
    EXPECT_EQ(p->watchpath(), other.path());
    EXPECT_EQ(rows(p), QStringList{"keep.py"});
    EXPECT_EQ(p->watchfiles(), QStringList{kept});
}

INSTANTIATE_TEST_SUITE_P(Choices, BadChoiceTest,
                         ::testing::Values(BadChoice{"missing", "no/such/folder", false},
                                           BadChoice{"file", "plain.py", true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(VarkoDevelopTest, CancelledChoiceChangesNothingAndShowsNothingMore) {
    VarkoDevelop* p = makePanel(fake);
    // An empty path list stands for a cancelled chooser.
    Prompt::queuePaths({});
    p->btn_selectpath();
    EXPECT_FALSE(p->pathselected());
    // Only the chooser is recorded: no error box follows a cancel.
    EXPECT_EQ(Prompt::shown().size(), 1u);
}

TEST_F(VarkoDevelopTest, ClosingStoresTheThreeKeysAndKeepsTheRest) {
    const QString a = put("a.py");
    PyValue stored = entry(true, folder(), {a});
    // A key outside the three the panel writes. It must still be there after closing.
    stored.set(PyValue::str("future"), PyValue::integer(7));
    remember("lab", stored);
    // An entry under another name. It must come back unchanged, so closing rewrites only "lab".
    remember("other", entry(false, "/x", {}));
    VarkoDevelop* p = makePanel(fake);
    // b.py is made after the panel was built, so only the second choose lists it.
    put("b.py");
    choose(p, folder());
    // Selected as b then a; the stored list holds a then b, in list order.
    select(p, {"b.py", "a.py"});
    p->_checkclose();

    const PyValue lab = DeviceDefaults::developer()._loaddefaults(QStringLiteral("lab"));
    PyValue expected = entry(true, folder(), {a, work.filePath("b.py")});
    expected.set(PyValue::str("future"), PyValue::integer(7));
    ASSERT_TRUE(lab.isDict());
    // Each key is compared on its own, so the extra "future" key is checked separately.
    EXPECT_EQ(*lab.get("pathselected"), *expected.get("pathselected"));
    EXPECT_EQ(*lab.get("watchpath"), *expected.get("watchpath"));
    EXPECT_EQ(*lab.get("watchfiles"), *expected.get("watchfiles"));
    EXPECT_EQ(*lab.get("future"), PyValue::integer(7));
    EXPECT_EQ(DeviceDefaults::developer()._loaddefaults(QStringLiteral("other")), entry(false, "/x", {}));
}

struct WrongType {
    const char* what;
    const char* key;
    // A value of a type the named key does not accept.
    PyValue value;
};

class WrongTypeTest : public VarkoDevelopTest, public ::testing::WithParamInterface<WrongType> {};

TEST_P(WrongTypeTest, FallsBackToTheDefaultForThatKeyOnly) {
    const WrongType c = GetParam();
    const QString a = put("a.py");
    PyValue stored = entry(true, folder(), {a});
    stored.set(PyValue::str(c.key), c.value);
    remember("lab", stored);
    VarkoDevelop* p = makePanel(fake);
    const std::string key = c.key;
    // Only the broken key falls back. A bad pathselected gives false, and nothing is listed. A bad
    // watchpath gives home, where a.py is not listed. A bad watchfiles gives an empty selection.
    // For example, pathselectedAsInt expects false, folder() and an empty list.
    EXPECT_EQ(p->pathselected(), key != "pathselected");
    EXPECT_EQ(p->watchpath(), key == "watchpath" ? home.path() : folder());
    const bool listed = key != "pathselected" && key != "watchpath";
    EXPECT_EQ(p->watchfiles(), (listed && key != "watchfiles") ? QStringList{a} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WrongTypeTest,
    ::testing::Values(
        WrongType{"pathselectedAsInt", "pathselected", PyValue::integer(1)},
        WrongType{"pathselectedAsText", "pathselected", PyValue::str("True")},
        WrongType{"watchpathAsBytes", "watchpath", PyValue::bytes("/tmp")},
        WrongType{"watchfilesAsText", "watchfiles", PyValue::str("/etc/passwd")},
        WrongType{"watchfilesWithANumber", "watchfiles",
                  PyValue::list({PyValue::str("/x"), PyValue::integer(3)})}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(VarkoDevelopTest, EntryThatIsNotADictionaryGivesDefaults) {
    // A list in place of a dictionary: every key takes its default.
    remember("lab", PyValue::list({PyValue::str("junk")}));
    VarkoDevelop* p = makePanel(fake);
    EXPECT_FALSE(p->pathselected());
    EXPECT_EQ(p->watchpath(), home.path());
    p->_checkclose();
    // Closing writes a dictionary over the list.
    EXPECT_TRUE(DeviceDefaults::developer()._loaddefaults(QStringLiteral("lab")).isDict());
}

TEST_F(VarkoDevelopTest, ShutdownStopsAChoiceThatReturnsLate) {
    put("a.py");
    VarkoDevelop* p = makePanel(fake);
    Prompt::Answer answer;
    answer.paths = QStringList{folder()};
    // during runs while the chooser is open, before it returns the folder. A shutdown at that
    // moment must make the panel drop the late path.
    answer.during = [p] { p->shutdown(); };
    Prompt::queueAnswer(answer);
    p->btn_selectpath();
    EXPECT_TRUE(rows(p).isEmpty());
    EXPECT_FALSE(p->pathselected());
}

TEST_F(VarkoDevelopTest, PanelDestroyedWhileTheChooserWaits) {
    put("a.py");
    VarkoDevelop* p = makePanel(fake);
    Prompt::Answer answer;
    answer.paths = QStringList{folder()};
    // The panel is deleted from inside the chooser; the test does not use p afterwards.
    answer.during = [p] { delete p; };
    Prompt::queueAnswer(answer);
    p->btn_selectpath();  // must not touch the deleted panel
    EXPECT_TRUE(fake->calls().empty());
    ASSERT_EQ(Prompt::shown().size(), 1u) << "no box after the chooser";
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Folder);
    // No settings file is written for the deleted panel.
    EXPECT_FALSE(QFileInfo::exists(savefile_developer())) << "nothing stored for a gone panel";
}

}  // namespace
}  // namespace gantrel::test
