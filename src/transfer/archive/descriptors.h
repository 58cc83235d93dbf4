#pragma once
// Reaching what lies below a folder without ever following a symlink: each
// name is opened relative to its parent's descriptor with O_NOFOLLOW, so a
// link planted anywhere below the folder (by an archive, a checkout, a synced
// folder) can neither redirect a write nor hand over another file's content.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <utility>
#include <vector>

namespace gantrel {

// A descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        reset(o.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

using PathParts = std::vector<QByteArray>;

// A folder the operator chose (or one of ours), opened once. The folder
// itself is opened as named, symlinks on the way included: that is the
// operator's choice. Everything below it is reached one name at a time
// without following a symlink.
class FolderTree {
public:
    // Check valid() afterwards; errno tells why it is not.
    explicit FolderTree(const QString& path);

    bool valid() const { return root_.valid(); }
    const QString& path() const { return path_; }
    int root() const { return root_.get(); }

    // The folder at parts[0..count) below the root; -1 with errno set when a
    // part is missing, is not a folder or is a symlink (ELOOP/ENOTDIR). With
    // `create`, missing folders are made and counted in `*created`, at most
    // `maxCreate` of them in all (EDQUOT past that). The descriptor stays
    // owned by the tree and is valid until the next call.
    int folder(const PathParts& parts, std::size_t count);
    int createFolder(const PathParts& parts, std::size_t count, long long& created,
                     long long maxCreate);

private:
    struct Create {
        long long* created;
        long long max;
    };
    int reach(const PathParts& parts, std::size_t count, Create* create);
    static int openStep(int at, const QByteArray& name, Create* create);

    QString path_;
    Fd root_;
    // The folders last reached, outermost first. Only the innermost few keep
    // their descriptor open: a walk moves between neighbours, and a deep
    // tree must not use up the process's descriptors.
    std::vector<std::pair<QByteArray, Fd>> chain_;
};

// The parts of a relative '/'-joined name in the file system's encoding;
// empty when the name is empty, absolute or holds ".", ".." or empty parts.
PathParts splitRelative(const QString& relative);

}  // namespace gantrel
