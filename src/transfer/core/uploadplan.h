#pragma once
// What an upload will send, settled before the first remote call: each file
// with its name on the device, every file checked (regular, readable, within
// the per-file limit), so nothing known beforehand can stop the upload
// halfway, after the device's program folder was emptied or the PLC program
// stopped. Each file is read only when its turn to be sent comes, so one
// file at a time is held in memory.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/program.h"
#include "service/deviceservice.h"
#include "transfer/core/transferencoding.h"

namespace gantrel {

struct UploadItem {
    QString path;     // full path
    QString shown;    // as refusals name it: below the plan's folder, or the full path
    QString name;     // on the device: relative, joined with '/'
    PathParts parts;  // below the plan's folder; empty for a file chosen by its path
    FileId id;        // the file the check found
    FileState state;  // and how it looked then
};

struct UploadPlan {
    // The folder the files were listed from, kept open from the listing to
    // the last read; null for files chosen one by one.
    std::shared_ptr<FolderTree> tree;
    std::vector<UploadItem> items;
    qint64 maxSize = kMaxUploadFileSize;
};

using DeviceNamer = std::function<std::optional<QString>(const QString& path)>;

// The files in order, without `skip`, each named by `namer`. With a tree,
// every file must lie below tree->path() (else Outside) and is opened through
// it and named relative to it in refusals; without one, each file is opened
// by its own path. Throws TransferError for the first file that is outside,
// has no name on the device (UnsafeName), or cannot be sent.
UploadPlan planUpload(std::shared_ptr<FolderTree> tree, const QStringList& files,
                      const DeviceNamer& namer,
                      const std::optional<QString>& skip = std::nullopt,
                      qint64 maxSize = kMaxUploadFileSize);

// The item read and compressed for sending. Throws TransferError
// (Unreadable) when the name now leads to another file than the one checked,
// and Changed when that file's size or change time moved since the check or
// while it was read.
std::string gzipForUpload(UploadPlan& plan, const UploadItem& item,
                          const std::atomic<bool>* cancel = nullptr);

// Sends the planned items in order with the device's send loop, each read
// and compressed just before its call. A file that cannot be read ends the
// loop as ReadFailed with its TransferError in readError.
device::SendOutcome sendPlan(DeviceService& service, UploadPlan& plan,
                             const std::function<void(const device::SendProgress&)>& progress = {},
                             const std::atomic<bool>* cancel = nullptr);

// The names the plan gives on the device, in order.
QStringList deviceNames(const UploadPlan& plan);

// The base name of a chosen file, when it is fit for the device.
std::optional<QString> baseDeviceName(const QString& path);

}  // namespace gantrel
