/*
 * Backs the developer panel's push in two phases. prepareUpload reads and gzips every selected
 * file into memory first. runUploadJob then sends the prepared files through the device service,
 * optionally between plcstop and plcstart. Failures met along the way are written to stderr and
 * recorded in the returned structures, which the panel reads afterwards.
 */
#include "transfer/developjob.h"

#include <cstdio>

#include "transfer/safewalk.h"
#include "transfer/transferencoding.h"

namespace gantrel {

namespace {

void report(const char* method, const std::exception& e) {
    std::fprintf(stderr, "gantrel: developer panel: %s failed: %s\n", method, e.what());
}

}  // namespace

PreparedUpload prepareUpload(const QString& root, const QStringList& paths,
                             const UploadLimits& limits) {
    PreparedUpload out;
    qint64 total = 0;
    out.files.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) {
        // The name is taken relative to the root. A path outside it is named in full as the
        // culprit, since it has no relative name.
        const std::optional<QString> name = deviceName(root, path);
        if (!name) {
            out.problem = PreparedUpload::Problem::Outside;
            out.culprit = path;
            break;
        }
        PreparedFile file{*name, {}};
        try {
            // The size bound applies to each file before compression. The bytes are copied out of
            // the QByteArray into the prepared file.
            const QByteArray gz = gzipFile(path, limits.maxFileSize);
            file.data.assign(gz.constData(), static_cast<std::size_t>(gz.size()));
        } catch (const TransferError& e) {
            report("reading a file", e);
            out.problem = PreparedUpload::Problem::Unreadable;
            out.culprit = *name;
            break;
        }
        // The total counts compressed bytes. The file that pushes it past maxTotal becomes the
        // culprit, and nothing after it is read.
        total += static_cast<qint64>(file.data.size());
        if (total > limits.maxTotal) {
            out.problem = PreparedUpload::Problem::TooLarge;
            out.culprit = *name;
            break;
        }
        out.files.push_back(std::move(file));
    }
    // On any problem the files already prepared are dropped, so a caller cannot send only part of
    // the selection.
    if (!out.ok()) out.files.clear();
    return out;
}

std::string startProgram(const Value& config) {
    const Value* program = config.member("plcprogram");
    // A missing member means "none.py". A member that is present must be text.
    if (!program) return "none.py";
    return program->asString();
}

JobOutcome runUploadJob(DeviceService& service, const std::vector<PreparedFile>& files,
                        bool stopRestart) {
    JobOutcome out;
    // Holds the name of the call in progress for the report, and is set before each step.
    const char* method = "plcstop";
    try {
        if (stopRestart) service.call("plcstop");
        method = "get_config";
        const std::string start = startProgram(service.call("get_config"));
        // The reminder is raised only once get_config has answered, and cleared when a sent name
        // equals the start program. For example, start "main.py" with a file named "main.py"
        // clears it. It is cleared before that file's call, even if the upload is then refused.
        out.reminder = true;
        method = "plcupload";
        for (const PreparedFile& f : files) {
            const std::string name = f.name.toStdString();
            if (name == start) out.reminder = false;
            const Value reply = service.call("plcupload", {Value::bytes(f.data), Value(name)});
            // A false reply stops the loop with -1, and the remaining files are not sent.
            if (!reply.asBool()) {
                out.result = -1;
                break;
            }
        }
    } catch (const std::exception& e) {
        // Whatever broke the sending, the start below must still happen.
        report(method, e);
        out.result = -2;
    }
    // plcstart runs after any outcome of the sending. Only a CallError is caught here; it marks
    // the PLC program as possibly still stopped.
    if (stopRestart) {
        try {
            service.call("plcstart");
        } catch (const CallError& e) {
            report("plcstart", e);
            out.startFailed = true;
        }
    }
    return out;
}

}  // namespace gantrel
