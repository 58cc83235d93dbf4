/*
 * Turns a selection of files below a folder into an upload plan, then sends that plan to the
 * device, optionally between plcstop and plcstart. planDevelopUpload checks everything through a
 * FolderTree before any remote call is made. runUploadJob reads the start program, sends the plan
 * through sendPlan and maps how the sending ended to a result code. It records each failure
 * together with the step it happened in.
 */
#include "transfer/core/developjob.h"

#include "device/config.h"
#include "device/controller.h"
#include "transfer/core/safewalk.h"

namespace gantrel {

UploadPlan planDevelopUpload(const QString& root, const QStringList& paths) {
    auto tree = std::make_shared<FolderTree>(root);
    // An invalid tree means the root itself could not be opened, so it is refused as
    // FolderUnreadable before any path in `paths` is looked at.
    if (!tree->valid()) {
        throw TransferError(TransferError::Reason::FolderUnreadable, root.toStdString(),
                            "the folder can not be opened");
    }
    // Each planned file's device name is derived from the root and that file's own path.
    return planUpload(tree, paths, [root](const QString& path) { return deviceName(root, path); });
}

JobOutcome runUploadJob(DeviceService& service, UploadPlan& plan, bool stopRestart,
                        const std::function<void(const device::SendProgress&)>& progress,
                        const std::atomic<bool>* cancel) {
    using End = device::SendOutcome::End;
    JobOutcome out;
    // Names the call in progress and is advanced just before each call, so a thrown error is
    // recorded against the call that raised it.
    const char* step = "plcstop";
    try {
        if (stopRestart) device::plcStop(service);
        step = "get_config";
        const std::string start = device::startProgram(service);
        step = "plcupload";
        out.send = sendPlan(service, plan, progress, cancel);
        // The reminder starts set and is cleared only if one of the first `send.sent` items, the
        // files actually stored, bears the start program's name; files not reached do not count.
        out.reminder = true;
        for (std::size_t i = 0; i < out.send.sent; ++i)
            if (plan.items[i].name.toStdString() == start) out.reminder = false;
        switch (out.send.end) {
        case End::Done: break;
        case End::Refused: out.result = -1; break;
        case End::Cancelled: out.result = -3; break;
        case End::CallFailed: out.result = -2; break;
        case End::ReadFailed:
            out.result = -2;
            try {
                // Only a TransferError is kept in readFailed; any other stored exception leaves it
                // empty, and the failure text still comes from send.why.
                std::rethrow_exception(out.send.readError);
            } catch (const TransferError& e) {
                out.readFailed = e;
            } catch (...) {
            }
            break;
        }
        // A read failure is labelled by what failed rather than by the plcupload step that was
        // running.
        if (out.send.end != End::Done)
            out.failures.push_back({out.send.end == End::ReadFailed ? "reading a file" : step,
                                    out.send.why});
    } catch (const std::exception& e) {
        // Whatever broke the sending, the start below must still happen.
        out.failures.push_back({step, e.what()});
        out.result = -2;
    }
    // Sits outside the try block, so plcstart is attempted whenever a restart was asked for, even
    // when plcstop itself threw; its failure sets startFailed but leaves result as it was.
    if (stopRestart) {
        try {
            device::plcStart(service);
        } catch (const CallError& e) {
            out.failures.push_back({"plcstart", e.what()});
            out.startFailed = true;
        }
    }
    return out;
}

}  // namespace gantrel
