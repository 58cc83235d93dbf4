/*
 * Reaches folders below a root descriptor one name at a time with openat and O_NOFOLLOW,
 * optionally making missing ones with mkdirat under a count cap. FolderTree remembers the chain of
 * folders last reached, so a call for a neighbouring path reuses the shared prefix instead of
 * starting again from the root. Only the deepest descriptors stay open; closed ones are reopened
 * from the nearest open ancestor. splitRelative turns a '/'-joined name into the parts that reach
 * walks.
 */
#include "transfer/archive/descriptors.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gantrel {

namespace {

// Descriptors kept open along the current path; deeper ones are opened again
// from the nearest kept one when the walk comes back to them.
constexpr std::size_t kKeepOpen = 32;

}  // namespace

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

FolderTree::FolderTree(const QString& path) : path_(path) {
    root_.reset(::open(QFile::encodeName(path).constData(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
}

// Only a missing name with create set leads to mkdirat. The cap is checked first: with max 3 and 3
// already made, the call fails with EDQUOT. EEXIST is accepted because something may appear in
// between, and the reopen still refuses a symlink or non-folder.
int FolderTree::openStep(int at, const QByteArray& name, Create* create) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::openat(at, name.constData(), flags);
    if (fd >= 0 || errno != ENOENT || !create) return fd;
    if (*create->created >= create->max) {
        errno = EDQUOT;
        return -1;
    }
    if (::mkdirat(at, name.constData(), 0777) == 0) {
        ++*create->created;
    } else if (errno != EEXIST) {
        return -1;
    }
    return ::openat(at, name.constData(), flags);
}

int FolderTree::folder(const PathParts& parts, std::size_t count) {
    return reach(parts, count, nullptr);
}

int FolderTree::createFolder(const PathParts& parts, std::size_t count, long long& created,
                             long long maxCreate) {
    Create create{&created, maxCreate};
    return reach(parts, count, &create);
}

int FolderTree::reach(const PathParts& parts, std::size_t count, Create* create) {
    if (!root_.valid()) {
        errno = EBADF;
        return -1;
    }
    std::size_t common = 0;
    // Example: the chain is a/b/c and the request is a/b/d with count 3. Common is 2, so the chain
    // drops c and only d is opened, from b's descriptor.
    while (common < chain_.size() && common < count && chain_[common].first == parts[common]) {
        ++common;
    }
    chain_.resize(common);
    // Re-open the kept prefix's closed descriptors from the deepest open one.
    std::size_t open = common;
    while (open > 0 && !chain_[open - 1].second.valid()) --open;
    for (std::size_t i = open; i < common; ++i) {
        const int at = i == 0 ? root_.get() : chain_[i - 1].second.get();
        const int fd = openStep(at, chain_[i].first, nullptr);
        if (fd < 0) {
            // resize destroys Fds, whose close may change errno; saving errno keeps the cause of
            // the failed open for the caller.
            const int saved = errno;
            chain_.resize(i);
            errno = saved;
            return -1;
        }
        chain_[i].second.reset(fd);
        // Keeps the deepest 33 open: opening index 40 closes index 7.
        if (i > kKeepOpen) chain_[i - kKeepOpen - 1].second.reset();
    }
    for (std::size_t i = common; i < count; ++i) {
        const int at = i == 0 ? root_.get() : chain_[i - 1].second.get();
        const int fd = openStep(at, parts[i], create);
        if (fd < 0) return -1;
        chain_.emplace_back(parts[i], Fd(fd));
        if (i > kKeepOpen) chain_[i - kKeepOpen - 1].second.reset();
    }
    return count == 0 ? root_.get() : chain_[count - 1].second.get();
}

PathParts splitRelative(const QString& relative) {
    // Leading, doubled or trailing slashes, "." and ".." all yield an empty result, which a caller
    // can tell apart from a valid name.
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/'))) return {};
    PathParts parts;
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return {};
        parts.push_back(QFile::encodeName(part));
    }
    return parts;
}

}  // namespace gantrel
