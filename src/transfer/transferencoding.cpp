#include "transfer/transferencoding.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <new>
#include <zlib.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gantrel {

namespace {

[[noreturn]] void fail(const QString& path, const QString& why) {
    throw TransferError(QStringLiteral("%1: %2").arg(path, why).toStdString());
}

#ifdef Q_OS_UNIX
// An open descriptor that closes itself.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens without blocking (a FIFO would otherwise wait for a writer) and
// checks the opened object itself, so nothing can be swapped in between.
void openRegular(const QString& path, qint64 maxSize, Fd& file, qint64& size) {
    const QByteArray native = QFile::encodeName(path);
    file.fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) fail(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) fail(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) fail(path, QStringLiteral("not a regular file"));
    if (st.st_size > maxSize) fail(path, QStringLiteral("larger than %1 bytes").arg(maxSize));
    size = st.st_size;
}
#endif

}  // namespace

void checkRegularFile(const QString& path, qint64 maxSize) {
#ifdef Q_OS_UNIX
    Fd file;
    qint64 size = 0;
    openRegular(path, maxSize, file, size);
#else
    const QFileInfo info(path);
    if (!info.exists()) fail(path, QStringLiteral("does not exist"));
    if (!info.isFile()) fail(path, QStringLiteral("not a regular file"));
    if (info.size() > maxSize) fail(path, QStringLiteral("larger than %1 bytes").arg(maxSize));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) fail(path, f.errorString());
#endif
}

QByteArray readRegularFile(const QString& path, qint64 maxSize) {
    try {
#ifdef Q_OS_UNIX
        Fd file;
        qint64 size = 0;
        openRegular(path, maxSize, file, size);
        QByteArray data;
        data.resize(size);
        qint64 got = 0;
        while (got < size) {
            const ssize_t n = ::read(file.fd, data.data() + got, static_cast<size_t>(size - got));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(path, QString::fromLocal8Bit(std::strerror(errno)));
            }
            if (n == 0) break;  // shrank while reading: send what is there
            got += n;
        }
        data.truncate(got);
        // A file that grew while being read is sent as it was when opened.
        return data;
#else
        checkRegularFile(path, maxSize);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) fail(path, f.errorString());
        QByteArray data = f.read(maxSize + 1);
        if (data.size() > maxSize) fail(path, QStringLiteral("larger than %1 bytes").arg(maxSize));
        return data;
#endif
    } catch (const std::bad_alloc&) {
        fail(path, QStringLiteral("not enough memory"));
    }
}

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
        throw TransferError("gzip: not enough memory");
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    // uInt counts are 32-bit: feed and drain in slices.
    qint64 inLeft = size;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const uInt inSlice = static_cast<uInt>(std::min<qint64>(inLeft, 1 << 30));
        zs.avail_in = inSlice;
        const qint64 outLeft = static_cast<qint64>(out.size()) - static_cast<qint64>(zs.total_out);
        if (outLeft <= 0) throw TransferError("gzip: output larger than its bound");
        zs.avail_out = static_cast<uInt>(std::min<qint64>(outLeft, 1 << 30));
        const int flush = inLeft == inSlice ? Z_FINISH : Z_NO_FLUSH;
        rc = deflate(&zs, flush);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            throw TransferError("gzip: compression failed");
        }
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
        throw TransferError("gzip: not enough memory");
    }
}

std::string gzipFileForUpload(const QString& path, qint64 maxSize) {
    std::string gz;
    {
        // The content is dropped as soon as it is compressed.
        const QByteArray data = readRegularFile(path, maxSize);
        try {
            gz = deflateWhole(data.constData(), data.size());
        } catch (const std::bad_alloc&) {
            fail(path, QStringLiteral("not enough memory"));
        } catch (const TransferError& e) {
            fail(path, QString::fromStdString(e.what()));
        }
    }
    return gz;
}

QByteArray gzipFile(const QString& path, qint64 maxSize) {
    const std::string gz = gzipFileForUpload(path, maxSize);
    try {
        return QByteArray(gz.data(), static_cast<qsizetype>(gz.size()));
    } catch (const std::bad_alloc&) {
        fail(path, QStringLiteral("not enough memory"));
    }
}

}  // namespace gantrel
