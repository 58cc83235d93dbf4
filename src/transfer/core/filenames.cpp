/*
 * Builds names and chooser filters for the program dialog and writes downloaded data to disk.
 * saveWhole opens the target's folder once and does every later step relative to that descriptor.
 * It creates a uniquely named hidden file, writes and syncs it, copies the old file's mode when
 * one was a regular file, and renames it over the target. The temporary file is removed on any
 * failure after it was created.
 */
#include "transfer/core/filenames.h"

#include <QFile>
#include <algorithm>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "transfer/archive/descriptors.h"

#include "settings/translation.h"

namespace gantrel {

QString safeStem(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c == QChar(0x7f) || QStringLiteral("/\\:*?\"<>|").contains(c)) {
            c = QLatin1Char('_');
        }
    }
    // Only the leading run of dots is replaced: "..a.b" gives "__a.b", and a name of dots only
    // becomes all underscores.
    for (QChar& c : out) {
        if (c != QLatin1Char('.')) break;
        c = QLatin1Char('_');
    }
    // Replacement keeps the length, so only an empty input reaches "_".
    return out.isEmpty() ? QStringLiteral("_") : out;
}

QString chooserFilter(const char* label, const char* patterns) {
    return QStringLiteral("%1 (%2);;%3 (*)")
        .arg(T(label), QString::fromLatin1(patterns), T("All files"));
}

QString folderOf(const QString& file) { return QFileInfo(file).absolutePath(); }

namespace {

bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        // Each write is capped at 1 GiB; a short write just advances the pointer, EINTR retries,
        // and any other error fails.
        const ssize_t n = ::write(fd, p, static_cast<size_t>(std::min<qint64>(left, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

bool saveWhole(const QString& path, const QByteArray& data) {
    // Written beside the chosen name and renamed onto it: the rename
    // replaces whatever has that name, a symlink included, and never writes
    // to where a symlink points (QSaveFile follows one).
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    // A path with no file name part has nothing to rename onto.
    if (name.isEmpty()) return false;
    const Fd dir(::open(QFile::encodeName(info.absolutePath()).constData(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return false;
    // A regular file of that name keeps its permissions, as an editor's
    // save would; a new file gets the usual ones (umask).
    struct stat old {};
    // AT_SYMLINK_NOFOLLOW keeps a symlink at the name from lending its target's mode.
    const bool keepMode = ::fstatat(dir.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISREG(old.st_mode);
    QByteArray temp;
    Fd out;
    for (int attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
        // The name is cut to 100 bytes to bound the temporary name's length; the random base-36
        // suffix with O_EXCL is retried up to 100 times on EEXIST, and any other error ends at
        // once.
        temp = "." + name.left(100) + ".gantrel-" +
               QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        out.reset(::openat(dir.get(), temp.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out.valid() && errno != EEXIST) return false;
    }
    if (!out.valid()) return false;
    // Short-circuit order: write, then mode, then fsync, then close. release hands the descriptor
    // to close so Fd does not close it again, and a failed close counts as failure.
    const bool written = writeAll(out.get(), data) &&
                         (!keepMode || ::fchmod(out.get(), old.st_mode & 07777) == 0) &&
                         ::fsync(out.get()) == 0 && ::close(out.release()) == 0;
    // A failed write or rename unlinks the temporary file, leaving the old file as it was.
    if (!written || ::renameat(dir.get(), temp.constData(), dir.get(), name.constData()) != 0) {
        ::unlinkat(dir.get(), temp.constData(), 0);
        return false;
    }
    return true;
}

}  // namespace gantrel
