/*
 * Unpacks ZIP and TAR archives, held in memory or in a file, into a target folder with libarchive,
 * and detects which of the two kinds a file holds. Each extraction entry point builds a reader
 * with newReader, opens it on its source and hands it to an Extractor. The Extractor walks the
 * headers, reduces each member name to relative parts with safeParts, and writes through a
 * SafeTarget whose descriptors never follow symlinks. File content is streamed into a uniquely
 * named part file and renamed into place, with per-member and total size limits checked as bytes
 * arrive. Failures during extraction are thrown as TransferError, while unusable members only
 * raise the skipped count.
 */
#include "transfer/archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace gantrel {

namespace {

// Every failure in this file leaves through here, so callers only ever catch TransferError.
[[noreturn]] void fail(const QString& what) { throw TransferError(what.toStdString()); }

// Reads errno when it is called, so it must be evaluated right after the failing system call.
QString sysError() { return QString::fromLocal8Bit(std::strerror(errno)); }

struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

// A reader for the chosen formats. ZIP is read through its central
// directory (the seekable reader), so member names are the ones the
// directory lists, not those of local headers that may disagree.
Reader newReader(bool zip, bool tar) {
    Reader a(archive_read_new());
    if (!a) throw std::bad_alloc();
    if (tar) {
        archive_read_support_format_tar(a.get());
        archive_read_support_format_gnutar(a.get());
        archive_read_support_filter_gzip(a.get());
        archive_read_support_filter_bzip2(a.get());
        archive_read_support_filter_xz(a.get());
    }
    // Only the seekable ZIP reader is registered; with zip false and tar true, ZIP input is not
    // recognised at all.
    if (zip) archive_read_support_format_zip_seekable(a.get());
    archive_read_support_filter_none(a.get());
    return a;
}

QString readerError(archive* a) {
    const char* s = archive_error_string(a);
    return s ? QString::fromLocal8Bit(s) : QStringLiteral("damaged archive");
}

// The base mask drops the variant bits, so GNU, ustar and pax TARs all count as TAR. The result is
// meaningful only after a header has been read.
bool formatMatches(archive* a, bool zip, bool tar) {
    const int base = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    return (zip && base == ARCHIVE_FORMAT_ZIP) || (tar && base == ARCHIVE_FORMAT_TAR);
}

// A descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // Moving hands the descriptor over and leaves the source at -1, so only one Fd ever closes a
    // given descriptor.
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the held descriptor before taking the new one; with the default argument it simply
    // closes.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// The parts of a member's name below the target, or empty when the member
// must be skipped (empty, absolute, climbing, or not a plain relative name).
std::vector<QByteArray> safeParts(const QString& rawName, const QString& strip) {
    // Example with strip "pkg": "pkg/src//./a.txt/" loses its trailing slash and then its "pkg/"
    // prefix. The split gives "src", "", "." and "a.txt", so the parts are {"src", "a.txt"}.
    QString name = rawName;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/'))) name.chop(1);
    if (!strip.isEmpty()) {
        if (name == strip) return {};
        // A name outside the strip folder is kept whole rather than refused.
        if (name.startsWith(strip + QLatin1Char('/'))) name = name.mid(strip.size() + 1);
    }
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return {};
    if (name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) return {};
    // Rejects a drive-letter form such as "C:foo", even though it has no leading slash.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) return {};
    std::vector<QByteArray> parts;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        // A single ".." anywhere refuses the whole name instead of trying to resolve it.
        if (part == QLatin1String("..")) return {};
        parts.push_back(QFile::encodeName(part));
    }
    return parts;
}

