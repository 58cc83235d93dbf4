#include "transfer/core/safewalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace gantrel {

namespace {

struct Entries {
    std::vector<QByteArray> files;
    std::vector<QByteArray> folders;
    std::vector<std::pair<QByteArray, SkipReason>> others;
};

// One folder's regular files and real subfolders in listing order. Symlinks
// are dropped before anything looks through them. False when the folder
// cannot be listed to its end.
bool listFolder(int folderFd, Entries& out) {
    // fdopendir takes the descriptor it is given; the tree keeps its own.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            ok = errno == 0;
            break;
        }
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        // The entry types come with the listing itself: a folder of many
        // thousand entries is read without one stat call each, which is most
        // of the cost of reaching the bound in a large tree.
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(st.st_mode)   ? DT_REG
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISLNK(st.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
        }
        // Symlinks (DT_LNK), FIFOs, devices and sockets are neither listed
        // nor entered, only named.
        // A name that is not UTF-8 has no name on the device, and decoded
        // it could equal another's: named as left out, never listed.
        if ((type == DT_REG || type == DT_DIR) && !isUtf8(QByteArray(name)))
            out.others.emplace_back(name, SkipReason::NotUtf8);
        else if (type == DT_REG)
            out.files.emplace_back(name);
        else if (type == DT_DIR)
            out.folders.emplace_back(name);
        else
            out.others.emplace_back(name, type == DT_LNK ? SkipReason::Link : SkipReason::Special);
    }
    ::closedir(dir);
    return ok;
}

QString join(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString joinParts(const QString& folder, const PathParts& parts) {
    QString out = folder;
    for (const QByteArray& part : parts) out = join(out, QFile::decodeName(part));
    return out;
}

}  // namespace

WalkResult create_filelist(const QString& folder, const WalkOptions& options) {
    FolderTree tree(cleanFolder(QFileInfo(folder).absoluteFilePath()));
    return create_filelist(tree, options);
}

WalkResult create_filelist(FolderTree& tree, const WalkOptions& options) {
    WalkResult result;
    if (!tree.valid()) {
        result.unreadable = tree.path();
        return result;
    }
    // Explicit stack instead of recursion: a deep tree cannot exhaust the
    // call stack. Subfolders are pushed in reverse so the first listed is
    // walked first.
    std::vector<PathParts> stack{PathParts{}};
    std::size_t folders = 0;
    while (!stack.empty()) {
        if (folders >= options.maxFolders) {
            result.folderLimitHit = true;
            break;
        }
        ++folders;
        const PathParts current = std::move(stack.back());
        stack.pop_back();
        Entries entries;
        const int fd = tree.folder(current, current.size());
        if (fd < 0 || !listFolder(fd, entries)) {
            if (result.unreadable.isEmpty()) result.unreadable = joinParts(tree.path(), current);
            continue;
        }
        if (options.sortFiles) std::sort(entries.files.begin(), entries.files.end());
        const QString here = joinParts(tree.path(), current);
        for (const auto& [name, why] : entries.others) {
            ++result.leftOutCount;
            if (result.leftOut.size() >= WalkResult::kMaxLeftOutNames) continue;
            PathParts below = current;
            below.push_back(name);
            QStringList parts;
            for (const QByteArray& p : below) parts << QFile::decodeName(p);
            result.leftOut << parts.join(QLatin1Char('/'));
            result.leftOutReasons << why;
        }
        for (const QByteArray& name : entries.files) {
            if (static_cast<std::size_t>(result.files.size()) >= options.maxFiles) {
                result.truncated = true;
                return result;
            }
            result.files << join(here, QFile::decodeName(name));
        }
        for (auto it = entries.folders.rbegin(); it != entries.folders.rend(); ++it) {
            PathParts next = current;
            next.push_back(std::move(*it));
            stack.push_back(std::move(next));
        }
    }
    return result;
}

QString cleanFolder(const QString& folder) {
    QString cleaned = QDir::cleanPath(folder);
    // cleanPath keeps a root as it is ("/", "C:/"); anything longer loses
    // its trailing separator.
    if (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')) &&
        !QDir(cleaned).isRoot()) {
        cleaned.chop(1);
    }
    return cleaned;
}

bool isSafeDeviceName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return false;
    if (name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

std::optional<QString> deviceName(const QString& folder, const QString& file) {
    if (folder.isEmpty() || file.isEmpty()) return std::nullopt;
    const QString base = cleanFolder(folder);
    const QString path = QDir::cleanPath(file);
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (base == QLatin1String(".")) {
        // A relative file below the working folder.
        if (QDir::isAbsolutePath(path) || !isSafeDeviceName(path)) return std::nullopt;
        return path;
    }
    if (!path.startsWith(prefix)) return std::nullopt;
    const QString rel = path.mid(prefix.size());
    if (!isSafeDeviceName(rel)) return std::nullopt;
    return rel;
}

std::optional<QString> prefixedDeviceName(const QString& folder, const QString& file) {
    const std::optional<QString> rel = deviceName(folder, file);
    if (!rel) return std::nullopt;
    const QString last = QFileInfo(cleanFolder(folder)).fileName();
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..")) return rel;
    const QString name = last + QLatin1Char('/') + *rel;
    if (!isSafeDeviceName(name)) return std::nullopt;
    return name;
}

}  // namespace gantrel
