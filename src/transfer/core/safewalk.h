#pragma once
// Walking a chosen folder for upload, and the names its files get on the
// device. Only what the operator chose is sent: regular files below the
// folder, never what a symlink, FIFO or device node would lead to.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <limits>
#include <optional>

#include "transfer/archive/archive.h"
#include "transfer/archive/descriptors.h"
#include "transfer/archive/transferlimits.h"

namespace gantrel {

struct WalkOptions {
    std::size_t maxFiles = std::numeric_limits<std::size_t>::max();
    std::size_t maxFolders = kMaxArchiveEntries;
    // Each folder's files sorted by name in plain byte order (upper case
    // before lower case), as the developer panel lists them; otherwise in
    // the order the directory listing gives.
    bool sortFiles = false;
};

struct WalkResult {
    QStringList files;            // absolute paths, walk order
    bool truncated = false;       // stopped at maxFiles (more files existed)
    bool folderLimitHit = false;  // stopped after maxFolders folders
    // The first folder (absolute path) that could not be opened or listed;
    // its files are missing. Empty when every folder was read.
    QString unreadable;
    // Entries of the folders walked that are neither listed nor entered:
    // symlinks (Link), FIFOs, devices and sockets (Special), and files and
    // folders whose name is not UTF-8 (NotUtf8). The first
    // ones by their path below the folder, with the count of all.
    QStringList leftOut;
    QList<SkipReason> leftOutReasons;
    int leftOutCount = 0;
    static constexpr int kMaxLeftOutNames = 100;
};

// Walk order: a folder's own files first, then its subfolders one after the
// other in the order the directory listing gives, each depth first. Hidden
// entries are included. The folder itself is opened as named (a symlinked
// folder the operator chose is walked); below it, regular files only:
// symlinks are neither listed nor followed (not even those pointing at a
// regular file), and FIFOs, devices and sockets are never listed. Stops as
// soon as maxFiles+1 files are found.
WalkResult create_filelist(const QString& folder, const WalkOptions& options = {});
// The same through a tree already opened; paths are below tree.path().
WalkResult create_filelist(FolderTree& tree, const WalkOptions& options = {});

// The cleaned folder (QDir::cleanPath; "/" stays "/", a trailing separator is
// dropped).
QString cleanFolder(const QString& folder);

// The name on the device: `file` relative to the cleaned `folder`, joined
// with '/'. nullopt when empty, absolute, outside the folder or holding "."
// or ".." parts.
std::optional<QString> deviceName(const QString& folder, const QString& file);

// The name of a file of a chosen folder as the "Folder" upload sends it: the
// folder's own last component, '/', then the path relative to the folder
// (/home/u/prog and /home/u/prog/lib/io.py give prog/lib/io.py). A folder
// without a last component ("/") adds no prefix. nullopt as for deviceName.
std::optional<QString> prefixedDeviceName(const QString& folder, const QString& file);

// True when `name` is a relative name fit for the device: not empty, not
// absolute, no empty, "." or ".." parts, no backslash or drive letter.
bool isSafeDeviceName(const QString& name);

}  // namespace gantrel
