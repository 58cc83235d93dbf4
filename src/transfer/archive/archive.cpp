#include "transfer/archive/archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "transfer/archive/archiveapi.h"
#include "transfer/archive/descriptors.h"
#include "transfer/archive/gzipstream.h"

namespace gantrel {

namespace {

using Reason = TransferError::Reason;

[[noreturn]] void fail(Reason reason, const QString& subject, const QString& detail,
                       qint64 limit = 0) {
    throw TransferError(reason, subject.toStdString(), detail.toStdString(), limit);
}

QString sysError(int err = errno) { return QString::fromLocal8Bit(std::strerror(err)); }

struct ReaderFree {
    void operator()(archive* a) const { archiveApi().read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

// A reader for the chosen formats. ZIP goes through the seekable reader: it
// finds the members through the central directory, but takes each member's
// name, like its content, from the member's own local header. A gzip stream
// is never left to libarchive, which checks neither its CRC nor its length:
// it comes already decompressed (`plain`) through a GzipStream.
Reader newReader(bool zip, bool tar, bool plain = false) {
    const ArchiveApi& api = archiveApi();
    Reader a(api.read_new());
    if (!a) throw std::bad_alloc();
    if (tar) {
        api.support_format_tar(a.get());
        api.support_format_gnutar(a.get());
        if (!plain) {
            api.support_filter_bzip2(a.get());
            api.support_filter_xz(a.get());
        }
    }
    if (zip) api.support_format_zip_seekable(a.get());
    api.support_filter_none(a.get());
    return a;
}

QString readerError(archive* a) {
    const char* s = archiveApi().error_string(a);
    return s ? QString::fromLocal8Bit(s) : QStringLiteral("damaged archive");
}

la_ssize_t readGzip(archive*, void* stream, const void** buffer) {
    return static_cast<GzipStream*>(stream)->read(buffer);
}

// Opens `a` on the decompressed content of `gz`.
int openGzip(archive* a, GzipStream& gz) {
    return archiveApi().open_callbacks(a, &gz, nullptr, readGzip, nullptr);
}

// Why the archive could not be read: the gzip stream's own fault when it
// has one, as libarchive then only knows that its source failed.
QString damage(archive* a, const GzipStream* gz) {
    if (gz && gz->failed()) return gz->error();
    return readerError(a);
}

// A warning from reading a header that only says a name could not be
// converted to the locale's encoding: the name is then taken as it stands.
// Every other warning (a malformed pax record ...) means the header was not
// read as written.
bool onlyNameNotConverted(archive* a) {
    const ArchiveApi& api = archiveApi();
    const char* s = api.error_string(a);
    return api.error_number(a) != -1 /* ARCHIVE_ERRNO_MISC */ && s &&
           std::strstr(s, "converted") != nullptr;
}

bool formatMatches(archive* a, bool zip, bool tar) {
    const int base = archiveApi().format(a) & ARCHIVE_FORMAT_BASE_MASK;
    return (zip && base == ARCHIVE_FORMAT_ZIP) || (tar && base == ARCHIVE_FORMAT_TAR);
}

// The archive file the operator chose, opened the way every other read is:
// without blocking (a FIFO would wait for a writer forever) and only when the
// opened object is a regular file.
Fd openArchiveFile(const QString& path, struct stat* st) {
    Fd fd(::open(QFile::encodeName(path).constData(),
                 O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) fail(Reason::Unreadable, path, sysError());
    if (::fstat(fd.get(), st) != 0) fail(Reason::Unreadable, path, sysError());
    if (!S_ISREG(st->st_mode)) fail(Reason::NotRegular, path, QStringLiteral("not a regular file"));
    return fd;
}

bool isVersionControl(const QByteArray& part) {
    return part == ".git" || part == ".hg" || part == ".svn";
}

// The parts of a member's name below the target, or empty when the member
// must be skipped (empty, absolute, climbing, or not a plain relative name).
PathParts safeParts(const QString& rawName, const QString& strip) {
    QString name = rawName;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/'))) name.chop(1);
    if (!strip.isEmpty()) {
        if (name == strip) return {};
        if (name.startsWith(strip + QLatin1Char('/'))) name = name.mid(strip.size() + 1);
    }
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return {};
    if (name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) return {};
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) return {};
    PathParts parts;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) return {};
        parts.push_back(QFile::encodeName(part));
    }
    return parts;
}

// The name of the file being written beside a member's final name.
QByteArray partName(quint64 counter) {
    return QByteArray(".gantrel-part-") + QByteArray::number(::getpid()) + '-' +
           QByteArray::number(counter);
}

class Extractor {
public:
    Extractor(archive* a, GzipStream* gz, const QString& target, const ExtractOptions& options)
        : a_(a), gz_(gz), options_(options), out_(target),
          targetLength_(QFile::encodeName(target).size()) {
        if (!out_.valid()) fail(Reason::WriteFailed, target, sysError());
    }

