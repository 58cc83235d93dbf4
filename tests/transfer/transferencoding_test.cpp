// The transfer encoding: a real gzip stream of the whole file, and the files
// that are refused before anything is read.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <zlib.h>

#include "transfer/core/transferencoding.h"
#include "support/gzip.h"
#include "support/files.h"
#include "support/python.h"

namespace gantrel {
namespace {

using test::gunzip;

QByteArray randomBytes(qsizetype n) {
    // The fixed seed makes the bytes the same on every run; each byte takes the low 8 bits of a
    // 32-bit draw.
    std::mt19937 gen(42);
    QByteArray out(n, Qt::Uninitialized);
    for (auto& c : out) c = static_cast<char>(gen());
    return out;
}

using test::writeFileBytes;

TEST(GzipFile, RoundTripsThroughAGzipStream) {
    QTemporaryDir tmp;
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("print('hello')\n").repeated(1000)},
        {"random", randomBytes(300000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tmp.filePath(c.name);
        writeFileBytes(path, c.data);
        const QByteArray gz = gzipFile(path);
        // 18 bytes is the smallest possible gzip stream: a 10-byte header and an 8-byte trailer,
        // even for empty input.
        ASSERT_GE(gz.size(), 18);
        // 1f 8b are the gzip magic bytes that open every stream.
        EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
        EXPECT_EQ(gunzip(gz), c.data);
        // Compressing from the file and from memory must give byte-identical streams, so nothing
        // in the output depends on the file itself.
        EXPECT_EQ(gzipBytes(c.data), gz);
    }
}

TEST(GzipFile, CPythonReadsTheStream) {
    QTemporaryDir tmp;
    // Hard-to-compress random bytes followed by 15000 highly repetitive ones, both of which Python
    // must decode.
    const QByteArray data = randomBytes(70000) + QByteArray("abc").repeated(5000);
    writeFileBytes(tmp.filePath("in"), data);
    writeFileBytes(tmp.filePath("in.gz"), gzipFile(tmp.filePath("in")));
    EXPECT_EQ(test::runPythonCode(
                  "import gzip,sys; sys.stdout.buffer.write(gzip.decompress(open(sys.argv[1],'rb').read()))",
                  {tmp.filePath("in.gz")}),
              data);
}

TEST(GzipFile, RefusesWhatIsNotAReadableRegularFileWithinTheCap) {
    QTemporaryDir tmp;
    const QString fifo = tmp.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(fifo, tmp.filePath("pipelink")));
    QDir(tmp.path()).mkdir("folder");
    // 1001 bytes: one over the cap of 1000 that the big case uses.
    writeFileBytes(tmp.filePath("big"), QByteArray(1001, 'x'));
    writeFileBytes(tmp.filePath("locked"), "x");
    // No permission bits at all. Root ignores them, hence the euid check further down.
    QFile::setPermissions(tmp.filePath("locked"), QFileDevice::Permissions());

    struct Case {
        const char* name;
        qint64 cap;
    };
    const Case cases[] = {
        {"pipe", kMaxUploadFileSize},  // must not block waiting for a writer
        {"pipelink", kMaxUploadFileSize},
        {"folder", kMaxUploadFileSize},
        {"missing", kMaxUploadFileSize},
        {"big", 1000},
        {"/dev/zero", kMaxUploadFileSize},
    };
    for (const Case& c : cases) {
        // Names starting with a slash are used as they are; the rest are placed in the temporary
        // folder.
        const QString path = QString::fromUtf8(c.name).startsWith('/') ? QString::fromUtf8(c.name)
                                                                        : tmp.filePath(c.name);
        SCOPED_TRACE(path.toStdString());
        try {
            gzipFile(path, c.cap);
            ADD_FAILURE() << "not refused";
        } catch (const TransferError& e) {
            // Each refusal must name the path in its message.
            EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
        }
        // checkRegularFile must refuse the same inputs with the same cap.
        EXPECT_THROW(checkRegularFile(path, c.cap), TransferError);
    }
    if (::geteuid() != 0) {
        EXPECT_THROW(gzipFile(tmp.filePath("locked")), TransferError);
    }
    // A cap equal to the file size is accepted; only bytes beyond the cap are refused.
    EXPECT_NO_THROW(gzipFile(tmp.filePath("big"), 1001));
}

TEST(ReadOpened, AFileThatChangesWhileReadIsRefused) {
    // Opened, then changed before its read ends: what the read gives is no
    // version of the file.
    QTemporaryDir tmp;
    const QString path = tmp.filePath("main.py");
    struct Case {
        const char* what;
        QIODevice::OpenMode mode;  // empty: left alone
        QByteArray write;
        bool changed;
    };
    const Case cases[] = {
        {"left alone", {}, {}, false},
        {"grows", QIODevice::Append, "appended\n", true},
        {"is cut short", QIODevice::WriteOnly | QIODevice::Truncate, "cut", true},
    };
    // Both the plain read and the gzip read go through all three cases.
    for (const bool compressed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (compressed ? ", compressed" : ", plain"));
            // Rewritten every round as 60000 bytes, so each case starts from the same file.
            writeFileBytes(path, QByteArray("print('hello')\n").repeated(4000));
            // Opened before any change, so the change falls between opening and reading.
            OpenedFile file = openChosenFile(path);
            if (c.mode) {
                QFile f(path);
                ASSERT_TRUE(f.open(c.mode));
                // Append makes the file grow, while WriteOnly with Truncate cuts it down to 3
                // bytes.
                f.write(c.write);
            }
            const auto read = [&] {
                if (compressed) {
                    gzipOpened(file, "main.py");
                } else {
                    readOpened(file, "main.py");
                }
            };
            if (c.changed) {
                std::string subject;
                try {
                    read();
                    ADD_FAILURE() << "read as if unchanged";
                } catch (const TransferError& e) {
                    // Growing and shrinking both end in Reason::Changed, with the name given to
                    // the read as the subject.
                    EXPECT_EQ(e.reason(), TransferError::Reason::Changed);
                    EXPECT_EQ(e.subject(), "main.py");
                }
            } else {
                EXPECT_NO_THROW(read());
            }
        }
    }
}

}  // namespace
}  // namespace gantrel