// Writes members below one target folder through descriptors opened without
// following symlinks, so an existing link can never redirect a write.
class SafeTarget {
public:
    // The root is opened once, and every later openat or mkdirat is relative to it, so renaming
    // the target path afterwards does not move the writes.
    explicit SafeTarget(const QString& target) {
        root_ = Fd(::open(QFile::encodeName(target).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root_.get() < 0) fail(QStringLiteral("%1: %2").arg(target, sysError()));
    }

    // The folder that holds parts[0..count), created as needed; -1 when a
    // part exists as something other than a real folder.
    int folder(const std::vector<QByteArray>& parts, std::size_t count) {
        // The key is the joined prefix with a trailing slash per part, e.g. {"src","lib"} with
        // count 2 gives "src/lib/".
        QByteArray key;
        for (std::size_t i = 0; i < count; ++i) key += parts[i] + '/';
        // Consecutive files in the same folder reuse one descriptor instead of reopening the
        // chain. A returned descriptor stays valid only until the next call with a different key.
        if (cacheFd_.get() >= 0 && key == cacheKey_) return cacheFd_.get();
        Fd current;
        int at = root_.get();
        for (std::size_t i = 0; i < count; ++i) {
            const char* part = parts[i].constData();
            // EEXIST is expected for folders made earlier or already present; the openat below
            // decides whether what exists is usable.
            if (::mkdirat(at, part, 0777) != 0 && errno != EEXIST) {
                fail(QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(key), sysError()));
            }
            // O_NOFOLLOW makes a symlink fail here even if it points at a folder, so no link
            // inside the target is ever traversed.
            const int fd = ::openat(at, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return -1;  // a symlink or a file stands in the way
            // Each step closes the previous intermediate descriptor, so at most one descriptor is
            // held besides the root and the cache.
            current.reset(fd);
            at = fd;
        }
        // Members directly in the target use the root and leave the cache untouched.
        if (count == 0) return root_.get();
        // Moving into the cache closes the previously cached folder.
        cacheFd_ = std::move(current);
        cacheKey_ = key;
        return cacheFd_.get();
    }

private:
    Fd root_;
    Fd cacheFd_;
    QByteArray cacheKey_;
};

class Extractor {
public:
    Extractor(archive* a, const QString& target, const ExtractOptions& options)
        : a_(a), target_(target), options_(options), out_(target) {}

    // The format can only be checked after the first header, since libarchive settles on it when
    // reading that header. An archive with no members returns an empty result without that check.
    ExtractResult run() {
        for (;;) {
            archive_entry* entry = nullptr;
            const int rc = archive_read_next_header(a_, &entry);
            if (rc == ARCHIVE_EOF) break;
            // Failed and fatal results stop extraction; a warning still lets the member through.
            if (rc < ARCHIVE_WARN) fail(readerError(a_));
            if (first_) {
                first_ = false;
                if (!formatMatches(a_, options_.acceptZip, options_.acceptTar)) {
                    fail(QStringLiteral("not an archive of the expected kind"));
                }
            }
            member(entry);
        }
        return result_;
    }

private:
    QString entryName(archive_entry* entry) const {
        // The UTF-8 form is preferred; the raw bytes are decoded with the local file-name encoding
        // only when libarchive cannot give UTF-8.
        if (const char* utf8 = archive_entry_pathname_utf8(entry)) return QString::fromUtf8(utf8);
        if (const char* raw = archive_entry_pathname(entry)) return QFile::decodeName(raw);
        return {};
    }

    void member(archive_entry* entry) {
        const QString name = entryName(entry);
        if (!options_.stripFolder.isEmpty()) {
            QString plain = name;
            while (plain.endsWith(QLatin1Char('/'))) plain.chop(1);
            // The stripped folder's own entry is dropped without counting as skipped.
            if (plain == options_.stripFolder) return;  // the folder itself: not a refusal
        }
        const std::vector<QByteArray> parts = safeParts(name, options_.stripFolder);
        // Hard links and symlinks are refused by their link target, whatever file type the header
        // claims.
        if (parts.empty() || archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
            ++result_.skipped;
            return;
        }
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            if (out_.folder(parts, parts.size()) < 0) {
                ++result_.skipped;
            } else {
                ++result_.folders;
            }
            return;
        case AE_IFREG:
            file(entry, parts);
            return;
        default:
            ++result_.skipped;  // devices, FIFOs, sockets, links
        }
    }

