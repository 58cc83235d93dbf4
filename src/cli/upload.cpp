#include "cli/upload.h"

#include <QFileInfo>

#include "device/programcalls.h"
#include "settings/translation.h"
#include "transfer/core/developjob.h"
#include "transfer/core/refusals.h"

namespace gantrel::cli {

namespace {

[[noreturn]] void failed(const QString& text) { throw Failure(ExitCode::Failed, text.toStdString()); }

bool configuredStartProgram(const Value& config) { return config.member("plcprogram") != nullptr; }

}  // namespace

UploadSource prepareSource(const QStringList& src, bool prefixed) {
    try {
        if (src.size() == 1) {
            const QFileInfo info(src.first());
            if (info.isDir()) return prepareFolder(src.first(), prefixed);
            if (info.isFile()) {
                if (const auto format = detectArchive(src.first())) return prepareArchive(src.first(), *format);
            }
        }
        return prepareFiles(src);
    } catch (const UploadRefusal& e) {
        failed(e.text());
    } catch (const TransferError& e) {
        failed(archiveRefusalText(src.first(), e));
    }
}

void runUpload(Session& s, UploadSource& source, const UploadFlags& flags, UploadResult& result) {
    const QString& label = s.target().label;
    if (!source.leftOut.isEmpty()) {
        s.reporter().warn(label, source.leftOut);
        if (source.plan.items.empty()) failed(nothingSentText());
        if (!flags.allowSkipped) failed(QStringLiteral("something was left out; --allow-skipped sends the rest"));
    }
    if (source.plan.items.empty()) failed(QStringLiteral("nothing to send"));

    // The start program is asked first: before the folder on the device is
    // emptied, the operator learns whether it survives.
    const Value config = device::serviceConfig(s.service());
    result.startProgram = QString::fromStdString(startProgram(config));
    for (const UploadItem& item : source.plan.items)
        result.startProgramSent = result.startProgramSent || item.name == result.startProgram;
    const bool configured = configuredStartProgram(config);
    if (configured && !result.startProgramSent) {
        bool onDevice = false;
        if (!flags.clean && device::offersFileList(s.probe().methods)) {
            for (const std::string& name : device::programFiles(s.service()))
                onDevice = onDevice || QString::fromStdString(name) == result.startProgram;
        }
        if (!onDevice) s.reporter().warn(label, startProgramMissingText(result.startProgram));
    }
    if (flags.clean) {
        result.touched = true;
        if (!device::cleanProgramFolder(s.service()))
            failed(T("There was an error deleting the files on the Varko."));
    }

    const int total = int(source.plan.items.size());
    for (const UploadItem& item : source.plan.items) {
        s.reporter().progress(label, QStringLiteral("sending %1/%2 %3").arg(result.sent + 1).arg(total).arg(item.name));
        Value reply;
        try {
            result.touched = true;
            reply = uploadItem(s.service(), source.plan, item);
        } catch (const TransferError& e) {
            failed(sendFailedText(e));
        } catch (const CallError& e) {
            failed(T("Errors occurred during transmission") + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
        if (!reply.isBool() || !reply.asBool()) {
            failed(T("The Varko could not process some parts of the transmission.") +
                   QStringLiteral(" (%1)").arg(shownName(item.name)));
        }
        ++result.sent;
    }
}

}  // namespace gantrel::cli
