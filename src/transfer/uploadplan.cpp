/*
 * Turns the chosen files into an upload plan before anything is sent. Each path except `skip` gets
 * its device name from the caller's namer and is checked by checkRegularFile. The first file that
 * cannot be named or sent throws TransferError, and then no plan is returned.
 */
#include "transfer/uploadplan.h"

#include <QFileInfo>

#include "transfer/safewalk.h"

namespace gantrel {

std::vector<UploadItem> planUpload(const QStringList& files, const DeviceNamer& namer,
                                   const std::optional<QString>& skip, qint64 maxSize) {
    std::vector<UploadItem> plan;
    plan.reserve(static_cast<std::size_t>(files.size()));
    for (const QString& path : files) {
        if (skip && path == *skip) continue;
        const std::optional<QString> name = namer(path);
        if (!name) {
            throw TransferError(
                QStringLiteral("%1: no name on the device can be formed for it").arg(path).toStdString());
        }
        checkRegularFile(path, maxSize);
        plan.push_back({path, *name});
    }
    return plan;
}

std::optional<QString> baseDeviceName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // Used as the namer, a base name the device would refuse makes planUpload throw for that file.
    if (!isSafeDeviceName(name)) return std::nullopt;
    return name;
}

}  // namespace gantrel