    ExtractResult run() {
        for (;;) {
            archive_entry* entry = nullptr;
            const int rc = api_.next_header(a_, &entry);
            if (rc == ARCHIVE_EOF) break;
            // ARCHIVE_RETRY too: a damaged header that libarchive would skip
            // leaves members out, and a partial program is no program.
            if (rc != ARCHIVE_OK && !(rc == ARCHIVE_WARN && onlyNameNotConverted(a_))) {
                fail(Reason::Damaged, QString(), damage(a_, gz_));
            }
            if (first_) {
                first_ = false;
                if (!formatMatches(a_, options_.acceptZip, options_.acceptTar)) {
                    fail(Reason::Damaged, QString(),
                         QStringLiteral("not an archive of the expected kind"));
                }
            }
            countEntries(1);
            member(entry);
        }
        // A TAR ends at its end marker; the gzip stream around it is checked
        // to its last trailer all the same.
        if (gz_ && !gz_->finish()) fail(Reason::Damaged, QString(), gz_->error());
        return result_;
    }

private:
    QString entryName(archive_entry* entry) const {
        if (const char* utf8 = api_.entry_pathname_utf8(entry)) return QString::fromUtf8(utf8);
        if (const char* raw = api_.entry_pathname(entry)) return QFile::decodeName(raw);
        return {};
    }

    // A name that is not text: decoded, two different ones become one
    // (each bad byte a U+FFFD) and the second would replace the first.
    // libarchive gives no UTF-8 form when the locale's charset cannot take
    // the name; its bytes as stored may still be UTF-8.
    bool nameIsText(archive_entry* entry) const {
        const char* utf8 = api_.entry_pathname_utf8(entry);
        if (utf8 && isUtf8(QByteArray(utf8))) return true;
        const char* raw = api_.entry_pathname(entry);
        return raw && isUtf8(QByteArray(raw));
    }

    void countEntries(long long n) {
        entries_ += n;
        if (entries_ > options_.limits.maxEntries) {
            fail(Reason::TooManyEntries, QString(),
                 QStringLiteral("more than %1 members and folders").arg(options_.limits.maxEntries),
                 options_.limits.maxEntries);
        }
    }

    void skip(const QString& name, SkipReason why) { result_.skip(name, why); }

    // A member whose path (or the part file written beside it) would not fit
    // in PATH_MAX could be written through descriptors, but nothing could
    // name it afterwards: not the walk, not the removal of the folder.
    void checkLength(const QString& name, const PathParts& parts) {
        qsizetype length = targetLength_;
        for (const QByteArray& part : parts) length += 1 + part.size();
        const qsizetype partFile = partName(counter_).size();
        if (parts.back().size() < partFile) length += partFile - parts.back().size();
        if (length >= PATH_MAX) {
            fail(Reason::PathTooLong, name, QStringLiteral("path longer than %1 bytes").arg(PATH_MAX),
                 PATH_MAX);
        }
    }

    // The folder holding parts[0..count), made as needed; -1 when something
    // other than a real folder stands in the way.
    int folder(const QString& name, const PathParts& parts, std::size_t count) {
        long long created = 0;
        const int fd =
            out_.createFolder(parts, count, created, options_.limits.maxEntries - entries_);
        const int err = errno;
        entries_ += created;
        if (fd >= 0) return fd;
        if (err == EDQUOT) countEntries(1);  // the folder that did not fit
        if (err == ENOTDIR || err == ELOOP) return -1;
        if (err == ENAMETOOLONG) {
            fail(Reason::PathTooLong, name, sysError(err), PATH_MAX);
        }
        fail(Reason::WriteFailed, name, sysError(err));
    }

