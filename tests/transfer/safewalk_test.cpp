// Walking a chosen folder: order, what is left out, limits, and the names
// files get on the device.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "transfer/core/safewalk.h"
#include "transfer/core/transferencoding.h"
#include "support/files.h"

namespace gantrel {
namespace {

void touch(const QString& path, const QByteArray& content = "x") {
    // The tests pass nested names such as sub1/deep/x.py, so any missing parent folders must come
    // into existence here.
    test::writeFileBytes(path, content);
}

QStringList relative(const QString& root, const QStringList& files) {
    QStringList out;
    // Turns the absolute paths of a walk into paths relative to the root, for example
    // root/sub1/a.py into sub1/a.py, so they can be compared with listingOrder.
    for (const QString& f : files) out << QDir(root).relativeFilePath(f);
    return out;
}

// The walk as the file system lists it: each folder's files in readdir
// order (or sorted by bytes), then its subfolders in readdir order, each
// depth first.
QStringList listingOrder(const QString& folder, const QString& rel, bool sortFiles) {
    QStringList files;
    QStringList folders;
    // rel is empty at the top and starts with a slash below it, so folder + rel names the folder
    // being read.
    DIR* dir = ::opendir(QFile::encodeName(folder + rel).constData());
    EXPECT_NE(dir, nullptr);
    // After the failed expectation, returns nothing instead of reading through a null handle.
    if (!dir) return {};
    while (const dirent* e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == "." || name == "..") continue;
        const QFileInfo info(folder + rel + "/" + name);
        // Symlinks are dropped before the isFile and isDir checks, because those checks would
        // follow the link.
        if (info.isSymLink()) continue;
        // mid(1) strips the leading slash: with rel set to /sub1, the file a.py becomes sub1/a.py,
        // and at the top it stays just the name.
        if (info.isFile()) files << rel.mid(1) + (rel.isEmpty() ? "" : "/") + name;
        if (info.isDir()) folders << rel + "/" + name;
    }
    ::closedir(dir);
    if (sortFiles) {
        // Compares UTF-8 bytes, not QString order. So Z.py (0x5A) comes before a.py (0x61), and
        // .hidden (0x2E) comes before both.
        std::sort(files.begin(), files.end(),
                  [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    }
    // Subfolders come after all files of this folder, each one walked fully before the next, and
    // in readdir order even when the files are sorted.
    for (const QString& f : folders) files << listingOrder(folder, f, sortFiles);
    return files;
}

TEST(CreateFilelist, FollowsTheListingOrderWithHiddenOnes) {
    QTemporaryDir tmp;
    const QString r = tmp.path();
    // Enough names that a listing in name order would be a coincidence.
    for (const char* name : {"b.py", "a.py", ".hidden", "Z.py", "sub2/z.py", "sub1/y.py",
                             "sub1/deep/x.py", "sub1/a.py", ".dot/k.py", "sub2/more/m.py",
                             "m/n.py", "c/d.py", "k/l.py", "e/f.py", "q.py", "p.py", "x/y/z.py"}) {
        touch(r + "/" + name);
    }
    // An empty folder adds no file and must not show up as truncated, as a hit folder limit or as
    // unreadable.
    QDir().mkpath(r + "/emptyfolder");
    for (bool sortFiles : {false, true}) {
        SCOPED_TRACE(sortFiles ? "files sorted" : "listing order");
        WalkOptions options;
        options.sortFiles = sortFiles;
        const WalkResult walk = create_filelist(r, options);
        const QStringList expected = listingOrder(r, QString(), sortFiles);
        // Every touched name is a file, the hidden ones included, so all 17 appear; the empty
        // folder adds none.
        ASSERT_EQ(expected.size(), 17);
        EXPECT_EQ(relative(r, walk.files), expected);
        EXPECT_FALSE(walk.truncated);
        EXPECT_FALSE(walk.folderLimitHit);
        EXPECT_TRUE(walk.unreadable.isEmpty());
        for (const QString& f : walk.files) EXPECT_TRUE(QDir::isAbsolutePath(f));
    }
    // Sorted by bytes: upper case before lower case, hidden names first.
    WalkOptions sorted;
    sorted.sortFiles = true;
    // The six top-level files come first, in byte order.
    EXPECT_EQ(relative(r, create_filelist(r, sorted).files).mid(0, 6),
              (QStringList{".hidden", "Z.py", "a.py", "b.py", "p.py", "q.py"}));
}

// Counts the open descriptors by listing /proc/self/fd, which makes this Linux-only.
int openDescriptors() { return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size()); }

TEST(CreateFilelist, ADeepTreeIsWalkedAndReadWithAFewDescriptors) {
    // A chain 100 folders deep with a file and a side folder at every
    // level: the walk comes back up past every level it descended.
    QTemporaryDir tmp;
    const QString r = tmp.path();
    QString level = r;
    for (int i = 0; i < 100; ++i) {
        touch(level + "/f.py", QByteArray::number(i));
        touch(level + "/side/s.py", QByteArray::number(i));
        // Each level goes one folder deeper into a, so the files at depth i sit under i copies of
        // a/ and hold the number i.
        level += "/a";
    }
    const QStringList expected = listingOrder(r, QString(), false);
    // 100 levels, each with f.py and side/s.py, give 200 files.
    ASSERT_EQ(expected.size(), 200);

    rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    rlimit tight = was;
    // Allows only 48 descriptors beyond those already open, far fewer than the 100 nested levels.
    // A walk or a read that kept one descriptor open per level would run out.
    tight.rlim_cur = static_cast<rlim_t>(openDescriptors() + 48);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The same tree is used for the walk and for every read below.
    FolderTree tree(r);
    const WalkResult walk = create_filelist(tree);
    // Every file again through the same tree, deepest last.
    QStringList contents;
    for (const QString& rel : expected) {
        OpenedFile file = openFileBelow(tree, splitRelative(rel), rel);
        contents << QString::fromLatin1(readOpened(file, rel));
    }
    ::setrlimit(RLIMIT_NOFILE, &was);
    EXPECT_TRUE(walk.unreadable.isEmpty()) << walk.unreadable.toStdString();
    EXPECT_EQ(relative(r, walk.files), expected);
    ASSERT_EQ(contents.size(), 200);
    for (int i = 0; i < expected.size(); ++i) {
        // A file's content is its depth. For example, a/a/side/s.py holds 2, the number of a/ in
        // its path, so a file read from the wrong level shows up.
        EXPECT_EQ(contents[i].toInt(), expected[i].count("a/")) << expected[i].toStdString();
    }
}

TEST(CreateFilelist, LeavesOutSymlinksFifosAndWhatTheyLeadTo) {
    QTemporaryDir outside;
    touch(outside.path() + "/id_rsa", "secret");
    touch(outside.path() + "/tree/inner.py");
    QTemporaryDir tmp;
    const QString r = tmp.path();
    touch(r + "/main.py");
    ASSERT_TRUE(QFile::link(outside.path() + "/id_rsa", r + "/key"));
    ASSERT_TRUE(QFile::link(outside.path() + "/tree", r + "/linkedtree"));
    ASSERT_TRUE(QFile::link(r + "/missing", r + "/dangling"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(r + "/pipe").constData(), 0600), 0);
    // A link to a file, a link to a folder, a dangling link, a FIFO and a link to that FIFO: of
    // all these entries, only main.py is a regular file reached without a link.
    ASSERT_TRUE(QFile::link(r + "/pipe", r + "/pipelink"));

    const WalkResult walk = create_filelist(r);
    EXPECT_EQ(relative(r, walk.files), QStringList{"main.py"});
}

TEST(CreateFilelist, AChosenFolderThatIsASymlinkIsWalkedUnderItsOwnName) {
    // ~/plc -> /mnt/share/plc: the operator chose the link; below it no link
    // is followed.
    QTemporaryDir share;
    touch(share.path() + "/a.py");
    touch(share.path() + "/lib/b.py");
    QTemporaryDir elsewhere;
    touch(elsewhere.path() + "/secret.py");
    ASSERT_TRUE(QFile::link(elsewhere.path(), share.path() + "/lib/linked"));
    QTemporaryDir home;
    const QString link = home.path() + "/plc";
    ASSERT_TRUE(QFile::link(share.path(), link));
    // The trailing slash is part of the chosen path. Results are reported under the link's own
    // name, and lib/linked is not followed.
    const WalkResult walk = create_filelist(link + "/");
    EXPECT_EQ(walk.files, (QStringList{link + "/a.py", link + "/lib/b.py"}));
    EXPECT_TRUE(walk.unreadable.isEmpty());
}

TEST(CreateFilelist, AMissingOrFileStartFolderIsUnreadable) {
    QTemporaryDir tmp;
    touch(tmp.path() + "/a.py");
    // A start path that does not exist and a start path that is a file both give no files and
    // report the start path itself as unreadable.
    for (const QString& start : {tmp.path() + "/none", tmp.path() + "/a.py"}) {
        const WalkResult walk = create_filelist(start);
        EXPECT_TRUE(walk.files.isEmpty());
        EXPECT_EQ(walk.unreadable, start);
    }
}

TEST(CreateFilelist, StopsAtTheLimits) {
    QTemporaryDir tmp;
    const QString r = tmp.path();
    // Three files at the top and d in subfolder s: two folders in all.
    for (const char* name : {"a", "b", "c", "s/d"}) touch(r + "/" + name);

    WalkOptions exact;
    exact.maxFiles = 4;
    // A maxFiles equal to the number of files is not a truncation; truncated is set only when a
    // file is left out.
    const WalkResult all = create_filelist(r, exact);
    EXPECT_EQ(all.files.size(), 4);
    EXPECT_FALSE(all.truncated);

    WalkOptions fewer;
    fewer.maxFiles = 2;
    fewer.sortFiles = true;
    const WalkResult cut = create_filelist(r, fewer);
    EXPECT_EQ(relative(r, cut.files), (QStringList{"a", "b"}));
    EXPECT_TRUE(cut.truncated);

    WalkOptions oneFolder;
    oneFolder.maxFolders = 1;
    oneFolder.sortFiles = true;
    // With one folder allowed, the three top files are kept, s is never entered, and
    // folderLimitHit is set.
    const WalkResult top = create_filelist(r, oneFolder);
    EXPECT_EQ(relative(r, top.files), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(top.folderLimitHit);
}

TEST(CleanFolder, DropsTrailingSeparatorButKeepsTheRoot) {
    // The root keeps its slash. Elsewhere, trailing and doubled slashes, "." and ".." are resolved
    // from the text alone.
    EXPECT_EQ(cleanFolder("/"), "/");
    EXPECT_EQ(cleanFolder("/home/u/prog/"), "/home/u/prog");
    EXPECT_EQ(cleanFolder("/home/u//prog/./"), "/home/u/prog");
    EXPECT_EQ(cleanFolder("/home/u/x/../prog"), "/home/u/prog");
}

struct NameCase {
    const char* folder;
    const char* file;
    const char* plain;     // nullptr: refused
    const char* prefixed;  // nullptr: refused
};

TEST(DeviceName, RelativeToTheCleanedFolderJoinedWithSlashes) {
    // Each row holds the folder, the file, the plain name and the name prefixed with the folder's
    // last component. The root has no such component, so its two names agree. The refused rows
    // cover a sibling sharing a prefix (prog2), the folder itself, escaping with .., outside
    // paths, empty inputs and a backslash.
    const NameCase cases[] = {
        {"/home/u/prog", "/home/u/prog/main.py", "main.py", "prog/main.py"},
        {"/home/u/prog", "/home/u/prog/lib/io.py", "lib/io.py", "prog/lib/io.py"},
        {"/home/u/prog/", "/home/u/prog/lib/io.py", "lib/io.py", "prog/lib/io.py"},
        {"/", "/etc/x.py", "etc/x.py", "etc/x.py"},
        {"/home/u/prog", "/home/u/prog2/x.py", nullptr, nullptr},
        {"/home/u/prog", "/home/u/prog", nullptr, nullptr},
        {"/home/u/prog", "/home/u/prog/../secret", nullptr, nullptr},
        {"/home/u/prog", "/etc/passwd", nullptr, nullptr},
        {"/home/u/prog", "", nullptr, nullptr},
        {"", "/x", nullptr, nullptr},
        {"/home/u/prog", "/home/u/prog/a\\b.py", nullptr, nullptr},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " | " + c.file);
        const auto plain = deviceName(c.folder, c.file);
        const auto prefixed = prefixedDeviceName(c.folder, c.file);
        if (c.plain) {
            ASSERT_TRUE(plain.has_value());
            EXPECT_EQ(*plain, QString::fromUtf8(c.plain));
        } else {
            // The streamed name is only evaluated when the expectation fails, that is, when a
            // value is present.
            EXPECT_FALSE(plain.has_value()) << plain->toStdString();
        }
        if (c.prefixed) {
            ASSERT_TRUE(prefixed.has_value());
            EXPECT_EQ(*prefixed, QString::fromUtf8(c.prefixed));
        } else {
            EXPECT_FALSE(prefixed.has_value());
        }
    }
}

TEST(DeviceName, SafeNamesTable) {
    // Relative, slash-separated names with no empty, "." or ".." parts; hidden parts such as .b
    // are allowed.
    for (const char* ok : {"a", "a/b.py", "sorbel.rsc", ".hidden", "a/.b/c"}) {
        EXPECT_TRUE(isSafeDeviceName(QString::fromUtf8(ok))) << ok;
    }
    // Refused: empty, absolute, empty parts, a trailing slash, "." or ".." parts, a drive prefix
    // and any backslash.
    for (const char* bad : {"", "/a", "a//b", "a/", "./a", "a/../b", "..", ".", "C:/x", "a\\b"}) {
        EXPECT_FALSE(isSafeDeviceName(QString::fromUtf8(bad))) << bad;
    }
}

}  // namespace
}  // namespace gantrel
