#include "transfer/archive/gzipstream.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace gantrel {

namespace {

constexpr std::size_t kSlice = 1 << 16;
// zlib counts input in a 32-bit unsigned: memory is handed over in pieces.
constexpr std::size_t kMaxMemorySlice = std::size_t{1} << 30;

}  // namespace

bool looksLikeGzip(const char* head, std::size_t size) {
    return size >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
           static_cast<unsigned char>(head[1]) == 0x8b;
}

struct GzipStream::State {
    z_stream zs{};
    bool initialised = false;
    int fd = -1;
    const char* mem = nullptr;
    const char* memEnd = nullptr;
    bool eof = false;       // the source has nothing more
    bool started = false;   // the first member's header was seen
    bool inMember = false;  // between a member's header and its trailer
    bool ended = false;     // the last member's trailer was read, nothing after it
    // A fault met by the call that also produced data: reported by the next
    // call, after that data, so a reader sees everything before the fault.
    QString pending;
    std::vector<unsigned char> in;
    std::vector<unsigned char> out = std::vector<unsigned char>(kSlice);
};

GzipStream::GzipStream(int fd) : s_(std::make_unique<State>()) {
    s_->fd = fd;
    s_->in.resize(kSlice);
}

GzipStream::GzipStream(const char* data, std::size_t size) : s_(std::make_unique<State>()) {
    s_->mem = data;
    s_->memEnd = data + size;
}

GzipStream::~GzipStream() {
    if (s_->initialised) inflateEnd(&s_->zs);
}

ssize_t GzipStream::fail(const QString& why) {
    if (error_.isEmpty()) error_ = why;
    return -1;
}

// More input behind what zlib has not consumed yet. False on a read error.
bool GzipStream::refill() {
    z_stream& zs = s_->zs;
    if (s_->eof) return true;
    if (s_->mem) {
        // The memory is contiguous: zlib is handed everything from where it
        // stands, in pieces it can count.
        const char* at = reinterpret_cast<const char*>(zs.next_in);
        const std::size_t give = std::min(static_cast<std::size_t>(s_->memEnd - at), kMaxMemorySlice);
        zs.avail_in = static_cast<uInt>(give);
        if (at + give == s_->memEnd) s_->eof = true;
        return true;
    }
    // Keep what zlib has not consumed (at most a byte or two between
    // members) at the front.
    const std::size_t kept = zs.avail_in;
    if (kept) std::memmove(s_->in.data(), zs.next_in, kept);
    for (;;) {
        const ssize_t n = ::read(s_->fd, s_->in.data() + kept, s_->in.size() - kept);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(QStringLiteral("read error: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        if (n == 0) s_->eof = true;
        zs.next_in = s_->in.data();
        zs.avail_in = static_cast<uInt>(kept + static_cast<std::size_t>(n));
        return true;
    }
}

ssize_t GzipStream::read(const void** out) {
    if (failed()) return -1;
    State& s = *s_;
    if (!s.pending.isEmpty()) return fail(s.pending);
    z_stream& zs = s.zs;
    if (s.ended) return 0;
    if (!s.initialised) {
        if (s.mem) {
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.mem));
            zs.avail_in = 0;
        }
        // 15 + 16: the gzip wrapper, whose trailer zlib checks.
        if (inflateInit2(&zs, 15 + 16) != Z_OK) return fail(QStringLiteral("not enough memory"));
        s.initialised = true;
    }
    for (;;) {
        if (!s.inMember) {
            while (zs.avail_in < 2 && !s.eof) {
                if (!refill()) return -1;
            }
            if (zs.avail_in == 0) {
                if (!s.started) return fail(QStringLiteral("empty gzip stream"));
                s.ended = true;
                return 0;
            }
            if (!looksLikeGzip(reinterpret_cast<const char*>(zs.next_in), zs.avail_in)) {
                return fail(s.started ? QStringLiteral("trailing bytes after the gzip stream")
                                      : QStringLiteral("not a gzip stream"));
            }
            if (s.started) inflateReset(&zs);
            s.started = true;
            s.inMember = true;
        }
        if (zs.avail_in == 0) {
            if (!refill()) return -1;
            if (zs.avail_in == 0) {
                return fail(QStringLiteral("the gzip stream is cut short (truncated)"));
            }
        }
        zs.next_out = s.out.data();
        zs.avail_out = static_cast<uInt>(s.out.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = s.out.size() - zs.avail_out;
        QString fault;
        if (rc == Z_STREAM_END) {
            s.inMember = false;
        } else if (rc == Z_DATA_ERROR) {
            const QString msg = zs.msg ? QString::fromLatin1(zs.msg) : QStringLiteral("bad data");
            if (msg.contains(QLatin1String("data check"))) {
                fault = QStringLiteral("gzip CRC error (%1)").arg(msg);
            } else if (msg.contains(QLatin1String("length check"))) {
                fault = QStringLiteral("gzip length error (%1)").arg(msg);
            } else {
                fault = QStringLiteral("damaged gzip stream (%1)").arg(msg);
            }
        } else if (rc == Z_MEM_ERROR) {
            fault = QStringLiteral("not enough memory");
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            fault = QStringLiteral("damaged gzip stream");
        }
        if (!fault.isEmpty()) {
            if (produced == 0) return fail(fault);
            s.pending = fault;
        }
        if (produced > 0) {
            *out = s.out.data();
            return static_cast<ssize_t>(produced);
        }
    }
}

bool GzipStream::finish() {
    const void* p = nullptr;
    ssize_t n = 0;
    while ((n = read(&p)) > 0) {
    }
    return n == 0;
}

QString checkGzip(const QByteArray& data) {
    GzipStream gz(data.constData(), static_cast<std::size_t>(data.size()));
    return gz.finish() ? QString() : gz.error();
}

}  // namespace gantrel
