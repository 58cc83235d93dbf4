#pragma once
// What an upload will send, settled before the first remote call: each file
// with its name on the device, every file checked (regular, readable, within
// the cap), so nothing known beforehand can stop the upload halfway, after
// the device's program folder was emptied.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "transfer/transferencoding.h"

namespace gantrel {

struct UploadItem {
    QString path;
    QString name;  // relative, joined with '/'
};

using DeviceNamer = std::function<std::optional<QString>(const QString& path)>;

// The files in order, without `skip`, each named by `namer`. Throws
// TransferError naming the first file whose name is refused or that cannot
// be sent.
std::vector<UploadItem> planUpload(const QStringList& files, const DeviceNamer& namer,
                                   const std::optional<QString>& skip = std::nullopt,
                                   qint64 maxSize = kMaxUploadFileSize);

// The base name of a chosen file, when it is fit for the device.
std::optional<QString> baseDeviceName(const QString& path);

}  // namespace gantrel
