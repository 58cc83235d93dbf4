// Archive reading and extraction: format detection, the service's TAR layout,
// hostile archives that try to leave the target, caps, and the root rule of
// an extracted archive.

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>

#include "transfer/archive/archive.h"
#include "transfer/archivemaker.h"
#include "transfer/reasonof.h"
#include "support/files.h"

namespace gantrel {
namespace {

using test::makeArchive;

// Whole content of a file as bytes, so assertions can compare it directly with literals.
QByteArray readAll(const QString& path) { return test::readFileBytes(path); }
using test::writeFileBytes;

// Every entry below `dir`, relative, symlinks not followed.
QStringList tree(const QString& dir) {
    QStringList out;
    // Hidden and System make dotfiles, FIFOs, sockets and device nodes show up too, so a check
    // sees any special file an extraction left behind.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
    // Sorted so comparisons with literal lists do not depend on the order the folder is walked in.
    out.sort();
    return out;
}

// The outside folder, the target beside it with a symlinked file and folder
// leading outside, and the archive.
struct HostileFixture {
    QTemporaryDir base;
    // outside and target are siblings under base, so a member that climbs one level out of target
    // would land in base, where checkNothingEscaped looks for climb.py and climb2.py.
    QString outside = base.filePath("outside");
    QString target = base.filePath("target");
    HostileFixture() {
        QDir().mkpath(outside);
        QDir().mkpath(target);
        writeFileBytes(outside + "/victim", "victim\n");
        // A symlink already in the target that points at the victim: the expected result is a
        // regular file holding "replaced", with the victim left unchanged, so extraction must
        // replace the link rather than write through it.
        QFile::link(outside + "/victim", target + "/existinglink");
        // A symlink already in the target that points at the outside folder; checkNothingEscaped
        // expects it to still be a symlink afterwards, and outside to gain no entry.
        QFile::link(outside, target + "/existingdirlink");
    }
    void checkNothingEscaped() const {
        // outside must still hold exactly one entry, the victim, with its original content.
        EXPECT_EQ(tree(outside), QStringList{"victim"});
        EXPECT_EQ(readAll(outside + "/victim"), "victim\n");
        EXPECT_FALSE(QFileInfo::exists(base.filePath("climb.py")));
        EXPECT_FALSE(QFileInfo::exists(base.filePath("climb2.py")));
        // What landed: regular files and real folders only, nothing special.
        EXPECT_EQ(readAll(target + "/good.py"), "good\n");
        EXPECT_EQ(readAll(target + "/sub/deep/ok.py"), "deep\n");
        // lnk/through.py must land in a real folder named lnk, not one reached through a link.
        EXPECT_EQ(readAll(target + "/lnk/through.py"), "through\n");
        EXPECT_FALSE(QFileInfo(target + "/lnk").isSymLink());
        const QFileInfo replaced(target + "/existinglink");
        EXPECT_FALSE(replaced.isSymLink());
        EXPECT_EQ(readAll(target + "/existinglink"), "replaced\n");
        EXPECT_TRUE(QFileInfo(target + "/existingdirlink").isSymLink());
        for (const QString& rel : tree(target)) {
            const QFileInfo info(target + "/" + rel);
            // existingdirlink is the fixture's own symlink and is expected to survive; every other
            // entry below target must be a plain file or a real folder.
            if (rel == "existingdirlink") continue;
            EXPECT_TRUE((info.isFile() || info.isDir()) && !info.isSymLink()) << rel.toStdString();
        }
    }
};

TEST(ExtractArchive, HostileTarLeavesNothingOutsideTheTarget) {
    // The empty string asks the maker for an uncompressed TAR; the same hostile content is then
    // checked under each compression.
    for (const char* compression : {"", "gz", "bz2", "xz"}) {
        SCOPED_TRACE(compression);
        HostileFixture fx;
        const QString tar = fx.base.filePath("hostile.tar");
        makeArchive({"hostile_tar", tar, fx.outside, compression});
        const ExtractResult r = extractArchiveFile(tar, fx.target);
        fx.checkNothingEscaped();
        // None of these member names may appear below the target, in any form.
        for (const char* refused : {"hard", "pipe", "dev", "absolute.py"}) {
            EXPECT_FALSE(QFileInfo::exists(fx.target + "/" + refused)) << refused;
        }
        // suid.py is extracted, but its mode must lose the setuid/setgid/sticky bits (07000) and
        // the group/other write bits (0022).
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(fx.target + "/suid.py").constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07000, 0u) << "setuid/setgid/sticky restored";
        EXPECT_EQ(st.st_mode & 0022, 0u) << "group/other write restored";
        // climb, climb2, absolute, lnk, hard, pipe, dev, existingdirlink/x.py
        EXPECT_EQ(r.skipped, 8);
        // Compared as an ordered list, so the order of the skips is checked as well as which
        // members were skipped; the absolute member is reported under its full path below outside.
        EXPECT_EQ(r.skippedNames,
                  (QStringList{"../climb.py", "sub/../../climb2.py", fx.outside + "/absolute.py",
                               "lnk", "hard", "pipe", "dev", "existingdirlink/x.py"}));
    }
}

TEST(ExtractArchive, HostileZipLeavesNothingOutsideTheTarget) {
    HostileFixture fx;
    const QString zip = fx.base.filePath("hostile.zip");
    // This archive is made without a compression argument; the third argument is the outside
    // folder, the same one the TAR variant names for its absolute member.
    makeArchive({"hostile_zip", zip, fx.outside});
    const ExtractResult r = extractArchiveFile(zip, fx.target);
    fx.checkNothingEscaped();
    // A name written with backslashes is read with slashes, below the target.
    EXPECT_EQ(readAll(fx.target + "/back/slash.py"), "x");
    // climb, absolute, lnk, existingdirlink/x.py
    EXPECT_EQ(r.skipped, 4);
}

TEST(StagedExtraction, MovesIntoPlaceWithoutLeavingTheTargetOrItsUnpackingFolder) {
    HostileFixture fx;
    const QString tar = fx.base.filePath("hostile.tar.gz");
    makeArchive({"hostile_tar", tar, fx.outside, "gz"});
    ExtractResult r;
    {
        StagedExtraction staged(readAll(tar), fx.target);
        // The staging folder must share the target's parent, base, rather than sit in some other
        // temporary location.
        EXPECT_EQ(QFileInfo(staged.stagingPath()).absolutePath(), fx.base.path())
            << "beside the target";
        // The link is replaced, not compared through.
        EXPECT_EQ(staged.differingFiles(), QStringList{});
        r = staged.commit();
    }
    fx.checkNothingEscaped();
    // The first seven skips are those of the direct extraction. Staged, the eighth is the folder
    // existingdirlink with reason InTheWay, in place of the member existingdirlink/x.py, and the
    // list ends there.
    EXPECT_EQ(r.skippedNames.mid(7), QStringList{"existingdirlink"});
    EXPECT_EQ(r.skippedReasons.mid(7), QList<SkipReason>{SkipReason::InTheWay});
    // Only the archive, outside and target may remain in base: once the object is gone after
    // commit, no staging folder is left behind.
    EXPECT_EQ(QDir(fx.base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"hostile.tar.gz", "outside", "target"}));
}

