/*
 * Opens files for upload and checks the opened descriptor itself, reads the file whole and
 * compresses it into one gzip stream. A file is opened either by its full path or by path parts
 * below a FolderTree's folder descriptor, with the last part not followed if it is a symlink. Read
 * and compression failures are thrown as TransferError, carrying a reason and the name shown to
 * the operator. Memory exhaustion is mapped to OutOfMemory.
 */
#include "transfer/transferencoding.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace gantrel {

namespace {

using Reason = TransferError::Reason;

// The limit matters only for TooLarge, where it carries the bound that was broken.
[[noreturn]] void fail(Reason reason, const QString& path, const QString& why, qint64 limit = 0) {
    throw TransferError(reason, path.toStdString(), why.toStdString(), limit);
}

// The default argument reads errno at the call, so it must be called before anything else can
// change errno.
QString sysError(int err = errno) { return QString::fromLocal8Bit(std::strerror(err)); }

// O_NONBLOCK keeps opening a FIFO from waiting for a writer; such an object is then refused as not
// regular. O_NOCTTY stops a terminal from becoming the controlling terminal.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Checks the opened object itself, so nothing can be swapped in between.
OpenedFile checked(int fd, const QString& shown, qint64 maxSize) {
    OpenedFile file;
    file.fd.reset(fd);
    // A failed open arrives as -1, and errno is still the one from that open.
    if (!file.fd.valid()) fail(Reason::Unreadable, shown, sysError());
    struct stat st {};
    if (::fstat(file.fd.get(), &st) != 0) fail(Reason::Unreadable, shown, sysError());
    if (!S_ISREG(st.st_mode)) fail(Reason::NotRegular, shown, QStringLiteral("not a regular file"));
    // A size equal to maxSize is allowed.
    if (st.st_size > maxSize) {
        fail(Reason::TooLarge, shown, QStringLiteral("larger than %1 bytes").arg(maxSize), maxSize);
    }
    file.size = st.st_size;
    // Device and inode identify the object, so a later reopen can tell whether the name now leads
    // elsewhere.
    file.id = FileId{st.st_dev, st.st_ino};
    return file;
}

}  // namespace

OpenedFile openChosenFile(const QString& path, qint64 maxSize) {
    return checked(::open(QFile::encodeName(path).constData(), kOpenFlags), path, maxSize);
}

OpenedFile openFileBelow(FolderTree& tree, const PathParts& parts, const QString& shown,
                         qint64 maxSize) {
    if (parts.empty()) fail(Reason::Unreadable, shown, QStringLiteral("not below the folder"));
    // The descriptor is for the folder holding the file, reached through every part except the
    // last.
    const int dir = tree.folder(parts, parts.size() - 1);
    if (dir < 0) fail(Reason::Unreadable, shown, sysError());
    // With O_NOFOLLOW, a symlink in the last place fails to open, and that failure is reported as
    // Unreadable.
    return checked(::openat(dir, parts.back().constData(), kOpenFlags | O_NOFOLLOW), shown,
                   maxSize);
}

QByteArray readOpened(OpenedFile& file, const QString& shown) {
    try {
        QByteArray data;
        // The buffer is sized to the length recorded when the file was opened, which also caps how
        // much is read.
        data.resize(file.size);
        qint64 got = 0;
        while (got < file.size) {
            const ssize_t n = ::read(file.fd.get(), data.data() + got,
                                     static_cast<size_t>(file.size - got));
            if (n < 0) {
                // A read interrupted by a signal is retried.
                if (errno == EINTR) continue;
                fail(Reason::Unreadable, shown, sysError());
            }
            if (n == 0) break;  // shrank while reading: send what is there
            got += n;
        }
        data.truncate(got);
        // A file that grew while being read is sent as it was when opened.
        return data;
    } catch (const std::bad_alloc&) {
        // Running out of memory while allocating the buffer is reported as OutOfMemory for this
        // file.
        fail(Reason::OutOfMemory, shown, QStringLiteral("not enough memory"));
    }
}

QByteArray readRegularFile(const QString& path, qint64 maxSize) {
    OpenedFile file = openChosenFile(path, maxSize);
    return readOpened(file, path);
}

