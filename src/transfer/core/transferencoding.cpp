#include "transfer/core/transferencoding.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "service/uploadgzip.h"

namespace gantrel {

namespace {

using Reason = TransferError::Reason;

[[noreturn]] void fail(Reason reason, const QString& path, const QString& why, qint64 limit = 0) {
    throw TransferError(reason, path.toStdString(), why.toStdString(), limit);
}

QString sysError(int err = errno) { return QString::fromLocal8Bit(std::strerror(err)); }

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

FileState stateOf(const struct stat& st) {
    return FileState{st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// After a read of `got` bytes: the file is still as it was when opened.
// Every write, truncation or growth moves the change time or the size.
void checkUnchanged(const OpenedFile& file, qint64 got, const QString& shown) {
    struct stat st {};
    if (::fstat(file.fd.get(), &st) != 0) fail(Reason::Unreadable, shown, sysError());
    if (got != file.size || !(stateOf(st) == file.state)) {
        fail(Reason::Changed, shown, QStringLiteral("changed since it was checked"));
    }
}

// Checks the opened object itself, so nothing can be swapped in between.
OpenedFile checked(int fd, const QString& shown, qint64 maxSize) {
    OpenedFile file;
    file.fd.reset(fd);
    if (!file.fd.valid()) fail(Reason::Unreadable, shown, sysError());
    struct stat st {};
    if (::fstat(file.fd.get(), &st) != 0) fail(Reason::Unreadable, shown, sysError());
    if (!S_ISREG(st.st_mode)) fail(Reason::NotRegular, shown, QStringLiteral("not a regular file"));
    if (st.st_size > maxSize) {
        fail(Reason::TooLarge, shown, QStringLiteral("larger than %1 bytes").arg(maxSize), maxSize);
    }
    file.size = st.st_size;
    file.id = FileId{st.st_dev, st.st_ino};
    file.state = stateOf(st);
    return file;
}

}  // namespace

OpenedFile openChosenFile(const QString& path, qint64 maxSize) {
    const int fd = ::open(QFile::encodeName(path).constData(), kOpenFlags);
    // A name that is not UTF-8 reaches us with each bad byte decoded as
    // U+FFFD, which leads nowhere: the file is there, its name cannot be
    // carried.
    if (fd < 0 && errno == ENOENT && path.contains(QChar(QChar::ReplacementCharacter))) {
        fail(Reason::UnsafeName, path, QStringLiteral("the name is not UTF-8"));
    }
    return checked(fd, path, maxSize);
}

OpenedFile openFileBelow(FolderTree& tree, const PathParts& parts, const QString& shown,
                         qint64 maxSize) {
    if (parts.empty()) fail(Reason::Unreadable, shown, QStringLiteral("not below the folder"));
    const int dir = tree.folder(parts, parts.size() - 1);
    if (dir < 0) fail(Reason::Unreadable, shown, sysError());
    return checked(::openat(dir, parts.back().constData(), kOpenFlags | O_NOFOLLOW), shown,
                   maxSize);
}

namespace {

template <class Buffer>
Buffer readWhole(OpenedFile& file, const QString& shown) {
    try {
        Buffer data;
        data.resize(static_cast<typename Buffer::size_type>(file.size));
        qint64 got = 0;
        while (got < file.size) {
            const ssize_t n = ::read(file.fd.get(), data.data() + got,
                                     static_cast<size_t>(file.size - got));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(Reason::Unreadable, shown, sysError());
            }
            if (n == 0) break;  // shrank while reading
            got += n;
        }
        checkUnchanged(file, got, shown);
        return data;
    } catch (const std::bad_alloc&) {
        fail(Reason::OutOfMemory, shown, QStringLiteral("not enough memory"));
    }
}

}  // namespace

QByteArray readOpened(OpenedFile& file, const QString& shown) {
    return readWhole<QByteArray>(file, shown);
}

std::string readOpenedBytes(OpenedFile& file, const QString& shown) {
    return readWhole<std::string>(file, shown);
}

std::string readRegularFileBytes(const QString& path, qint64 maxSize) {
    OpenedFile file = openChosenFile(path, maxSize);
    return readOpenedBytes(file, path);
}

void checkRegularFile(const QString& path, qint64 maxSize) { openChosenFile(path, maxSize); }

namespace {

// One gzip stream of `size` bytes that `read` delivers, with the errors of
// the compressor as transfer errors naming `shown`.
std::string gzipFrom(std::uint64_t size, const SliceReader& read, const QString& shown) {
    try {
        return gzipSlices(size, read);
    } catch (const TransferError&) {
        throw;
    } catch (const std::bad_alloc&) {
        fail(Reason::OutOfMemory, shown, QStringLiteral("not enough memory"));
    } catch (const std::runtime_error& e) {
        fail(Reason::Other, shown, QStringLiteral("gzip: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

}  // namespace

QByteArray gzipBytes(const QByteArray& data) {
    std::size_t at = 0;
    const std::string gz = gzipFrom(
        static_cast<std::uint64_t>(data.size()),
        [&](char* buffer, std::size_t max) {
            const std::size_t n = std::min(max, static_cast<std::size_t>(data.size()) - at);
            std::memcpy(buffer, data.constData() + at, n);
            at += n;
            return n;
        },
        {});
    try {
        return QByteArray(gz.data(), static_cast<qsizetype>(gz.size()));
    } catch (const std::bad_alloc&) {
        throw TransferError(Reason::OutOfMemory, {}, "gzip: not enough memory");
    }
}

// The file is read in slices straight into the compressor: its content is
// never whole in memory, only its gzip stream.
std::string gzipOpened(OpenedFile& file, const QString& shown, const std::atomic<bool>* cancel) {
    qint64 got = 0;
    std::string gz = gzipFrom(
        static_cast<std::uint64_t>(file.size),
        [&](char* buffer, std::size_t max) -> std::size_t {
            // A large file takes seconds to compress: a Cancel is heard
            // between its slices.
            if (cancel && *cancel) fail(Reason::Other, shown, QStringLiteral("cancelled"));
            for (;;) {
                const ssize_t n = ::read(file.fd.get(), buffer, max);
                if (n >= 0) {
                    got += n;
                    return static_cast<std::size_t>(n);
                }
                if (errno != EINTR) fail(Reason::Unreadable, shown, sysError());
            }
        },
        shown);
    checkUnchanged(file, got, shown);
    return gz;
}

std::string gzipFileForUpload(const QString& path, qint64 maxSize) {
    OpenedFile file = openChosenFile(path, maxSize);
    return gzipOpened(file, path);
}

QByteArray gzipFile(const QString& path, qint64 maxSize) {
    const std::string gz = gzipFileForUpload(path, maxSize);
    try {
        return QByteArray(gz.data(), static_cast<qsizetype>(gz.size()));
    } catch (const std::bad_alloc&) {
        fail(Reason::OutOfMemory, path, QStringLiteral("not enough memory"));
    }
}

}  // namespace gantrel