    // Members arrive in archive order, so the folders of a file are made on demand even when no
    // folder entry precedes it.
    void file(archive_entry* entry, const std::vector<QByteArray>& parts) {
        const QString shown = QString::fromUtf8(parts.back());
        // The declared size is checked first so that an oversized member fails before anything is
        // created. The streamed count below catches headers that understate the size.
        if (archive_entry_size_is_set(entry) &&
            archive_entry_size(entry) > options_.limits.maxMemberSize) {
            fail(QStringLiteral("%1: member larger than %2 bytes")
                     .arg(shown)
                     .arg(options_.limits.maxMemberSize));
        }
        // An empty parts vector never reaches this point, so parts.size() - 1 cannot underflow.
        const int dir = out_.folder(parts, parts.size() - 1);
        if (dir < 0) {
            ++result_.skipped;
            return;
        }
        // Written beside its final name and renamed over it once complete:
        // the rename replaces a symlink of that name instead of following it.
        const QByteArray temp = QByteArray(".gantrel-part-") + QByteArray::number(::getpid()) +
                                '-' + QByteArray::number(counter_++);
        // O_EXCL fails if a part file of that name already exists, instead of reusing it.
        Fd fd(::openat(dir, temp.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) fail(QStringLiteral("%1: %2").arg(shown, sysError()));
        // Any exception, or the in-the-way return after a failed rename, removes the part file;
        // only a completed rename disarms it.
        struct Unlink {
            int dir;
            const QByteArray& name;
            bool armed = true;
            ~Unlink() {
                if (armed) ::unlinkat(dir, name.constData(), 0);
            }
        } cleanup{dir, temp};

        qint64 written = 0;
        for (;;) {
            const la_ssize_t n = archive_read_data(a_, buffer_.data(), buffer_.size());
            if (n < 0) fail(readerError(a_));
            if (n == 0) break;
            written += n;
            total_ += n;
            // Limits are checked before the chunk is written. With maxMemberSize 1000 and a first
            // chunk of 1500 bytes, extraction fails and nothing of that chunk reaches disk.
            if (written > options_.limits.maxMemberSize) {
                fail(QStringLiteral("%1: member larger than %2 bytes")
                         .arg(shown)
                         .arg(options_.limits.maxMemberSize));
            }
            if (total_ > options_.limits.maxTotalSize) {
                fail(QStringLiteral("archive larger than %1 bytes when extracted")
                         .arg(options_.limits.maxTotalSize));
            }
            const char* p = buffer_.data();
            la_ssize_t left = n;
            while (left > 0) {
                // A short write only advances p; the loop keeps writing until the chunk is fully
                // written or an error other than EINTR occurs.
                const ssize_t w = ::write(fd.get(), p, static_cast<size_t>(left));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    fail(QStringLiteral("%1: %2").arg(shown, sysError()));
                }
                p += w;
                left -= w;
            }
        }
        // Plain permissions only, never setuid/setgid/sticky, and no write
        // access for others; the owner can always read and write.
        const mode_t mode = (archive_entry_perm(entry) & 0755) | 0600;
        ::fchmod(fd.get(), mode);
        if (::close(fd.release()) != 0) fail(QStringLiteral("%1: %2").arg(shown, sysError()));
        // On success the rename atomically replaces any file or symlink already bearing the final
        // name.
        if (::renameat(dir, temp.constData(), dir, parts.back().constData()) != 0) {
            if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR) {
                ++result_.skipped;  // a folder of that name is there
                return;
            }
            fail(QStringLiteral("%1: %2").arg(shown, sysError()));
        }
        cleanup.armed = false;
        ++result_.files;
    }

    archive* a_;
    QString target_;
    const ExtractOptions& options_;
    SafeTarget out_;
    ExtractResult result_;
    // A 1 MiB read buffer, reused for every member.
    std::vector<char> buffer_ = std::vector<char>(1 << 20);
    qint64 total_ = 0;
    // Combined with the process id, this keeps part file names distinct within one extraction.
    quint64 counter_ = 0;
    bool first_ = true;
};

