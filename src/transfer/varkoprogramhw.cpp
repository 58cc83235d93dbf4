// The program dialog's lower groups: the Kestrix hardware configuration, the
// process-image dump and the driver reset.

#include <new>

#include "settings/translation.h"
#include "transfer/core/filenames.h"
#include "device/program.h"
#include "transfer/core/downloads.h"
#include "transfer/core/kestrixoutcome.h"
#include "transfer/core/refusals.h"
#include "transfer/core/transferencoding.h"
#include "transfer/varkoprogram.h"
#include "ui/prompt.h"
#include "ui/failurereport.h"

namespace gantrel {

namespace {

// Each failure of this file's handlers that gets no box goes to standard error under the "program
// dialog" prefix.
const FailureReport hwReport("program dialog");

}  // namespace

void VarkoProgram::getkestrixrsc() {
    downloadToFile("getkestrixrsc_dir", ".rsc", N_("Kestrix config"), "*.rsc", "get_kestrixrsc",
                   &device::kestrixConfig);
}

void VarkoProgram::getprocimg() {
    downloadToFile("getprocimg_dir", ".img", N_("Imagefiles"), "*.img", "get_procimg",
                   &device::processImageDump);
}

// Shared path of both downloads: choose a target file, fetch and save on the connection's thread,
// then report back on the window thread.
void VarkoProgram::downloadToFile(const char* key, const char* suffix, const char* filterLabel,
                                  const char* pattern, const char* what, Fetch fetch) {
    // Without loaded choices, or while other work runs, the button does nothing.
    if (!opt_ || busy_) return;
    QPointer<VarkoProgram> self(this);
    const QString file =
        Prompt::saveFile(this, T("Save as..."), opt_->text(key, QString()),
                         safeStem(name_) + QLatin1String(suffix), chooserFilter(filterLabel, pattern));
    // The chooser is modal, so the dialog may have closed or other work started meanwhile. An
    // empty name means the chooser was cancelled.
    if (gone(self) || file.isEmpty() || busy_) return;
    work<std::string>(
        [fetch, file](DeviceService& s, const Work&) {
            // saveDownload's returned text is read below as the failure, empty when the file was
            // saved.
            try {
                return saveDownload(fetch(s), file, false);
            } catch (const std::bad_alloc& e) {
                // An allocation failure becomes failure text instead of leaving the job as an
                // exception.
                return std::string(e.what());
            }
        },
        [this, key, what, file](JobResult<std::string> r, bool cancelled) {
            // A failed job and a returned failure text are handled alike. Cancellation is checked
            // first, so a cancel never shows the error box.
            const std::string failure = r.ok() ? r.value() : r.error();
            if (cancelled) {
                hwReport(what, "cancelled: " + failure);
                Prompt::information(this, T("Information"),
                                    T("The download was cancelled. Nothing was saved."));
                return;
            }
            if (!failure.empty()) {
                hwReport(what, failure);
                Prompt::error(this, T("Error"), T("Could not load and save file!"));
                return;
            }
            // The folder is remembered only after a successful save.
            opt_->setText(key, folderOf(file));
            opt_->save();
            Prompt::information(this, T("Success"), T("File successfully loaded and saved."));
        });
}

// Reads the file on the window thread, asks about the driver reset, then sends on the connection's
// thread.
void VarkoProgram::setkestrixrsc(const std::optional<QString>& filename, bool rememberFolder,
                                 std::shared_ptr<void> keep) {
    // Needs upload access (xmlmode_ of at least 3).
    if (!opt_ || !uploadEnabled() || busy_) return;
    QPointer<VarkoProgram> self(this);
    QString file;
    if (filename) {
        file = *filename;
    } else {
        file = Prompt::openFile(this, T("Open Kestrix file..."),
                                opt_->text("setkestrixrsc_dir", QString()),
                                chooserFilter(N_("Kestrix config"), "*.rsc"),
                                safeStem(name_) + QStringLiteral(".rsc"));
        // Only the chooser path can wait in a modal box here, so only it checks for a closed
        // dialog and a cancel.
        if (gone(self) || file.isEmpty()) return;
    }
    // Read once, straight into the buffer that is sent.
    auto data = std::make_shared<std::string>();
    try {
        *data = readRegularFileBytes(file);
    } catch (const TransferError& e) {
        hwReport("reading the Kestrix configuration", e);
        // A file that cannot be read ends the upload before any question is asked.
        Prompt::error(this, T("Error"), refusalText(e));
        return;
    }
    // The bytes are already in the buffer, so the caller's folder is no longer needed.
    keep.reset();  // read: the temporary folder may go
    const bool reset = Prompt::askYesNo(
        this, T("Question"),
        T("Should the Pandrel driver be reset after uploading the Kestrix configuration?"));
    // The question was modal: the dialog or other work may have changed meanwhile.
    if (gone(self) || busy_) return;

    work<std::int64_t>(
        [data, reset](DeviceService& s, const Work&) {
            // The buffer is moved into the send rather than copied. The lambda's shared pointer
            // keeps it alive until then.
            return device::sendKestrixConfig(s, std::move(*data), reset);
        },
        [this, reset, rememberFolder, file](JobResult<std::int64_t> r, bool) {
            // A failed call is only reported to standard error; no box is shown.
            if (!r.ok()) {
                hwReport("set_kestrixrsc", r.error());
                return;
            }
            // kestrixOutcome turns the device's returned number, together with whether a reset was
            // asked, into a kind and a message.
            const KestrixOutcome outcome = kestrixOutcome(r.value(), reset);
            switch (outcome.kind) {
            case KestrixOutcome::Kind::Success:
                // A temporary folder (rememberFolder false) is never stored in the settings.
                if (rememberFolder) {
                    opt_->setText("setkestrixrsc_dir", folderOf(file));
                    opt_->save();
                }
                Prompt::information(this, T("Success"), T(outcome.text));
                return;
            case KestrixOutcome::Kind::Warning: Prompt::warning(this, T("Warning"), T(outcome.text)); return;
            case KestrixOutcome::Kind::Error: Prompt::error(this, T("Error"), T(outcome.text)); return;
            }
        });
}

void VarkoProgram::pandrelreset() {
    if (!opt_ || busy_) return;
    QPointer<VarkoProgram> self(this);
    const bool sure = Prompt::askYesNo(
        this, T("Question"),
        T("Are you sure to reset Pandrel? \nThe process image and the Quorbus are interrupted !!!"),
        Prompt::Button::No);
    if (gone(self) || !sure || busy_) return;
    work<bool>([](DeviceService& s, const Work&) { return device::resetDriver(s); },
               [this](JobResult<bool> r, bool) {
                   if (!r.ok()) {
                       hwReport("resetpandrel", r.error());
                       return;
                   }
                   // A call that worked but returned false means the reset was not done, and the
                   // operator gets the error box.
                   if (r.value()) {
                       Prompt::information(this, T("Success"),
                                           T("Pandrel reset executed successfully"));
                   } else {
                       Prompt::error(this, T("Error"),
                                     T("Pandrel reset could not be executed successfully"));
                   }
               });
}

}  // namespace gantrel
