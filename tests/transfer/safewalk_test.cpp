// Walking a chosen folder: order, what is left out, limits, and the names
// files get on the device.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "transfer/safewalk.h"

namespace gantrel {
namespace {

void touch(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

QStringList relative(const QString& root, const QStringList& files) {
    QStringList out;
    for (const QString& f : files) out << QDir(root).relativeFilePath(f);
    return out;
}

TEST(CreateFilelist, OwnFilesFirstThenSubfoldersDepthFirstWithHiddenOnes) {
    QTemporaryDir tmp;
    const QString r = tmp.path();
    for (const char* name : {"b.py", "a.py", ".hidden", "sub2/z.py", "sub1/y.py",
                             "sub1/deep/x.py", "sub1/a.py", ".dot/k.py", "sub2/more/m.py"}) {
        touch(r + "/" + name);
    }
    QDir().mkpath(r + "/emptyfolder");
    const WalkResult walk = create_filelist(r);
    EXPECT_EQ(relative(r, walk.files),
              (QStringList{".hidden", "a.py", "b.py", ".dot/k.py", "sub1/a.py", "sub1/y.py",
                           "sub1/deep/x.py", "sub2/z.py", "sub2/more/m.py"}));
    EXPECT_FALSE(walk.truncated);
    EXPECT_FALSE(walk.folderLimitHit);
    for (const QString& f : walk.files) EXPECT_TRUE(QDir::isAbsolutePath(f));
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
    ASSERT_TRUE(QFile::link(r + "/pipe", r + "/pipelink"));

    const WalkResult walk = create_filelist(r);
    EXPECT_EQ(relative(r, walk.files), QStringList{"main.py"});
}

TEST(CreateFilelist, ASymlinkedOrMissingStartFolderGivesNothing) {
    QTemporaryDir outside;
    touch(outside.path() + "/a.py");
    QTemporaryDir tmp;
    ASSERT_TRUE(QFile::link(outside.path(), tmp.path() + "/link"));
    EXPECT_TRUE(create_filelist(tmp.path() + "/link").files.isEmpty());
    EXPECT_TRUE(create_filelist(tmp.path() + "/none").files.isEmpty());
    EXPECT_TRUE(create_filelist(outside.path() + "/a.py").files.isEmpty());
}

TEST(CreateFilelist, StopsAtTheLimits) {
    QTemporaryDir tmp;
    const QString r = tmp.path();
    for (const char* name : {"a", "b", "c", "s/d"}) touch(r + "/" + name);

    WalkLimits exact;
    exact.maxFiles = 4;
    const WalkResult all = create_filelist(r, exact);
    EXPECT_EQ(all.files.size(), 4);
    EXPECT_FALSE(all.truncated);

    WalkLimits fewer;
    fewer.maxFiles = 2;
    const WalkResult cut = create_filelist(r, fewer);
    EXPECT_EQ(relative(r, cut.files), (QStringList{"a", "b"}));
    EXPECT_TRUE(cut.truncated);

    WalkLimits oneFolder;
    oneFolder.maxFolders = 1;
    const WalkResult top = create_filelist(r, oneFolder);
    EXPECT_EQ(relative(r, top.files), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(top.folderLimitHit);
}

TEST(CleanFolder, DropsTrailingSeparatorButKeepsTheRoot) {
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
    for (const char* ok : {"a", "a/b.py", "sorbel.rsc", ".hidden", "a/.b/c"}) {
        EXPECT_TRUE(isSafeDeviceName(QString::fromUtf8(ok))) << ok;
    }
    for (const char* bad : {"", "/a", "a//b", "a/", "./a", "a/../b", "..", ".", "C:/x", "a\\b"}) {
        EXPECT_FALSE(isSafeDeviceName(QString::fromUtf8(bad))) << bad;
    }
}

}  // namespace
}  // namespace gantrel
