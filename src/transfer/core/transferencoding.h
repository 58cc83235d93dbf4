#pragma once
// A file as it travels to the device: its whole content in one gzip stream,
// sent as a byte-string value beside its name on the device. Files are
// opened without blocking (a FIFO would wait for a writer), and what was
// opened is checked, not the name: regular, within the per-file limit.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <string>
#include <sys/types.h>

#include "transfer/archive/descriptors.h"
#include "transfer/archive/transfererror.h"
#include "transfer/archive/transferlimits.h"

namespace gantrel {

// Which file an open found: a later open that finds another one (the name
// now leads to a replacement, a symlink's target ...) is refused.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

// What a file looked like when it was opened: a read that ends with the
// file looking otherwise saw a mix of versions, or only part of one.
struct FileState {
    qint64 size = 0;
    qint64 ctimeSec = 0;
    qint64 ctimeNsec = 0;
    bool operator==(const FileState&) const = default;
};

struct OpenedFile {
    Fd fd;
    qint64 size = 0;
    FileId id;
    FileState state;
};

// A file the operator chose by its own path (symlinks on the way followed:
// the choice was the operator's). Throws TransferError naming `path`:
// Unreadable, NotRegular or TooLarge (limit = maxSize).
OpenedFile openChosenFile(const QString& path, qint64 maxSize = kMaxUploadFileSize);

// The file `parts` below `tree`, never through a symlink at any step (a
// symlink is Unreadable); otherwise as openChosenFile. `shown` names it.
OpenedFile openFileBelow(FolderTree& tree, const PathParts& parts, const QString& shown,
                         qint64 maxSize = kMaxUploadFileSize);

// The whole content of an opened file. Throws TransferError (Unreadable,
// OutOfMemory) naming `shown`, and Changed when the file's size or change
// time after the read differs from what was seen when it was opened, or the
// read did not end at that size: what was read is then no version of it.
QByteArray readOpened(OpenedFile& file, const QString& shown);
// The same into a buffer that moves into a byte-string value without a copy.
std::string readOpenedBytes(OpenedFile& file, const QString& shown);

// As readOpened, compressed into one gzip stream, in a buffer that moves
// into a byte-string value without a copy: a large upload holds its content
// and its gzip stream only briefly together.
// `cancel`, when set, ends the reading with a TransferError.
std::string gzipOpened(OpenedFile& file, const QString& shown,
                       const std::atomic<bool>* cancel = nullptr);

// By path, for a chosen file: read whole, read and compress, or only check
// what the reading would refuse.
std::string readRegularFileBytes(const QString& path, qint64 maxSize = kMaxUploadFileSize);
QByteArray gzipFile(const QString& path, qint64 maxSize = kMaxUploadFileSize);
std::string gzipFileForUpload(const QString& path, qint64 maxSize = kMaxUploadFileSize);
void checkRegularFile(const QString& path, qint64 maxSize = kMaxUploadFileSize);

QByteArray gzipBytes(const QByteArray& data);

}  // namespace gantrel
