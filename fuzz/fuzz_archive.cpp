// Archives come from the device (the "Files" download) and from wherever the
// operator found them (archive uploads): whatever the bytes, extraction into
// a fresh folder leaves nothing outside it (nor the download's unpacking
// folder beside it), creates nothing inside it but regular files and folders
// without execute bits, and holds to its caps, whether it succeeds or
// throws TransferError.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "transfer/archive/archive.h"

namespace {

using gantrel::ExtractOptions;

// Small caps keep every run short; the checks are the same at any size.
constexpr qint64 kMember = 64 << 10;
constexpr qint64 kTotal = 256 << 10;
constexpr qint64 kEntries = 300;
const char kCanary[] = "outside, untouched\n";

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "fuzz_archive: %s\n", what.c_str());
    std::abort();
}

// sandbox/{outside/canary, input, t/}: the target t is made afresh per run.
struct Sandbox {
    std::string base;
    Sandbox() {
        // Every run creates and removes folders: in memory where the system
        // offers it, as a disk's journal makes that the cost of a run.
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = tmp && *tmp ? tmp : "/tmp";
        if (!(tmp && *tmp) && ::access("/dev/shm", W_OK | X_OK) == 0) dir = "/dev/shm";
        std::string pattern = dir + "/fuzz_archive.XXXXXX";
        if (!::mkdtemp(pattern.data())) die("no sandbox");
        base = pattern;
        if (::mkdir((base + "/outside").c_str(), 0700) != 0) die("no outside folder");
        write(base + "/outside/canary", kCanary, sizeof kCanary - 1);
    }
    ~Sandbox() {
        ::nftw(base.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    }
    static int removeOne(const char* path, const struct stat*, int, FTW*) {
        return ::remove(path);
    }
    static void write(const std::string& path, const void* data, std::size_t size) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || (size && ::write(fd, data, size) != static_cast<ssize_t>(size))) die(path);
        ::close(fd);
    }
    std::string target() const { return base + "/t"; }
    std::string input() const { return base + "/input"; }
};

std::set<std::string> entriesOf(const std::string& dir) {
    std::set<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) die("cannot list " + dir);
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.insert(e->d_name);
    }
    ::closedir(d);
    return out;
}

struct Tally {
    long long inodes = 0;
    long long bytes = 0;
};
Tally* tally = nullptr;

int visit(const char* path, const struct stat* st, int type, FTW*) {
    if (type == FTW_NS || type == FTW_DNR) die(std::string("unreadable below the target: ") + path);
    if (S_ISREG(st->st_mode)) {
        if (st->st_size > kMember) die(std::string("member over its cap: ") + path);
        if (st->st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWOTH | S_IXUSR | S_IXGRP | S_IXOTH)) {
            die(std::string("mode kept: ") + path);
        }
        tally->bytes += st->st_size;
    } else if (!S_ISDIR(st->st_mode)) {
        die(std::string("neither a file nor a folder: ") + path);
    }
    ++tally->inodes;
    return 0;
}

void check(const Sandbox& box) {
    if (entriesOf(box.base) != std::set<std::string>{"input", "outside", "t"}) {
        die("something was created beside the target");
    }
    if (entriesOf(box.base + "/outside") != std::set<std::string>{"canary"}) {
        die("something was created outside the target");
    }
    QFile canary(QString::fromStdString(box.base + "/outside/canary"));
    if (!canary.open(QIODevice::ReadOnly) || canary.readAll() != QByteArray(kCanary)) {
        die("the file outside was changed");
    }
    Tally t;
    tally = &t;
    // Every path must be walkable by name: nothing beyond PATH_MAX.
    if (::nftw(box.target().c_str(), visit, 16, FTW_PHYS) != 0) die("target not walkable");
    tally = nullptr;
    if (t.bytes > kTotal) die("total over its cap");
    if (t.inodes - 1 > kEntries) die("entries over their cap");  // the target itself counted
}

void reset(const Sandbox& box) {
    if (::nftw(box.target().c_str(), Sandbox::removeOne, 16, FTW_DEPTH | FTW_PHYS) != 0 && errno != ENOENT) {
        die("cannot clear the target");
    }
    if (::mkdir(box.target().c_str(), 0700) != 0) die("cannot make the target");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Sandbox box;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                     static_cast<qsizetype>(size));
    Sandbox::write(box.input(), data, size);
    const QString input = QString::fromStdString(box.input());
    const QString target = QString::fromStdString(box.target());
    try {
        (void)gantrel::detectArchive(input);
    } catch (const gantrel::TransferError&) {
        // A damaged gzip stream: refused, which is all that is asked.
    }

    ExtractOptions options;
    options.limits.maxMemberSize = kMember;
    options.limits.maxTotalSize = kTotal;
    options.limits.maxEntries = kEntries;
    // ZIP and TAR from a file (the upload's ways: seeking, and a gzip
    // stream read from the file and checked whole), then TAR from memory
    // through a folder beside the target (the download's way).
    for (int round = 0; round < 3; ++round) {
        const bool zip = round == 0;
        const bool staged = round == 2;
        reset(box);
        options.acceptZip = zip;
        options.acceptTar = !zip;
        options.stripFolder = staged ? QStringLiteral("sorbel") : QString();
        options.skipVersionControl = staged;
        try {
            if (!staged) {
                gantrel::extractArchiveFile(input, target, options);
            } else {
                gantrel::StagedExtraction extraction(bytes, target, options);
                (void)extraction.differingFiles();
                extraction.commit();
            }
        } catch (const gantrel::TransferError&) {
        }
        check(box);
    }
    return 0;
}
