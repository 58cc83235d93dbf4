#include "transfer/safewalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace gantrel {

namespace {

struct Entries {
    QStringList files;
    QStringList folders;
};

// One folder's regular files and real subfolders, sorted by name. Symlinks
// and junctions are dropped before anything looks through them.
Entries listFolder(const QString& path) {
    Entries out;
#ifndef Q_OS_WIN
    // The entry types come with the listing itself: a folder of many
    // thousand entries is read without one stat call each, which is most of
    // the cost of reaching the bound in a large tree.
    if (DIR* dir = ::opendir(QFile::encodeName(path).constData())) {
        while (const dirent* e = ::readdir(dir)) {
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            unsigned char type = e->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
            }
            // Symlinks (DT_LNK), FIFOs, devices and sockets are neither
            // listed nor entered.
            if (type == DT_REG)
                out.files << QFile::decodeName(name);
            else if (type == DT_DIR)
                out.folders << QFile::decodeName(name);
        }
        ::closedir(dir);
    }
#else
    const QDir dir(path);
    const QFileInfoList infos = dir.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& info : infos) {
        if (info.isSymbolicLink() || info.isJunction() || info.isShortcut()) continue;
        if (info.isDir()) {
            out.folders << info.fileName();
        } else if (info.isFile()) {
            out.files << info.fileName();
        }
    }
#endif
    const auto byCodePoint = [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    };
    std::sort(out.files.begin(), out.files.end(), byCodePoint);
    std::sort(out.folders.begin(), out.folders.end(), byCodePoint);
    return out;
}

QString join(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

WalkResult create_filelist(const QString& folder, const WalkLimits& limits) {
    WalkResult result;
    const QFileInfo top(folder);
    if (top.isSymbolicLink() || top.isJunction() || !top.isDir()) return result;

    // Explicit stack instead of recursion: a deep tree cannot exhaust the
    // call stack. Subfolders are pushed in reverse so the first is walked first.
    std::vector<QString> stack{cleanFolder(top.absoluteFilePath())};
    std::size_t folders = 0;
    while (!stack.empty()) {
        if (folders >= limits.maxFolders) {
            result.folderLimitHit = true;
            break;
        }
        ++folders;
        const QString current = std::move(stack.back());
        stack.pop_back();
        const Entries entries = listFolder(current);
        for (const QString& name : entries.files) {
            if (static_cast<std::size_t>(result.files.size()) >= limits.maxFiles) {
                result.truncated = true;
                return result;
            }
            result.files << join(current, name);
        }
        for (auto it = entries.folders.crbegin(); it != entries.folders.crend(); ++it) {
            stack.push_back(join(current, *it));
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