    void member(archive_entry* entry) {
        const QString name = entryName(entry);
        if (!options_.stripFolder.isEmpty()) {
            QString plain = name;
            while (plain.endsWith(QLatin1Char('/'))) plain.chop(1);
            if (plain == options_.stripFolder) return;  // the folder itself: not a refusal
        }
        if (!nameIsText(entry)) {
            skip(name, SkipReason::NotUtf8);
            return;
        }
        const PathParts parts = safeParts(name, options_.stripFolder);
        if (parts.empty()) {
            skip(name, SkipReason::UnsafeName);
            return;
        }
        if (api_.entry_hardlink(entry) || api_.entry_symlink(entry)) {
            skip(name, SkipReason::Link);
            return;
        }
        if (options_.skipVersionControl &&
            std::any_of(parts.begin(), parts.end(), isVersionControl)) {
            skip(name, SkipReason::VersionControl);
            return;
        }
        checkLength(name, parts);
        switch (api_.entry_filetype(entry)) {
        case AE_IFDIR:
            if (folder(name, parts, parts.size()) < 0) {
                skip(name, SkipReason::InTheWay);
            } else {
                ++result_.folders;
            }
            return;
        case AE_IFREG:
            file(entry, name, parts);
            return;
        case AE_IFLNK:
            skip(name, SkipReason::Link);
            return;
        default:
            skip(name, SkipReason::Special);  // devices, FIFOs, sockets
        }
    }

    [[noreturn]] void tooLarge(const QString& name) {
        fail(Reason::TooLarge, name,
             QStringLiteral("member larger than %1 bytes").arg(options_.limits.maxMemberSize),
             options_.limits.maxMemberSize);
    }

    void file(archive_entry* entry, const QString& name, const PathParts& parts) {
        if (api_.entry_size_is_set(entry) &&
            api_.entry_size(entry) > options_.limits.maxMemberSize) {
            tooLarge(name);
        }
        const int dir = folder(name, parts, parts.size() - 1);
        if (dir < 0) {
            skip(name, SkipReason::InTheWay);
            return;
        }
        // Written beside its final name and renamed over it once complete:
        // the rename replaces a symlink of that name instead of following it.
        const QByteArray temp = partName(counter_++);
        Fd fd(::openat(dir, temp.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) fail(Reason::WriteFailed, name, sysError());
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
            const la_ssize_t n = api_.read_data(a_, buffer_.data(), buffer_.size());
            if (n < 0) fail(Reason::Damaged, name, damage(a_, gz_));
            if (n == 0) break;
            // The content as it streams, not the size the headers declare:
            // a ZIP's directory and local header may both understate it.
            written += n;
            total_ += n;
            if (written > options_.limits.maxMemberSize) tooLarge(name);
            if (total_ > options_.limits.maxTotalSize) {
                fail(Reason::TotalTooLarge, QString(),
                     QStringLiteral("archive larger than %1 bytes when extracted")
                         .arg(options_.limits.maxTotalSize),
                     options_.limits.maxTotalSize);
            }
            const char* p = buffer_.data();
            la_ssize_t left = n;
            while (left > 0) {
                const ssize_t w = ::write(fd.get(), p, static_cast<size_t>(left));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    fail(Reason::WriteFailed, name, sysError());
                }
                p += w;
                left -= w;
            }
        }
        // Read and write permissions only: never setuid/setgid/sticky, no
        // write access for others, and no execute bit, so nothing from an
        // archive (or a controller) becomes a program on the desktop. The
        // owner can always read and write.
        const mode_t mode = (api_.entry_perm(entry) & 0644) | 0600;
        ::fchmod(fd.get(), mode);
        if (::close(fd.release()) != 0) fail(Reason::WriteFailed, name, sysError());
        if (::renameat(dir, temp.constData(), dir, parts.back().constData()) != 0) {
            if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR) {
                skip(name, SkipReason::InTheWay);  // a folder of that name is there
                return;
            }
            fail(Reason::WriteFailed, name, sysError());
        }
        cleanup.armed = false;
        ++result_.files;
    }

    const ArchiveApi& api_ = archiveApi();
    archive* a_;
    GzipStream* gz_;
    const ExtractOptions& options_;
    FolderTree out_;
    qsizetype targetLength_;
    ExtractResult result_;
    std::vector<char> buffer_ = std::vector<char>(1 << 20);
    qint64 total_ = 0;
    long long entries_ = 0;
    quint64 counter_ = 0;
    bool first_ = true;
};

