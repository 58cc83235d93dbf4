#pragma once
// Reading and extracting program archives (ZIP, and TAR plain or compressed
// with gzip, bzip2 or xz) through libarchive. Extraction creates only regular
// files and folders below the target folder: whatever a member's name, type
// or metadata, nothing lands outside it or is written through a symlink.

#include <QByteArray>
#include <QString>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "transfer/archive/transfererror.h"
#include "transfer/archive/transferlimits.h"

namespace gantrel {

enum class ArchiveFormat { Zip, Tar };

// The format of the archive file, decided from its content; nullopt when it
// is neither a ZIP archive nor a TAR archive (plain, gzip, bzip2 or xz), or
// not a regular file (a FIFO is never waited on). An archive without members
// is still of its format. Throws TransferError when libarchive cannot be
// loaded: without it no file can be told to be an archive or not; and
// TransferError(Damaged) for a gzip stream that is cut short or corrupted
// before its first member could be read.
std::optional<ArchiveFormat> detectArchive(const QString& path);

struct ExtractLimits {
    qint64 maxMemberSize = kMaxUploadFileSize;  // one member's content
    qint64 maxTotalSize = kMaxExtractedSize;    // all members' content together
    // Members read plus folders created for them; each costs an inode or a
    // pass, whatever its size.
    qint64 maxEntries = kMaxArchiveEntries;
};

struct ExtractOptions {
    // Which formats are read; a source of another format is a failure.
    bool acceptZip = true;
    bool acceptTar = true;
    // When set, a member named exactly `stripFolder` is skipped and a leading
    // `stripFolder` + "/" is removed from every other name.
    QString stripFolder;
    // Members below a folder named .git, .hg or .svn are skipped: a hook
    // placed there would run on the desktop at the next checkout.
    bool skipVersionControl = false;
    ExtractLimits limits;
};

// Why a member was left out.
enum class SkipReason {
    UnsafeName,      // empty, absolute, climbing or otherwise unusable name
    Link,            // a symbolic or hard link
    Special,         // a device, FIFO or socket
    InTheWay,        // a file, folder or link of the target stands where it would go
    VersionControl,  // below .git, .hg or .svn
    NotUtf8,         // a name that is not UTF-8: no name on the device, and
                     // two such names would read as one
};

// True when `name` is valid UTF-8.
bool isUtf8(const QByteArray& name);

struct ExtractResult {
    int files = 0;    // regular files written
    int folders = 0;  // folders created or already there
    int skipped = 0;  // members refused: bad names, links, devices, FIFOs ...
    // The names of the first skipped members, as the archive gives them
    // (untrusted text), and why each was left out.
    QStringList skippedNames;
    QList<SkipReason> skippedReasons;
    static constexpr int kMaxSkippedNames = 100;
    void skip(const QString& name, SkipReason why);
};

// Extracts the archive in `data` (or in the regular file `path`) into
// `target`, which must exist, in archive order. Existing files of the same
// name are replaced (never written through: a symlink of that name is
// replaced, not followed); other files are left alone. Members with an
// empty, absolute or climbing name, links, devices and FIFOs are skipped.
// Mode bits are kept only as plain permissions; owners, setuid/setgid/sticky
// bits and extended attributes are not restored. A gzip-compressed TAR is
// read to the end of its gzip stream, whose every CRC and length is checked
// and after which nothing may follow. Throws TransferError on an
// archive that cannot be read to its end (also one libarchive could read on
// from after a damaged header or a malformed pax record), a damaged gzip
// stream, a write failure, a cap hit or a member whose
// full path would exceed PATH_MAX, and when libarchive cannot be loaded;
// members extracted before that stay.
ExtractResult extractArchive(const QByteArray& data, const QString& target,
                             const ExtractOptions& options = {});
ExtractResult extractArchiveFile(const QString& path, const QString& target,
                                 const ExtractOptions& options = {});

// An archive unpacked into a new folder beside `target` (inside `target`
// when its parent cannot take one or lies on another file system) and moved
// into place only once it has been read cleanly to its end: a damaged
// archive, a cap hit or a full disk leaves `target` as it was. Moving
// replaces files (and symlinks) of the same name, never writes through
// them; a member whose place holds a folder, or whose folder is a file or a
// symlink in `target`, is left out (InTheWay). The new folder is removed
// with whatever is left in it when the object goes.
class StagedExtraction {
public:
    // `target` must exist. Throws TransferError as extractArchive does, and
    // WriteFailed when no new folder can be made; the new folder is then gone.
    StagedExtraction(const QByteArray& data, const QString& target,
                     const ExtractOptions& options = {});
    ~StagedExtraction();
    StagedExtraction(const StagedExtraction&) = delete;
    StagedExtraction& operator=(const StagedExtraction&) = delete;

    // The unpacked members' regular files that would replace a regular file
    // of `target` whose content differs (relative '/'-joined names, in walk
    // order).
    QStringList differingFiles() const;

    // Moves the members into `target`. Throws TransferError(WriteFailed)
    // when a move fails; members moved before stay.
    ExtractResult commit();

    const QString& stagingPath() const { return staging_; }

private:
    QString target_;
    QString staging_;
    std::unique_ptr<QTemporaryDir> dir_;
    ExtractResult result_;
};

// The root and the configuration file of an archive extracted into `dir`,
// decided by its top-level entries: one folder -> that folder; a folder and a
// file whose name contains ".rsc" -> the folder and that file; anything else
// -> `dir` itself without a configuration file.
struct ArchiveRoot {
    QString root;
    std::optional<QString> configFile;
};
ArchiveRoot check_replacedir(const QString& dir);

}  // namespace gantrel
