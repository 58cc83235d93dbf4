// Settling an upload before its first call, and reading each file when its
// turn comes: a file is read through the folder it was listed from, never
// through a symlink, and only when it is still the file that was checked.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

#include "transfer/reasonof.h"
#include "transfer/core/safewalk.h"
#include "transfer/core/uploadplan.h"
#include "support/gzip.h"
#include "support/files.h"

namespace gantrel {
namespace {

using Reason = TransferError::Reason;

using test::writeFileBytes;

using test::gunzip;

using test::reasonOf;

// A development folder with main.py and lib/io.py, and a secret elsewhere.
struct Folder {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QString root = dir.path();
    QString secret = elsewhere.filePath("id_rsa");
    Folder() {
        writeFileBytes(root + "/main.py", "main\n");
        writeFileBytes(root + "/lib/io.py", "io\n");
        writeFileBytes(secret, "PRIVATE KEY\n");
        writeFileBytes(elsewhere.filePath("lib/io.py"), "PRIVATE KEY\n");
    }
    UploadPlan plan(const QStringList& files) const {
        const QString base = root;
        return planUpload(std::make_shared<FolderTree>(root), files,
                          [base](const QString& p) { return deviceName(base, p); });
    }
};

TEST(UploadPlan, SendsWhatWasListedThroughTheFolder) {
    Folder f;
    UploadPlan plan = f.plan(create_filelist(f.root).files);
    ASSERT_EQ(plan.items.size(), 2u);
    for (const UploadItem& item : plan.items) {
        EXPECT_EQ(gunzip(gzipForUpload(plan, item)), item.name == "main.py" ? "main\n" : "io\n");
    }
}

TEST(UploadPlan, AFileSwappedForASymlinkIsNeverRead) {
    // A checkout or a synced folder replaces a listed file by a link, before
    // the check or between the check and the read.
    struct Case {
        const char* what;
        bool afterCheck;
        bool swapFolder;  // lib itself becomes a link to a folder holding io.py
    };
    const Case cases[] = {{"file before the check", false, false},
                          {"file after the check", true, false},
                          {"folder before the check", false, true},
                          {"folder after the check", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        const QStringList listed = create_filelist(f.root).files;
        const QString victim = c.swapFolder ? f.root + "/lib" : f.root + "/lib/io.py";
        const QString target = c.swapFolder ? f.elsewhere.filePath("lib") : f.secret;
        auto swap = [&] {
            if (c.swapFolder) {
                ASSERT_TRUE(QDir(victim).removeRecursively());
            } else {
                ASSERT_TRUE(QFile::remove(victim));
            }
            ASSERT_TRUE(QFile::link(target, victim));
        };
        std::string subject;
        if (!c.afterCheck) {
            swap();
            EXPECT_EQ(reasonOf([&] { f.plan(listed); }, &subject), Reason::Unreadable);
        } else {
            UploadPlan plan = f.plan(listed);
            swap();
            for (const UploadItem& item : plan.items) {
                if (item.name != "lib/io.py") {
                    EXPECT_EQ(gunzip(gzipForUpload(plan, item)), "main\n");
                    continue;
                }
                EXPECT_EQ(reasonOf([&] { gzipForUpload(plan, item); }, &subject),
                          Reason::Unreadable);
            }
        }
        EXPECT_EQ(subject, "lib/io.py") << "named below the folder";
    }
}

TEST(UploadPlan, AChosenFileReplacedAfterTheCheckIsRefused) {
    QTemporaryDir dir;
    const QString chosen = dir.filePath("main.py");
    writeFileBytes(chosen, "checked\n");
    UploadPlan plan = planUpload(nullptr, {chosen}, baseDeviceName);
    ASSERT_EQ(plan.items.size(), 1u);
    writeFileBytes(dir.filePath("other"), "another file\n");
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("other")).constData(),
                       QFile::encodeName(chosen).constData()),
              0);
    EXPECT_EQ(reasonOf([&] { gzipForUpload(plan, plan.items[0]); }), Reason::Unreadable);
}

TEST(UploadPlan, RefusesBeforeAnythingIsRead) {
    Folder f;
    writeFileBytes(f.root + "/back\\slash.py", "x");
    std::string subject;
    EXPECT_EQ(reasonOf([&] { f.plan({f.root + "/main.py", f.secret}); }, &subject),
              Reason::Outside);
    EXPECT_EQ(subject, f.secret.toStdString());
    EXPECT_EQ(reasonOf([&] { f.plan({f.root + "/back\\slash.py"}); }, &subject),
              Reason::UnsafeName);
    EXPECT_EQ(subject, "back\\slash.py");
    EXPECT_EQ(reasonOf([&] { f.plan({f.root + "/gone.py"}); }, &subject), Reason::Unreadable);

    // The one per-file limit: a sparse file one byte over it costs no disk.
    const QString big = f.root + "/big.bin";
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kMaxUploadFileSize + 1));
    }
    try {
        f.plan({big});
        ADD_FAILURE() << "not refused";
    } catch (const TransferError& e) {
        EXPECT_EQ(e.reason(), Reason::TooLarge);
        EXPECT_EQ(e.limit(), kMaxUploadFileSize);
        EXPECT_EQ(e.subject(), "big.bin");
    }
}

}  // namespace
}  // namespace gantrel