// The file is opened only to run the checks. Any failure is thrown, and nothing is read.
void checkRegularFile(const QString& path, qint64 maxSize) { openChosenFile(path, maxSize); }

namespace {

// One gzip stream of `size` bytes at `in`, in a buffer of exactly its size.
std::string deflateWhole(const char* in, qint64 size) {
    z_stream zs{};
    // 15 window bits plus 16: the gzip wrapper, not a bare zlib stream.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw TransferError("gzip: cannot start the compressor");
    }
    struct End {
        z_stream* zs;
        ~End() { deflateEnd(zs); }
    } end{&zs};

    std::string out;
    try {
        // The bound covers incompressible input plus the gzip header and
        // trailer, so one pass suffices.
        out.resize(deflateBound(&zs, static_cast<uLong>(size)) + 32);
    } catch (const std::bad_alloc&) {
        throw TransferError(Reason::OutOfMemory, {}, "gzip: not enough memory");
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    // uInt counts are 32-bit: feed and drain in slices.
    qint64 inLeft = size;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // A slice is at most 2^30 bytes. deflate has already advanced next_in, so each pass resets
        // only the count.
        const uInt inSlice = static_cast<uInt>(std::min<qint64>(inLeft, 1 << 30));
        zs.avail_in = inSlice;
        // next_out is advanced by deflate, so the room left is the buffer size minus total_out.
        const qint64 outLeft = static_cast<qint64>(out.size()) - static_cast<qint64>(zs.total_out);
        if (outLeft <= 0) throw TransferError("gzip: output larger than its bound");
        zs.avail_out = static_cast<uInt>(std::min<qint64>(outLeft, 1 << 30));
        // Z_FINISH is passed only once the slice holds all remaining input. For a 3 GiB input, the
        // third 1 GiB slice finishes the stream; for empty input, 0 == 0 finishes at once with
        // just the header and trailer.
        const int flush = inLeft == inSlice ? Z_FINISH : Z_NO_FLUSH;
        rc = deflate(&zs, flush);
        // Z_BUF_ERROR means this pass could make no progress, and the loop simply tries again.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            throw TransferError("gzip: compression failed");
        }
        // Only the bytes deflate consumed are subtracted; input left in the slice is offered
        // again.
        inLeft -= inSlice - zs.avail_in;
    }
    out.resize(static_cast<std::size_t>(zs.total_out));
    try {
        out.shrink_to_fit();  // the bound is about the size of the input
    } catch (const std::bad_alloc&) {
    }
    return out;
}

}  // namespace

QByteArray gzipBytes(const QByteArray& data) {
    try {
        const std::string gz = deflateWhole(data.constData(), data.size());
        return QByteArray(gz.data(), static_cast<qsizetype>(gz.size()));
    } catch (const std::bad_alloc&) {
        throw TransferError(Reason::OutOfMemory, {}, "gzip: not enough memory");
    }
}

std::string gzipOpened(OpenedFile& file, const QString& shown) {
    std::string gz;
    {
        // The content is dropped as soon as it is compressed.
        const QByteArray data = readOpened(file, shown);
        try {
            gz = deflateWhole(data.constData(), data.size());
        } catch (const std::bad_alloc&) {
            fail(Reason::OutOfMemory, shown, QStringLiteral("not enough memory"));
        } catch (const TransferError& e) {
            // A compressor error is thrown again under the shown name, with the same reason.
            fail(e.reason(), shown, QString::fromStdString(e.what()));
        }
    }
    return gz;
}

std::string gzipFileForUpload(const QString& path, qint64 maxSize) {
    OpenedFile file = openChosenFile(path, maxSize);
    return gzipOpened(file, path);
}

QByteArray gzipFile(const QString& path, qint64 maxSize) {
    // The stream is copied into a QByteArray; failing to allocate that copy counts as OutOfMemory
    // for this file.
    const std::string gz = gzipFileForUpload(path, maxSize);
    try {
        return QByteArray(gz.data(), static_cast<qsizetype>(gz.size()));
    } catch (const std::bad_alloc&) {
        fail(Reason::OutOfMemory, path, QStringLiteral("not enough memory"));
    }
}

}  // namespace gantrel
