#include "transfer/core/developjob.h"


#include "transfer/core/safewalk.h"

namespace gantrel {

UploadPlan planDevelopUpload(const QString& root, const QStringList& paths) {
    auto tree = std::make_shared<FolderTree>(root);
    if (!tree->valid()) {
        throw TransferError(TransferError::Reason::FolderUnreadable, root.toStdString(),
                            "the folder can not be opened");
    }
    return planUpload(tree, paths, [root](const QString& path) { return deviceName(root, path); });
}

std::string startProgram(const Value& config) {
    const Value* program = config.member("plcprogram");
    if (!program) return "none.py";
    return program->asString();
}

JobOutcome runUploadJob(DeviceService& service, UploadPlan& plan, bool stopRestart) {
    JobOutcome out;
    const char* method = "plcstop";
    try {
        if (stopRestart) service.call("plcstop");
        method = "get_config";
        const std::string start = startProgram(service.call("get_config"));
        out.reminder = true;
        method = "plcupload";
        for (const UploadItem& item : plan.items) {
            Value reply;
            try {
                reply = uploadItem(service, plan, item);
            } catch (const TransferError& e) {
                out.failures.push_back({"reading a file", e.what()});
                out.readFailed = e;
                out.result = -2;
                break;
            }
            if (item.name.toStdString() == start) out.reminder = false;
            if (!reply.asBool()) {
                out.result = -1;
                break;
            }
        }
    } catch (const std::exception& e) {
        // Whatever broke the sending, the start below must still happen.
        out.failures.push_back({method, e.what()});
        out.result = -2;
    }
    if (stopRestart) {
        try {
            service.call("plcstart");
        } catch (const CallError& e) {
            out.failures.push_back({"plcstart", e.what()});
            out.startFailed = true;
        }
    }
    return out;
}

}  // namespace gantrel
