/*
 * Turns SRC words into a checked upload source and sends it to one controller, reporting progress
 * and the reason for any stop. prepareSource picks folder, archive or loose files and turns
 * refusals into failures. runUpload then refuses left-out or empty plans, reads the start program
 * before anything on the device changes, empties the program folder on request, and sends the
 * plan. UploadResult is filled as it goes, so a caller that catches the failure still sees how
 * many files were sent and whether the device was touched.
 */
#include "cli/upload.h"

#include <QFileInfo>

#include "device/features.h"
#include "cli/interrupt.h"
#include "device/config.h"
#include "device/program.h"
#include "settings/translation.h"
#include "transfer/core/refusals.h"

namespace gantrel::cli {

namespace {

}  // namespace

UploadSource prepareSource(const QStringList& src, bool prefixed) {
    try {
        // Only a single word can be a folder or an archive; a single plain file that detectArchive
        // does not recognise, a missing path, or several words all go to prepareFiles.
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
        // Archive errors are worded around the first word, which is the archive whenever one was
        // chosen.
        failed(archiveRefusalText(src.first(), e));
    }
}

void runUpload(Session& s, UploadSource& source, const UploadFlags& flags, UploadResult& result) {
    const QString& label = s.target().label;
    if (!source.leftOut.isEmpty()) {
        s.reporter().warn(label, source.leftOut);
        // Left-out items with nothing left to send get their own text, before the --allow-skipped
        // check.
        if (source.plan.items.empty()) failed(nothingSentText());
        if (!flags.allowSkipped) failed(QStringLiteral("something was left out; --allow-skipped sends the rest"));
    }
    if (source.plan.items.empty()) failed(QStringLiteral("nothing to send"));

    // The start program is asked first: before the folder on the device is
    // emptied, the operator learns whether it survives.
    const device::ServiceConfig config = device::readConfig(s.service());
    result.startProgram = QString::fromStdString(device::startProgram(config));
    // Only a start program that is configured can be lost.
    const bool named = device::configValue(config, "plcprogram") != nullptr;
    const QStringList names = deviceNames(source.plan);
    result.startProgramSent = names.contains(result.startProgram);
    if (named && !result.startProgramSent) {
        bool onDevice = false;
        // With --clean the device folder is about to be emptied, so a copy already there does not
        // count; without get_filelist the device is not asked and the warning is given.
        if (!flags.clean && device::offersFileList(s.probe().methods)) {
            for (const std::string& name : device::programFiles(s.service()))
                onDevice = onDevice || QString::fromStdString(name) == result.startProgram;
        }
        if (!onDevice) s.reporter().warn(label, startProgramMissingText(result.startProgram));
    }
    if (flags.clean) {
        // Set before the call, because a clean that fails partway may already have deleted files.
        result.touched = true;
        if (!device::uploadClean(s.service()))
            failed(T("There was an error deleting the files on the Varko."));
    }

    // Set before sending, so an exception out of sendPlan leaves touched true.
    result.touched = true;
    const device::SendOutcome sent =
        sendPlan(s.service(), source.plan, [&](const device::SendProgress& p) {
            // Entries without a current file name are not shown. filesDone counts finished files,
            // so with 2 of 5 done the line reads sending 3/5.
            if (p.current.empty()) return;
            s.reporter().progress(label, QStringLiteral("sending %1/%2 %3 (%4 of %5 bytes)")
                                             .arg(p.filesDone + 1)
                                             .arg(p.filesTotal)
                                             .arg(QString::fromStdString(p.current))
                                             .arg(p.bytesDone)
                                             .arg(p.bytesTotal));
        }, interruptFlag());
    result.sent = int(sent.sent);
    using End = device::SendOutcome::End;
    if (sent.end == End::Done) return;
    // Which files are on the device and which are not, then why it stopped.
    s.reporter().warn(label, sentFilesText(names, sent.sent, sent.interrupted));
    // A failed or cut-off call may have stored its file all the same.
    result.touched = sent.sent > 0 || flags.clean || sent.interrupted || sent.end == End::CallFailed;
    switch (sent.end) {
    case End::Cancelled:
        failed(T("The upload was cancelled."));
    case End::Refused:
        failed(T("The Varko could not process some parts of the transmission.") +
               QStringLiteral(" (%1)").arg(shownName(names.value(qsizetype(sent.sent)))));
    case End::ReadFailed:
        try {
            // The stored exception is rethrown to choose the text: a TransferError gets the
            // send-failed wording, anything else the plain reason.
            std::rethrow_exception(sent.readError);
        } catch (const TransferError& e) {
            failed(sendFailedText(e));
        } catch (...) {
            failed(QString::fromStdString(sent.why));
        }
    default:
        failed(T("Errors occurred during transmission") + QStringLiteral(": ") + QString::fromStdString(sent.why));
    }
}

}  // namespace gantrel::cli
