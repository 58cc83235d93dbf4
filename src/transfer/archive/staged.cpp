// Unpacking a download beside its folder and moving it into place.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "transfer/archive/archive.h"
#include "transfer/archive/descriptors.h"

namespace gantrel {

namespace {

using Reason = TransferError::Reason;

[[noreturn]] void stagedFail(Reason reason, const QString& subject, int err) {
    throw TransferError(reason, subject.toStdString(),
                        QString::fromLocal8Bit(std::strerror(err)).toStdString());
}

// A new, empty folder for unpacking: beside the target, so that moving a
// member into place is a rename on one file system; inside the target when
// the parent is not writable or is another file system (the target is a
// mount point).
std::unique_ptr<QTemporaryDir> stagingFolder(const QString& target) {
    const QFileInfo info(QDir::cleanPath(QFileInfo(target).absoluteFilePath()));
    const QString parent = info.absolutePath();
    struct stat targetSt {}, parentSt {};
    QStringList places;
    if (!info.fileName().isEmpty() &&
        ::stat(QFile::encodeName(info.filePath()).constData(), &targetSt) == 0 &&
        ::stat(QFile::encodeName(parent).constData(), &parentSt) == 0 &&
        targetSt.st_dev == parentSt.st_dev) {
        places << parent + QStringLiteral("/.") + info.fileName() +
                      QStringLiteral(".gantrel-download-XXXXXX");
    }
    places << info.filePath() + QStringLiteral("/.gantrel-download-XXXXXX");
    for (const QString& place : places) {
        auto dir = std::make_unique<QTemporaryDir>(place);
        if (dir->isValid()) return dir;
    }
    stagedFail(Reason::WriteFailed, target, errno);
}

// The names in a folder, read to the end before anything in it moves.
std::vector<QByteArray> namesIn(int folder) {
    std::vector<QByteArray> names;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        names.emplace_back(n);
    }
    ::closedir(dir);
    return names;
}

QString joinName(const QString& prefix, const QByteArray& name) {
    return prefix.isEmpty() ? QFile::decodeName(name) : prefix + QLatin1Char('/') + QFile::decodeName(name);
}

// Moves what folder `from` holds into folder `to`. A folder the target does
// not have moves whole; one it has is merged; files replace files and links
// by rename, which never follows a link.
void mergeInto(int from, int to, const QString& prefix, ExtractResult& result) {
    for (const QByteArray& name : namesIn(from)) {
        const QString shown = joinName(prefix, name);
        struct stat st {};
        if (::fstatat(from, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            stagedFail(Reason::WriteFailed, shown, errno);
        }
        if (S_ISDIR(st.st_mode)) {
            const Fd there(::openat(to, name.constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (there.valid()) {
                const Fd here(::openat(from, name.constData(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!here.valid()) stagedFail(Reason::WriteFailed, shown, errno);
                mergeInto(here.get(), there.get(), shown, result);
                continue;
            }
            if (errno == ENOTDIR || errno == ELOOP) {
                result.skip(shown, SkipReason::InTheWay);
                continue;
            }
            if (errno != ENOENT) stagedFail(Reason::WriteFailed, shown, errno);
            // RENAME_NOREPLACE semantics by hand: the name was just free, and
            // renaming a folder onto anything but an empty folder fails.
            if (::renameat(from, name.constData(), to, name.constData()) != 0) {
                if (errno == ENOTDIR || errno == EEXIST || errno == ENOTEMPTY) {
                    result.skip(shown, SkipReason::InTheWay);
                    continue;
                }
                stagedFail(Reason::WriteFailed, shown, errno);
            }
            continue;
        }
        if (::renameat(from, name.constData(), to, name.constData()) != 0) {
            if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) {
                result.skip(shown, SkipReason::InTheWay);
                continue;
            }
            stagedFail(Reason::WriteFailed, shown, errno);
        }
    }
}

// True when the regular files `a` and `b` (opened without following links)
// hold different bytes.
bool contentDiffers(int aFd, int bFd) {
    struct stat sa {}, sb {};
    if (::fstat(aFd, &sa) != 0 || ::fstat(bFd, &sb) != 0) return true;
    if (sa.st_size != sb.st_size) return true;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        const ssize_t na = ::read(aFd, ba.data(), ba.size());
        if (na < 0) return true;
        if (na == 0) return false;
        ssize_t got = 0;
        while (got < na) {
            const ssize_t nb = ::read(bFd, bb.data() + got, static_cast<size_t>(na - got));
            if (nb <= 0) return true;
            got += nb;
        }
        if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) return true;
    }
}

void collectDiffering(int from, int to, const QString& prefix, QStringList& out) {
    for (const QByteArray& name : namesIn(from)) {
        const QString shown = joinName(prefix, name);
        struct stat st {};
        if (::fstatat(from, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        constexpr int kDir = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        constexpr int kFile = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        if (S_ISDIR(st.st_mode)) {
            const Fd here(::openat(from, name.constData(), kDir));
            const Fd there(::openat(to, name.constData(), kDir));
            if (here.valid() && there.valid()) collectDiffering(here.get(), there.get(), shown, out);
            continue;
        }
        const Fd there(::openat(to, name.constData(), kFile));
        struct stat tst {};
        if (!there.valid() || ::fstat(there.get(), &tst) != 0 || !S_ISREG(tst.st_mode)) continue;
        const Fd here(::openat(from, name.constData(), kFile));
        if (here.valid() && contentDiffers(here.get(), there.get())) out << shown;
    }
}

}  // namespace

StagedExtraction::StagedExtraction(const QByteArray& data, const QString& target,
                                   const ExtractOptions& options)
    : target_(target), dir_(stagingFolder(target)) {
    staging_ = dir_->path();
    // A failure here unwinds dir_, which removes the folder and what was
    // unpacked into it.
    result_ = extractArchive(data, staging_, options);
}

StagedExtraction::~StagedExtraction() = default;

QStringList StagedExtraction::differingFiles() const {
    QStringList out;
    const Fd from(::open(QFile::encodeName(staging_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Fd to(::open(QFile::encodeName(target_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (from.valid() && to.valid()) collectDiffering(from.get(), to.get(), QString(), out);
    return out;
}

ExtractResult StagedExtraction::commit() {
    const Fd from(::open(QFile::encodeName(staging_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!from.valid()) stagedFail(Reason::WriteFailed, staging_, errno);
    const Fd to(::open(QFile::encodeName(target_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!to.valid()) stagedFail(Reason::WriteFailed, target_, errno);
    ExtractResult result = result_;
    mergeInto(from.get(), to.get(), QString(), result);
    return result;
}

}  // namespace gantrel