// A ZIP archive without members is nothing but its end record, which
// libarchive does not recognise; it is still a ZIP archive, with nothing in it.
bool isEmptyZip(const QString& path) {
    QFile f(path);
    // The end record is 22 bytes plus a comment of at most 0xFFFF bytes, so any other size cannot
    // be an empty ZIP.
    if (!f.open(QIODevice::ReadOnly) || f.size() < 22 || f.size() > 22 + 0xFFFF) return false;
    const QByteArray d = f.read(22);
    if (!d.startsWith(QByteArray("PK\x05\x06", 4))) return false;
    const auto u16 = [&](int at) {
        return static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8);
    };
    const int commentLength = u16(20);
    // Both member counts must be zero, and the file must end exactly after the comment.
    return u16(8) == 0 && u16(10) == 0 && f.size() == 22 + commentLength;
}

template <class Open>
ExtractResult extractWith(const QString& target, const ExtractOptions& options, Open open) {
    try {
        Reader a = newReader(options.acceptZip, options.acceptTar);
        // Only ARCHIVE_OK proceeds; a warning on open is treated as a failure.
        if (open(a.get()) != ARCHIVE_OK) fail(readerError(a.get()));
        Extractor extractor(a.get(), target, options);
        return extractor.run();
    } catch (const std::bad_alloc&) {
        fail(QStringLiteral("not enough memory to extract the archive"));
    }
}

}  // namespace

// Any open failure, unmatched format or allocation failure yields nullopt rather than an
// exception.
std::optional<ArchiveFormat> detectArchive(const QString& path) {
    if (isEmptyZip(path)) return ArchiveFormat::Zip;
    // ZIP is tried before TAR, each with a reader for that format alone.
    for (const ArchiveFormat format : {ArchiveFormat::Zip, ArchiveFormat::Tar}) {
        const bool zip = format == ArchiveFormat::Zip;
        try {
            Reader a = newReader(zip, !zip);
            if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(),
                                           1 << 16) != ARCHIVE_OK) {
                continue;
            }
            archive_entry* entry = nullptr;
            const int rc = archive_read_next_header(a.get(), &entry);
            // A warning or an immediate end still counts, as long as libarchive recognised the
            // expected format.
            if ((rc == ARCHIVE_OK || rc == ARCHIVE_WARN || rc == ARCHIVE_EOF) &&
                formatMatches(a.get(), zip, !zip)) {
                return format;
            }
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

ExtractResult extractArchive(const QByteArray& data, const QString& target,
                             const ExtractOptions& options) {
    return extractWith(target, options, [&](archive* a) {
        return archive_read_open_memory(a, data.constData(), static_cast<size_t>(data.size()));
    });
}

ExtractResult extractArchiveFile(const QString& path, const QString& target,
                                 const ExtractOptions& options) {
    // An empty ZIP returns an empty result without opening or touching the target folder.
    if (options.acceptZip && isEmptyZip(path)) return {};
    return extractWith(target, options, [&](archive* a) {
        return archive_read_open_filename(a, QFile::encodeName(path).constData(), 1 << 16);
    });
}

// Returns the lone real folder as the root, or a real folder paired with a regular file whose name
// contains ".rsc". Otherwise the listed folder itself is the root with no file; symlinks never
// match.
ArchiveRoot check_replacedir(const QString& dir) {
    const QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    const auto isFolder = [](const QFileInfo& i) { return i.isDir() && !i.isSymbolicLink(); };
    const auto isFile = [](const QFileInfo& i) { return i.isFile() && !i.isSymbolicLink(); };
    if (entries.size() == 1 && isFolder(entries[0])) return {entries[0].absoluteFilePath(), {}};
    if (entries.size() == 2) {
        for (int i = 0; i < 2; ++i) {
            const QFileInfo& folder = entries[i];
            const QFileInfo& other = entries[1 - i];
            if (isFolder(folder) && isFile(other) &&
                other.fileName().contains(QLatin1String(".rsc"))) {
                return {folder.absoluteFilePath(), other.absoluteFilePath()};
            }
        }
    }
    return {QDir(dir).absolutePath(), {}};
}

}  // namespace gantrel
