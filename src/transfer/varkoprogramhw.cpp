// The program dialog's lower groups: the Kestrix hardware configuration, the
// process-image dump and the driver reset.

#include <new>

#include "settings/translation.h"
#include "transfer/core/filenames.h"
#include "transfer/core/kestrixupload.h"
#include "transfer/core/refusals.h"
#include "transfer/core/transferencoding.h"
#include "transfer/varkoprogram.h"
#include "ui/prompt.h"
#include "ui/failurereport.h"

namespace gantrel {

namespace {

const FailureReport hwReport("program dialog");

}  // namespace

void VarkoProgram::getkestrixrsc() {
    downloadToFile("getkestrixrsc_dir", ".rsc", "Kestrix config", "*.rsc", "get_kestrixrsc");
}

void VarkoProgram::getprocimg() {
    downloadToFile("getprocimg_dir", ".img", "Imagefiles", "*.img", "get_procimg");
}

void VarkoProgram::downloadToFile(const char* key, const char* suffix, const char* filterLabel,
                                  const char* pattern, const char* method) {
    if (!opt_) return;
    QPointer<VarkoProgram> self(this);
    const QString file =
        Prompt::saveFile(this, T("Save as..."), opt_->text(key, QString()),
                         safeStem(name_) + QLatin1String(suffix), chooserFilter(filterLabel, pattern));
    if (gone(self) || file.isEmpty()) return;
    bool ok = false;
    try {
        const Value reply = xmlcli_->call(method);
        const std::string& bytes = reply.asBytes();
        ok = saveWhole(file, QByteArray::fromRawData(bytes.data(),
                                                     static_cast<qsizetype>(bytes.size())));
    } catch (const CallError& e) {
        hwReport(method, e);
    } catch (const std::bad_alloc& e) {
        hwReport(method, e);
    }
    if (!ok) {
        Prompt::error(this, T("Error"), T("Could not load and save file!"));
        return;
    }
    opt_->setText(key, folderOf(file));
    opt_->save();
    Prompt::information(this, T("Success"), T("File successfully loaded and saved."));
}

void VarkoProgram::setkestrixrsc(const std::optional<QString>& filename, bool rememberFolder) {
    if (!opt_ || !uploadEnabled()) return;
    QPointer<VarkoProgram> self(this);
    QString file;
    if (filename) {
        file = *filename;
    } else {
        file = Prompt::openFile(this, T("Open Kestrix file..."),
                                opt_->text("setkestrixrsc_dir", QString()),
                                chooserFilter("Kestrix config", "*.rsc"),
                                safeStem(name_) + QStringLiteral(".rsc"));
        if (gone(self) || file.isEmpty()) return;
    }
    // Read once, straight into the buffer that is sent.
    std::string data;
    try {
        data = readRegularFileBytes(file);
    } catch (const TransferError& e) {
        hwReport("reading the Kestrix configuration", e);
        Prompt::error(this, T("Error"), refusalText(e));
        return;
    }
    const bool reset = Prompt::askYesNo(
        this, T("Question"),
        T("Should the Pandrel driver be reset after uploading the Kestrix configuration?"));
    if (gone(self)) return;

    std::int64_t code = 0;
    try {
        code = sendKestrix(*xmlcli_, std::move(data), reset).asInt();
    } catch (const CallError& e) {
        hwReport("set_kestrixrsc", e);
        return;
    } catch (const std::bad_alloc& e) {
        hwReport("set_kestrixrsc", e);
        return;
    }

    const KestrixOutcome outcome = kestrixOutcome(code, reset);
    switch (outcome.kind) {
    case KestrixOutcome::Kind::Success:
        if (rememberFolder) {
            opt_->setText("setkestrixrsc_dir", folderOf(file));
            opt_->save();
        }
        Prompt::information(this, T("Success"), T(outcome.text));
        return;
    case KestrixOutcome::Kind::Warning: Prompt::warning(this, T("Warning"), T(outcome.text)); return;
    case KestrixOutcome::Kind::Error: Prompt::error(this, T("Error"), T(outcome.text)); return;
    }
}

void VarkoProgram::pandrelreset() {
    if (!opt_) return;
    QPointer<VarkoProgram> self(this);
    const bool sure = Prompt::askYesNo(
        this, T("Question"),
        T("Are you sure to reset Pandrel? \nThe process image and the Quorbus are interrupted !!!"),
        Prompt::Button::No);
    if (gone(self) || !sure) return;
    Value reply;
    try {
        reply = xmlcli_->call("resetpandrel");
    } catch (const CallError& e) {
        hwReport("resetpandrel", e);
        return;
    }
    if (reply.isInt() && reply.asInt() == 0) {
        Prompt::information(this, T("Success"), T("Pandrel reset executed successfully"));
    } else {
        Prompt::error(this, T("Error"), T("Pandrel reset could not be executed successfully"));
    }
}

}  // namespace gantrel
