/*
 * Builds an upload plan in which every file is checked and named before anything is sent, and
 * later reopens each file just before it is sent to confirm it is still the same file, unchanged.
 * planUpload opens each file once, through the plan's FolderTree when there is one and by its own
 * path otherwise, and keeps its FileId and FileState. gzipForUpload reopens the file the same way,
 * compares both, and compresses the descriptor it has just checked. sendPlan gives the device send
 * loop a callback that does this by item index. That callback holds the plan by reference, so the
 * plan must outlive the call.
 */
#include "transfer/core/uploadplan.h"

#include <QDir>
#include <QFileInfo>

#include "transfer/core/safewalk.h"

namespace gantrel {

namespace {

using Reason = TransferError::Reason;

// The part of `path` after `folder` and its separator; empty when the path
// does not lie below the folder.
QString belowFolder(const QString& folder, const QString& path) {
    const QString base = cleanFolder(folder);
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    const QString cleaned = QDir::cleanPath(path);
    // The prefix carries the separator, so folder /a does not claim /ab/x. A path equal to the
    // folder yields nothing: folder "/" with path "/" gives prefix "/" of equal size.
    if (!cleaned.startsWith(prefix) || cleaned.size() == prefix.size()) return {};
    return cleaned.mid(prefix.size());
}

OpenedFile openItem(UploadPlan& plan, const UploadItem& item) {
    // With a tree, the file is reached through the folder kept open since the listing, by its
    // parts below it, rather than by its full path again.
    if (plan.tree) return openFileBelow(*plan.tree, item.parts, item.shown, plan.maxSize);
    return openChosenFile(item.path, plan.maxSize);
}

}  // namespace

UploadPlan planUpload(std::shared_ptr<FolderTree> tree, const QStringList& files,
                      const DeviceNamer& namer, const std::optional<QString>& skip,
                      qint64 maxSize) {
    UploadPlan plan;
    plan.tree = std::move(tree);
    plan.maxSize = maxSize;
    plan.items.reserve(static_cast<std::size_t>(files.size()));
    for (const QString& path : files) {
        // The skipped path is matched as an exact string, with no cleaning of either side.
        if (skip && path == *skip) continue;
        UploadItem item{path, path, {}, {}, {}, {}};
        if (plan.tree) {
            const std::optional<QString> relative = deviceName(plan.tree->path(), path);
            item.parts = relative ? splitRelative(*relative) : PathParts{};
            // Empty parts mean no usable relative name. If the path still lies below the folder,
            // the name itself is at fault: /data/a\b gives "a\b" and UnsafeName. Otherwise, for
            // example /other/x, the file is Outside.
            if (item.parts.empty()) {
                const QString below = belowFolder(plan.tree->path(), path);
                if (!below.isEmpty()) {
                    throw TransferError(Reason::UnsafeName, below.toStdString(),
                                        "no name on the device can be formed for it");
                }
                throw TransferError(Reason::Outside, path.toStdString(),
                                    "not inside the folder " + plan.tree->path().toStdString());
            }
            // From here on, refusals name the file by its path below the folder rather than its
            // full path.
            item.shown = *relative;
        }
        // The device name comes from the namer, not from the relative path, because a namer may
        // add the folder's own name in front.
        const std::optional<QString> name = namer(path);
        if (!name) {
            throw TransferError(Reason::UnsafeName, item.shown.toStdString(),
                                "no name on the device can be formed for it");
        }
        item.name = *name;
        // This open runs the same checks as the open at send time, so a file that is not regular
        // or is too large is refused now, before any remote call. Its identity and state are kept
        // for the comparison later.
        const OpenedFile opened = openItem(plan, item);
        item.id = opened.id;
        item.state = opened.state;
        plan.items.push_back(std::move(item));
    }
    return plan;
}

std::string gzipForUpload(UploadPlan& plan, const UploadItem& item,
                          const std::atomic<bool>* cancel) {
    OpenedFile file = openItem(plan, item);
    // A different device/inode pair is reported first, as a replacement. Only a file that is the
    // same object is then compared for changes.
    if (!(file.id == item.id)) {
        throw TransferError(Reason::Unreadable, item.shown.toStdString(),
                            "replaced by another file since it was checked");
    }
    if (!(file.state == item.state)) {
        throw TransferError(Reason::Changed, item.shown.toStdString(),
                            "changed since it was checked");
    }
    // The descriptor just compared is the one that is read, so nothing can be swapped in between
    // the check and the read.
    return gzipOpened(file, item.shown, cancel);
}

device::SendOutcome sendPlan(DeviceService& service, UploadPlan& plan,
                             const std::function<void(const device::SendProgress&)>& progress,
                             const std::atomic<bool>* cancel) {
    std::vector<device::FileToSend> files;
    files.reserve(plan.items.size());
    for (const UploadItem& item : plan.items)
        files.push_back({item.name.toStdString(), static_cast<std::uint64_t>(item.state.size)});
    return device::sendFiles(
        service, files, [&plan, cancel](std::size_t i) { return gzipForUpload(plan, plan.items[i], cancel); },
        progress, cancel);
}

QStringList deviceNames(const UploadPlan& plan) {
    QStringList names;
    names.reserve(static_cast<qsizetype>(plan.items.size()));
    for (const UploadItem& item : plan.items) names << item.name;
    return names;
}

// For example, "/home/u/main.py" gives "main.py". A base name that isSafeDeviceName refuses, such
// as an empty one, yields no name.
std::optional<QString> baseDeviceName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (!isSafeDeviceName(name)) return std::nullopt;
    return name;
}

}  // namespace gantrel
