#pragma once
// A gzip stream read whole and checked: every member's CRC-32 and length
// against its trailer, nothing but further members after the first, and no
// end before the last trailer. libarchive's own gzip reader checks none of
// this, and a TAR reader stops at the archive's end marker without reading
// the rest of the stream at all: a corrupted or cut program would pass.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>
#include <sys/types.h>

namespace gantrel {

// True when `head` (the first bytes of a file or reply) starts a gzip stream.
bool looksLikeGzip(const char* head, std::size_t size);

// Decompresses a gzip stream from a descriptor (read from its current
// position) or from memory that outlives it, a slice at a time.
class GzipStream {
public:
    explicit GzipStream(int fd);
    GzipStream(const char* data, std::size_t size);
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // The next decompressed bytes in `*out` (valid until the next call) and
    // their count; 0 once the last member ended cleanly; -1 when the stream
    // is damaged (error() says how), also on every later call.
    ssize_t read(const void** out);

    // Reads what is left of the stream, discarding its content; false when
    // it is damaged. A reader that stops early (a TAR at its end marker)
    // calls this so the trailers after that point are checked too.
    bool finish();

    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }

private:
    struct State;
    bool refill();
    ssize_t fail(const QString& why);

    std::unique_ptr<State> s_;
    QString error_;
};

// Checks a whole gzip stream in memory; empty on success, otherwise why not.
QString checkGzip(const QByteArray& data);

}  // namespace gantrel