TEST(ExtractArchive, NamesThatAreNotUtf8AreLeftOutNeverMerged) {
    // Decoded, both names were bad\ufffd.py: the second silently replaced
    // the first.
    QTemporaryDir base;
    const QString tar = base.filePath("names.tar.gz");
    makeArchive({"not_utf8_tar", tar});
    const QString target = base.filePath("t");
    QDir().mkpath(target);
    const ExtractResult r = extractArchiveFile(tar, target);
    // Only good.py is written; each of the two names that are not UTF-8 is counted as a skip.
    EXPECT_EQ(tree(target), QStringList{"good.py"});
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(r.skippedReasons, (QList<SkipReason>{SkipReason::NotUtf8, SkipReason::NotUtf8}));
}

TEST(ExtractArchive, ServiceTarLosesItsTopFolderAndKeepsOtherFiles) {
    QTemporaryDir base;
    const QString tar = base.filePath("service.tar.gz");
    makeArchive({"service_tar", tar});
    const QString target = base.filePath("into");
    QDir().mkpath(target);
    writeFileBytes(target + "/main.py", "old main\n");
    writeFileBytes(target + "/mine.txt", "operator's own\n");

    ExtractOptions options;
    // acceptZip false limits input to TAR; stripFolder drops the leading sorbel/, so
    // sorbel/main.py lands as target/main.py and no sorbel folder appears.
    options.acceptZip = false;
    options.stripFolder = "sorbel";
    const ExtractResult r = extractArchive(readAll(tar), target, options);
    // An existing file the archive lacks (mine.txt) is kept, and main.py is overwritten with the
    // archive's content.
    EXPECT_EQ(tree(target), (QStringList{"lib", "lib/io.py", "main.py", "mine.txt"}));
    EXPECT_EQ(readAll(target + "/main.py"), "print('main')\n");
    EXPECT_EQ(readAll(target + "/mine.txt"), "operator's own\n");
    // files counts the two regular files written, main.py and lib/io.py; the lib folder is not
    // among them.
    EXPECT_EQ(r.files, 2);
    EXPECT_EQ(r.skipped, 1);  // sorbel/../escape.py
    // Once the prefix is stripped, sorbel/../escape.py would resolve to base/escape.py; it is
    // skipped, not written.
    EXPECT_FALSE(QFileInfo::exists(base.filePath("escape.py")));
}