// A ZIP archive without members is nothing but its end record, which
// libarchive does not recognise; it is still a ZIP archive, with nothing in it.
bool isEmptyZip(int fd, const struct stat& st) {
    if (st.st_size < 22 || st.st_size > 22 + 0xFFFF) return false;
    unsigned char d[22];
    if (::pread(fd, d, sizeof d, 0) != static_cast<ssize_t>(sizeof d)) return false;
    if (std::memcmp(d, "PK\x05\x06", 4) != 0) return false;
    const auto u16 = [&](int at) { return d[at] | (d[at + 1] << 8); };
    const int commentLength = u16(20);
    return u16(8) == 0 && u16(10) == 0 && st.st_size == 22 + commentLength;
}

// `gz`: the source is a gzip stream, read through it; otherwise `open`
// opens the reader on the source itself.
template <class Open>
ExtractResult extractWith(const QString& target, const ExtractOptions& options,
                          std::unique_ptr<GzipStream> gz, Open open) {
    try {
        Reader a = newReader(options.acceptZip && !gz, options.acceptTar, gz != nullptr);
        const int rc = gz ? openGzip(a.get(), *gz) : open(a.get());
        if (rc != ARCHIVE_OK) fail(Reason::Damaged, QString(), damage(a.get(), gz.get()));
        Extractor extractor(a.get(), gz.get(), target, options);
        return extractor.run();
    } catch (const std::bad_alloc&) {
        fail(Reason::OutOfMemory, QString(), QStringLiteral("not enough memory to extract the archive"));
    }
}

// The first bytes of a file start a gzip stream.
bool fileIsGzip(int fd) {
    char head[2];
    return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
           looksLikeGzip(head, sizeof head);
}

constexpr std::size_t kBlock = 1 << 16;

}  // namespace

bool isUtf8(const QByteArray& name) { return QByteArrayView(name).isValidUtf8(); }

void ExtractResult::skip(const QString& name, SkipReason why) {
    ++skipped;
    if (skippedNames.size() < kMaxSkippedNames) {
        skippedNames << name;
        skippedReasons << why;
    }
}

std::optional<ArchiveFormat> detectArchive(const QString& path) {
    const ArchiveApi& api = archiveApi();
    struct stat st {};
    Fd fd;
    try {
        fd = openArchiveFile(path, &st);
    } catch (const TransferError&) {
        return std::nullopt;
    }
    if (isEmptyZip(fd.get(), st)) return ArchiveFormat::Zip;
    const bool gzip = fileIsGzip(fd.get());
    for (const ArchiveFormat format : {ArchiveFormat::Zip, ArchiveFormat::Tar}) {
        const bool zip = format == ArchiveFormat::Zip;
        if (zip && gzip) continue;  // a gzip stream is no ZIP archive
        try {
            if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::nullopt;
            Reader a = newReader(zip, !zip, gzip);
            std::optional<GzipStream> gz;
            if (gzip) gz.emplace(fd.get());
            if ((gz ? openGzip(a.get(), *gz) : api.open_fd(a.get(), fd.get(), kBlock)) ==
                ARCHIVE_OK) {
                archive_entry* entry = nullptr;
                const int rc = api.next_header(a.get(), &entry);
                if ((rc == ARCHIVE_OK || rc == ARCHIVE_WARN || rc == ARCHIVE_EOF) &&
                    formatMatches(a.get(), zip, !zip)) {
                    return format;
                }
            }
            // A gzip stream cut short or corrupted before the first header
            // is a damaged archive, not something else.
            if (gz && gz->failed()) fail(Reason::Damaged, path, gz->error());
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

ExtractResult extractArchive(const QByteArray& data, const QString& target,
                             const ExtractOptions& options) {
    std::unique_ptr<GzipStream> gz;
    if (options.acceptTar && looksLikeGzip(data.constData(), static_cast<std::size_t>(data.size()))) {
        gz = std::make_unique<GzipStream>(data.constData(), static_cast<std::size_t>(data.size()));
    }
    return extractWith(target, options, std::move(gz), [&](archive* a) {
        return archiveApi().open_memory(a, data.constData(), static_cast<size_t>(data.size()));
    });
}

ExtractResult extractArchiveFile(const QString& path, const QString& target,
                                 const ExtractOptions& options) {
    struct stat st {};
    const Fd fd = openArchiveFile(path, &st);
    if (options.acceptZip && isEmptyZip(fd.get(), st)) return {};
    std::unique_ptr<GzipStream> gz;
    if (options.acceptTar && fileIsGzip(fd.get())) gz = std::make_unique<GzipStream>(fd.get());
    return extractWith(target, options, std::move(gz), [&](archive* a) {
        return archiveApi().open_fd(a, fd.get(), kBlock);
    });
}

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
