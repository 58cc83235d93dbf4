#pragma once
// The developer panel's push: check every selected file first, then
// (optionally) stop the PLC program, send the files and start it again.
// No window and no box here: the panel shows the outcome once every remote
// call is done, so the PLC program is never left stopped while a box waits.

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/program.h"
#include "service/deviceservice.h"
#include "transfer/core/uploadplan.h"

namespace gantrel {

// Checks `paths` (full paths below `root`) in order without reading them:
// each lies below the folder, is reached without a symlink at any step, is a
// regular file within the per-file limit. Throws TransferError for the first
// that is not, so nothing is stopped or sent for a push that cannot succeed.
UploadPlan planDevelopUpload(const QString& root, const QStringList& paths);

struct JobOutcome {
    // 0: every file stored; -1: the service refused one; -2: a call failed;
    // -3: the operator cancelled.
    int result = 0;
    // No file sent was the configured start program.
    bool reminder = false;
    // plcstart was due and failed: the PLC program may still be stopped.
    bool startFailed = false;
    // A file that could not be read when its turn came (result -2): the
    // files before it were sent.
    std::optional<TransferError> readFailed;
    // How the sending ended: which files were stored.
    device::SendOutcome send;
    // What failed and why, for standard error: the panel reports them.
    std::vector<std::pair<std::string, std::string>> failures;
};

// Sends the planned files, each read and compressed just before its call,
// so one file at a time is held in memory; with `stopRestart` between
// plcstop and plcstart. Once plcstop has been sent, plcstart follows
// whatever happened in between, a Cancel included.
JobOutcome runUploadJob(DeviceService& service, UploadPlan& plan, bool stopRestart,
                        const std::function<void(const device::SendProgress&)>& progress = {},
                        const std::atomic<bool>* cancel = nullptr);

}  // namespace gantrel