TEST(ExtractArchive, CapsAreFailures) {
    QTemporaryDir base;
    const QString tar = base.filePath("huge.tar.gz");
    // The fits case below pins the sizes: caps of 4096 per member and 4097 in total let both
    // members through, so the large member is 4096 bytes and small.py is at most one byte. A
    // member cap of 4095 is one byte short, and a total cap of 4000 is short too.
    makeArchive({"huge_tar", tar, "4096"});
    struct Case {
        const char* name;
        qint64 member;
        qint64 total;
    } cases[] = {{"member cap", 4095, 1 << 20}, {"total cap", 1 << 20, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = base.filePath(c.name);
        QDir().mkpath(target);
        ExtractOptions options;
        options.limits.maxMemberSize = c.member;
        options.limits.maxTotalSize = c.total;
        // Going over a cap throws instead of skipping the member.
        EXPECT_THROW(extractArchiveFile(tar, target, options), TransferError);
        // The member cut short leaves no part file behind.
        EXPECT_EQ(tree(target), QStringList{"small.py"});
    }
    // Member cap 4096 equals the large member and total cap 4097 covers it plus small.py, so both
    // are extracted.
    const QString target = base.filePath("fits");
    QDir().mkpath(target);
    ExtractOptions fits;
    fits.limits.maxMemberSize = 4096;
    fits.limits.maxTotalSize = 4097;
    EXPECT_EQ(extractArchiveFile(tar, target, fits).files, 2);
}

TEST(ExtractArchive, WrongKindOrDamagedIsAFailure) {
    QTemporaryDir base;
    const QString zip = base.filePath("a.zip");
    makeArchive({"hostile_zip", zip, base.path()});
    ExtractOptions tarOnly;
    tarOnly.acceptZip = false;
    // A valid zip is refused as soon as acceptZip is false.
    EXPECT_THROW(extractArchiveFile(zip, base.path(), tarOnly), TransferError);

    const QString tar = base.filePath("a.tar.gz");
    makeArchive({"service_tar", tar});
    QByteArray cut = readAll(tar);
    // Half of a valid tar.gz must fail as a whole, not extract what came before the cut.
    cut.truncate(cut.size() / 2);
    const QString target = base.filePath("t");
    QDir().mkpath(target);
    EXPECT_THROW(extractArchive(cut, target), TransferError);
    // Bytes that are no archive of any kind must also throw, not yield an empty result.
    EXPECT_THROW(extractArchive(QByteArray("not an archive at all"), target), TransferError);
    // A target folder that does not exist is a failure and is not created on demand.
    EXPECT_THROW(extractArchive(readAll(tar), base.filePath("missing")), TransferError);
}

using Reason = TransferError::Reason;

using test::reasonOf;

TEST(ExtractArchive, ADamagedHeaderFailsTheWholeArchive) {
    // libarchive reads on past a header whose checksum is wrong; the members
    // after it would be extracted and the damaged one silently left out.
    QTemporaryDir base;
    for (const char* compression : {"", "gz", "bz2", "xz"}) {
        SCOPED_TRACE(compression);
        // base is shared across the loop, so each compression gets its own archive and target
        // name.
        const QString tar = base.filePath(QStringLiteral("damaged%1.tar").arg(compression));
        makeArchive({"damaged_tar", tar, compression});
        const QString target = base.filePath(QStringLiteral("into%1").arg(compression));
        QDir().mkpath(target);
        // Both entry points, by path and from bytes in memory, must report Damaged.
        EXPECT_EQ(reasonOf([&] { extractArchiveFile(tar, target); }), Reason::Damaged);
        EXPECT_EQ(reasonOf([&] { extractArchive(readAll(tar), target); }), Reason::Damaged);
        EXPECT_FALSE(QFileInfo::exists(target + "/c.py")) << "nothing after the damage";
    }
}

TEST(ExtractArchive, AGzipStreamIsCheckedWhole) {
    // libarchive checks neither the gzip trailer nor what follows it, and a
    // TAR reader stops at its end marker: each of these was extracted whole
    // and taken for the program.
    QTemporaryDir base;
    struct Case {
        const char* fault;
        bool damaged;
    };
    // none and two_members are streams that must extract normally, with both files written; every
    // other fault must be reported as Damaged.
    const Case cases[] = {
        {"none", false},        {"two_members", false},     {"crc", true},
        {"length", true},       {"trailing", true},         {"cut_trailer", true},
        {"bad_second_member", true}, {"pax", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const QString tgz = base.filePath(QStringLiteral("%1.tar.gz").arg(c.fault));
        makeArchive({"tgz_fault", tgz, c.fault});
        // Detection does not validate the whole stream: every case, damaged or not, is still
        // detected as Tar.
        EXPECT_EQ(detectArchive(tgz), ArchiveFormat::Tar);
        // Each case runs through both the in-memory and the file entry point, each with a target
        // folder of its own.
        for (const bool inMemory : {false, true}) {
            const QString target =
                base.filePath(QStringLiteral("%1-%2").arg(c.fault).arg(inMemory));
            QDir().mkpath(target);
            // Both branches return an ExtractResult, so the lambda has one return type and can be
            // passed to reasonOf or called directly.
            const auto extract = [&] {
                if (inMemory) return extractArchive(readAll(tgz), target);
                return extractArchiveFile(tgz, target);
            };
            if (c.damaged) {
                EXPECT_EQ(reasonOf(extract), Reason::Damaged) << "in memory: " << inMemory;
            } else {
                EXPECT_EQ(extract().files, 2);
                EXPECT_EQ(readAll(target + "/lib/io.py"), "io\n");
            }
        }
    }
}

TEST(DetectArchive, AGzipStreamCutBeforeItsFirstMemberIsDamaged) {
    // Not "not a TAR archive": the operator chose the right kind of file,
    // and it is broken.
    QTemporaryDir base;
    const QString tgz = base.filePath("cut.tar.gz");
    makeArchive({"tgz_fault", tgz, "cut_early"});
    std::string subject;
    // reasonOf also hands back the error's subject, which must be the archive's path.
    EXPECT_EQ(reasonOf([&] { detectArchive(tgz); }, &subject), Reason::Damaged);
    EXPECT_EQ(subject, tgz.toStdString());
    QDir().mkpath(base.filePath("t"));
    EXPECT_EQ(reasonOf([&] { extractArchive(readAll(tgz), base.filePath("t")); }), Reason::Damaged);
}

TEST(ExtractArchive, AZipThatUnderstatesASizeIsCutAtTheMemberCap) {
    // Deflated data is not bounded by the size the headers declare: only
    // counting what streams out holds the cap. Headers that disagree with
    // each other make a damaged archive before any of its data is read.
    QTemporaryDir base;
    for (const char* where : {"cd", "both"}) {
        SCOPED_TRACE(where);
        // With cd the sizes in the headers disagree, and the archive must be Damaged before any
        // data is read. With both the headers agree, and only the count of streamed bytes catches
        // the 3 MiB (3 << 20) member against the 1 MiB (1 << 20) cap.
        const bool disagree = std::string(where) == "cd";
        const QString zip = base.filePath(QStringLiteral("%1.zip").arg(where));
        makeArchive({"understated_zip", zip, QString::number(3 << 20), where});
        const QString target = base.filePath(where);
        QDir().mkpath(target);
        ExtractOptions options;
        options.limits.maxMemberSize = 1 << 20;
        std::string what;
        EXPECT_EQ(reasonOf([&] { extractArchiveFile(zip, target, options); }, nullptr, &what),
                  disagree ? Reason::Damaged : Reason::TooLarge);
        // The TooLarge message must name the offending member, big.bin.
        if (!disagree) EXPECT_NE(what.find("big.bin"), std::string::npos) << what;
        EXPECT_EQ(tree(target), QStringList{"small.py"}) << "no part file left";
    }
}

TEST(ExtractArchive, ZipNamesComeFromTheLocalHeader) {
    QTemporaryDir base;
    const QString zip = base.filePath("renamed.zip");
    makeArchive({"renamed_zip", zip});
    const QString target = base.filePath("t");
    QDir().mkpath(target);
    extractArchiveFile(zip, target);
    // Exactly one entry is written, so the other header's name does not produce a second file.
    EXPECT_EQ(tree(target), QStringList{"main.py"});
}

TEST(ExtractArchive, EntriesAndPathLengthAreCapped) {
    QTemporaryDir base;
    const QString many = base.filePath("many.tgz");
    makeArchive({"many_tar", many, "50"});
    const QString deep = base.filePath("deep.tgz");
    makeArchive({"deep_tar", deep, "10"});  // ten folders and a file: 11 entries
    struct Case {
        const char* name;
        QString archive;
        qint64 maxEntries;
        std::optional<Reason> reason;
        int inodes;  // what is left below the target
    };
    // The last field is what must remain below the target. With a cap of 49, 49 of the 50 empty
    // files remain; with a cap of 10, 9 of the deep archive's 11 entries remain. At a cap equal to
    // the count, all entries extract.
    const Case cases[] = {
        {"empty files over the cap", many, 49, Reason::TooManyEntries, 49},
        {"empty files at the cap", many, 50, std::nullopt, 50},
        {"folders of one name count", deep, 10, Reason::TooManyEntries, 9},
        {"folders of one name at the cap", deep, 11, std::nullopt, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = base.filePath(QString::fromUtf8(c.name));
        QDir().mkpath(target);
        ExtractOptions options;
        options.limits.maxEntries = c.maxEntries;
        if (c.reason) {
            EXPECT_EQ(reasonOf([&] { extractArchiveFile(c.archive, target, options); }), *c.reason);
        } else {
            EXPECT_NO_THROW(extractArchiveFile(c.archive, target, options));
        }
        QDirIterator it(target, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        // Counts every file and folder left below target, hidden ones included, whether the
        // extraction failed or not.
        int inodes = 0;
        for (; it.hasNext(); it.next()) ++inodes;
        EXPECT_EQ(inodes, c.inodes);
    }

    // A path beyond PATH_MAX could be written through descriptors, but the
    // folder could then neither be walked nor removed by name.
    const QString tooDeep = base.filePath("toodeep.tgz");
    makeArchive({"deep_tar", tooDeep, "25"});
    const QString target = base.filePath("long");
    QDir().mkpath(target);
    // Depth 25 must fail as PathTooLong, while depth 10 above extracted without error.
    EXPECT_EQ(reasonOf([&] { extractArchiveFile(tooDeep, target); }), Reason::PathTooLong);
    // Whatever was created before the failure must still be removable by name.
    EXPECT_TRUE(QDir(target).removeRecursively());
}

TEST(ExtractArchive, AFifoChosenAsTheArchiveIsRefusedAtOnce) {
    QTemporaryDir base;
    const QString fifo = base.filePath("pipe.zip");
    // A plain open of a FIFO for reading blocks until a writer appears, so the checks run on
    // another thread with a 30 second limit.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto refused = std::async(std::launch::async, [&] {
        const bool detected = detectArchive(fifo).has_value();
        const Reason reason = reasonOf([&] { extractArchiveFile(fifo, base.path()); });
        // Passes only if detection finds no archive and extraction refuses the file with
        // NotRegular.
        return !detected && reason == Reason::NotRegular;
    });
    if (refused.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Release each blocked open so the test can end, then fail.
        ADD_FAILURE() << "opening the FIFO blocked";
        // Opening for writing with O_NONBLOCK succeeds only while a reader waits, and that
        // releases the reader's open. Retrying every 100 ms lets both blocked calls finish, so
        // get() cannot hang.
        while (refused.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
    }
    EXPECT_TRUE(refused.get());
}

TEST(DetectArchive, TellsZipFromTarByContent) {
    QTemporaryDir base;
    struct Case {
        const char* file;
        QStringList make;
        std::optional<ArchiveFormat> expected;
    };
    const QString o = base.path();
    // Each case's output path matches its file name. The empty archives are there so detection
    // must decide by content even when there are no members.
    const Case cases[] = {
        {"x.zip", {"hostile_zip", o + "/x.zip", o}, ArchiveFormat::Zip},
        {"empty.zip", {"empty", o + "/empty.zip", "zip"}, ArchiveFormat::Zip},
        {"empty.tar", {"empty", o + "/empty.tar", ""}, ArchiveFormat::Tar},
        {"x.tar", {"hostile_tar", o + "/x.tar", o}, ArchiveFormat::Tar},
        {"x.tgz", {"hostile_tar", o + "/x.tgz", o, "gz"}, ArchiveFormat::Tar},
        {"x.tbz", {"hostile_tar", o + "/x.tbz", o, "bz2"}, ArchiveFormat::Tar},
        {"x.txz", {"hostile_tar", o + "/x.txz", o, "xz"}, ArchiveFormat::Tar},
        {"empty.tar.gz", {"empty", o + "/empty.tar.gz", ":gz"}, ArchiveFormat::Tar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        makeArchive(c.make);
        // .tgz, .tbz and .txz are all expected as Tar, whatever their compression.
        EXPECT_EQ(detectArchive(base.filePath(c.file)), c.expected);
    }
    // A .zip name holding text, an empty file and a path that does not exist must all give nullopt
    // rather than throw.
    writeFileBytes(o + "/text.zip", "print('not an archive')\n");
    writeFileBytes(o + "/nothing", "");
    for (const char* f : {"text.zip", "nothing", "missing"}) {
        EXPECT_EQ(detectArchive(base.filePath(f)), std::nullopt) << f;
    }
}

TEST(CheckReplacedir, RootAndConfigurationByTopLevelEntries) {
    struct Case {
        const char* name;
        QStringList files;    // created below the folder
        QStringList folders;  // created empty
        const char* root;     // relative to the folder, "" for itself
        const char* config;   // nullptr: none
    };
    // The expected roots: the single top-level folder becomes the root when it stands alone, or
    // beside one .rsc file, which then becomes the configuration. Any other mix of top-level
    // entries, a hidden file included, leaves the folder itself as root.
    const Case cases[] = {
        {"nothing", {}, {}, "", nullptr},
        {"one folder", {"prog/main.py"}, {}, "prog", nullptr},
        {"one file", {"main.py"}, {}, "", nullptr},
        {"folder and rsc", {"prog/main.py", "prog.rsc"}, {}, "prog", "prog.rsc"},
        {"folder and other file", {"prog/main.py", "notes.txt"}, {}, "", nullptr},
        {"two folders", {"a/x.py", "b/y.py"}, {}, "", nullptr},
        {"two files", {"a.py", "b.rsc"}, {}, "", nullptr},
        {"rsc folder and file", {"x.rsc/a.py", "b.py"}, {}, "", nullptr},
        {"three entries", {"main.py", "lib/x.py", "config.rsc"}, {}, "", nullptr},
        {"hidden counts", {"prog/main.py", ".hidden"}, {}, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        for (const QString& f : c.files) writeFileBytes(dir.filePath(f), "x");
        const ArchiveRoot r = check_replacedir(dir.path());
        // An empty root means the folder itself, compared as an absolute path; otherwise the
        // expected root is the named child.
        const QString expectedRoot =
            *c.root ? dir.filePath(QString::fromUtf8(c.root)) : QDir(dir.path()).absolutePath();
        EXPECT_EQ(r.root, expectedRoot);
        if (c.config) {
            ASSERT_TRUE(r.configFile.has_value());
            EXPECT_EQ(*r.configFile, dir.filePath(QString::fromUtf8(c.config)));
        } else {
            EXPECT_FALSE(r.configFile.has_value());
        }
    }
}

}  // namespace
}  // namespace gantrel
