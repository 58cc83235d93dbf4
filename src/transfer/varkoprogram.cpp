/*
 * A modal dialog for the device's PLC program: download it as files or an archive, upload it from
 * files, a folder or an archive, and work with the Kestrix configuration, the process image and a
 * Pandrel reset. Long work goes through work<T>(job, finish), with busy_ keeping a second job from
 * starting and setBusy disabling the controls. An upload runs in stages: a chooser prepares an
 * UploadChoice, a first job learns the configured start program, a second cleans and sends, and
 * uploadSent reports and remembers. done() sets closed_, so later callbacks stop at gone(), and
 * uploaded_ decides whether closing shows the reminder.
 */
#include "transfer/varkoprogram.h"

#include <new>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>

#include "settings/mytools.h"
#include "settings/textfill.h"
#include "transfer/archive/archive.h"
#include "transfer/archive/gzipstream.h"
#include "transfer/core/filenames.h"
#include "transfer/core/refusals.h"
#include "transfer/core/safewalk.h"
#include "device/config.h"
#include "transfer/core/downloads.h"
#include "transfer/core/uploadplan.h"
#include "transfer/core/uploadsource.h"
#include "ui/mnemonics.h"
#include "ui/buttons.h"
#include "ui/plaintext.h"
#include "ui/prompt.h"
#include "ui/failurereport.h"

namespace gantrel {

namespace {

// Positions in the type menus decide the behaviour.
enum DownType { DownFiles = 0, DownZip = 1, DownTgz = 2 };
// _evt_optup and plcupload test type >= UpZip, so both archive kinds must stay after Files and
// Folder.
enum UpType { UpFiles = 0, UpFolder = 1, UpZip = 2, UpTgz = 3 };

// Kept in the same order as the enums above; translated only when the menus are filled.
const char* const kDownTypes[] = {N_("Files"), N_("Zip archive"), N_("TGZ archive")};
const char* const kUpTypes[] = {N_("Files"), N_("Folder"), N_("Zip archive"), N_("TGZ archive")};

const char* const kLoadFailed = "Could not load and save file!";
const char* const kLoaded = "File successfully loaded and saved.";
// {0} is the number of files written and {1} the target folder, filled in after a download as
// files.
const char* const kSavedFiles = N_("Files saved: {0}\nFolder: {1}");

// A failure the dialog does not turn into a box: one line on standard error.
const FailureReport programReport("program dialog");

// count is given by the caller; the menus pass 3 and 4, the lengths of the two arrays.
QStringList translated(const char* const* labels, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << T(labels[i]);
    return out;
}

// The remembered label's position, or "Files" for a label not in the list.
int indexOf(QComboBox* box, const QString& label) {
    // Labels are stored translated. A label saved under another language finds no match and
    // selects index 0, which is "Files" in both menus.
    const int i = box->findText(label, Qt::MatchExactly);
    return i < 0 ? 0 : i;
}

QPushButton* button(const char* text, const char* objectName, const QString& accessible) {
    // Made without a parent; adding it to a layout gives it the layout's widget as parent.
    QPushButton* b = makeButton(T(text), objectName, nullptr);
    b->setAccessibleName(accessible);
    return b;
}

QCheckBox* checkBox(const char* text, const char* objectName) {
    auto* c = new QCheckBox(T(text));
    c->setObjectName(QString::fromLatin1(objectName));
    c->setAccessibleName(T(text));
    return c;
}

}  // namespace

VarkoProgram::VarkoProgram(QWidget* parent, DeviceServicePtr xmlcli, int xmlmode,
                           const QString& name)
    : QDialog(parent), xmlcli_(std::move(xmlcli)), xmlmode_(xmlmode), name_(name) {
    setObjectName(QStringLiteral("varkoprogram"));
    setModal(true);
    // Below level 2 the dialog stays empty and opt_ stays unset; plcdownload and plcupload return
    // at !opt_.
    if (xmlmode_ < 2) return;
    opt_.emplace(name_);
    _createwidgets();
    assignMnemonics(this);
    // The rules run after the restore, so a restored "Files" unchecks and disables its Kestrix
    // box.
    restoreChoices();
    _evt_optdown();
    _evt_optup();
}

// True when the dialog was destroyed or done() has run. It is checked after every box and chooser,
// because the dialog can be closed while one is open.
bool VarkoProgram::gone(const QPointer<VarkoProgram>& self) { return !self || self->closed_; }

void VarkoProgram::done(int result) {
    // Set before the work is cancelled, so a finishing callback that still arrives sees gone().
    closed_ = true;
    // Work under way stops at its next safe point; its answer is dropped.
    if (busy_) {
        progress_->cancel();
        progress_->end();
    }
    QDialog::done(result);
}

void VarkoProgram::_createwidgets() {
    setPlainWindowTitle(this, T("Varko Python PLC program"));
    auto* outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
    outer->addWidget(programGroup());
    outer->addWidget(rowGroup(N_("Kestrix configuration"), N_("Download Kestrix configuration"),
                              N_("Download"), "btn_getkestrixrsc", &VarkoProgram::getkestrixrsc));
    // Found by the name rowGroup formed from its title: "Kestrix configuration" becomes
    // "grp_kestrix_configuration".
    auto* kestrix = findChild<QGroupBox*>(QStringLiteral("grp_kestrix_configuration"));
    // rowGroup always gives its group a QGridLayout. The upload row goes in row 1, beneath the
    // download row.
    auto* grid = static_cast<QGridLayout*>(kestrix->layout());
    auto* upLabel = new QLabel(T("Upload Kestrix configuration"));
    btn_setkestrixrsc =
        button(N_("Upload"), "btn_setkestrixrsc", T("Upload Kestrix configuration"));
    btn_setkestrixrsc->setEnabled(uploadEnabled());
    connect(btn_setkestrixrsc, &QPushButton::clicked, this, [this] { setkestrixrsc(); });
    grid->addWidget(upLabel, 1, 0);
    grid->addWidget(btn_setkestrixrsc, 1, 1);
    outer->addWidget(rowGroup(N_("Pandrel0 process image"), N_("Download process image dump"),
                              N_("Download"), "btn_getprocimg", &VarkoProgram::getprocimg));
    outer->addWidget(rowGroup(N_("Reset Pandrel"), N_("Execute PandrelReset"), N_("execute"),
                              "btn_pandrelreset", &VarkoProgram::pandrelreset));
    // The right-hand controls of all groups line up in one column width.
    QList<QWidget*> column{var_typedown, var_typeup};
    // Only the buttons made so far are counted; Exit is made afterwards and keeps its own width.
    for (QPushButton* b : findChildren<QPushButton*>()) column << b;
    int width = 0;
    for (QWidget* w : column) width = std::max(width, w->sizeHint().width());
    for (QWidget* w : column) w->setMinimumWidth(width);

    auto* exit = button("Exit", "btn_exit", T("Exit"));
    // Exit goes through _checkclose, not done(), so the upload reminder can appear first.
    connect(exit, &QPushButton::clicked, this, &VarkoProgram::_checkclose);
    progress_ = new WorkProgress(this);
    outer->addWidget(progress_);
    outer->addWidget(exit, 0, Qt::AlignRight);
}

QGroupBox* VarkoProgram::programGroup() {
    auto* group = new QGroupBox(T("PLC python program"));
    group->setObjectName(QStringLiteral("grp_plc_python_program"));
    auto* grid = new QGridLayout(group);
    // The stretching left column pushes the menus, buttons and check boxes to the right edge.
    grid->setColumnStretch(0, 1);

    auto* downLabel = new QLabel(T("Download PLC program as:"));
    var_typedown = new QComboBox;
    var_typedown->setObjectName(QStringLiteral("var_typedown"));
    // Menu positions equal the DownType values, which decide the behaviour.
    var_typedown->addItems(translated(kDownTypes, 3));
    var_typedown->setMinimumContentsLength(10);
    // The label's mnemonic moves focus to the menu.
    downLabel->setBuddy(var_typedown);
    var_kestrixdown = checkBox(N_("include Kestrix configuration"), "ckb_kestrixdown");
    btn_download = button(N_("Download"), "btn_download", T("Download PLC program as:"));

    auto* upLabel = new QLabel(T("Upload PLC program as:"));
    var_typeup = new QComboBox;
    var_typeup->setObjectName(QStringLiteral("var_typeup"));
    var_typeup->addItems(translated(kUpTypes, 4));
    var_typeup->setMinimumContentsLength(10);
    upLabel->setBuddy(var_typeup);
    var_cleanup = checkBox(N_("clean upload folder before upload"), "ckb_cleanup");
    var_kestrixup = checkBox(N_("includes Kestrix configuration"), "ckb_kestrixup");
    btn_upload = button(N_("Upload"), "btn_upload", T("Upload PLC program as:"));

    grid->addWidget(downLabel, 0, 0);
    grid->addWidget(var_typedown, 0, 1);
    grid->addWidget(var_kestrixdown, 1, 0);
    grid->addWidget(btn_download, 1, 1);
    grid->addWidget(upLabel, 2, 0);
    grid->addWidget(var_typeup, 2, 1);
    grid->addWidget(var_cleanup, 3, 0, 1, 2);
    grid->addWidget(var_kestrixup, 4, 0);
    grid->addWidget(btn_upload, 4, 1);

    // Each change of type applies that menu's rules for its Kestrix box again.
    connect(var_typedown, &QComboBox::currentIndexChanged, this, &VarkoProgram::_evt_optdown);
    connect(var_typeup, &QComboBox::currentIndexChanged, this, &VarkoProgram::_evt_optup);
    connect(btn_download, &QPushButton::clicked, this, &VarkoProgram::plcdownload);
    connect(btn_upload, &QPushButton::clicked, this, &VarkoProgram::plcupload);
    return group;
}

QGroupBox* VarkoProgram::rowGroup(const char* title, const char* label, const char* text,
                                  const char* objectName, void (VarkoProgram::*slot)()) {
    auto* group = new QGroupBox(T(title));
    // Made from the untranslated title, so the name stays the same in any language: "Reset
    // Pandrel" becomes "grp_reset_pandrel".
    group->setObjectName(QStringLiteral("grp_") +
                         QString::fromLatin1(title).toLower().replace(QLatin1Char(' '),
                                                                      QLatin1Char('_')));
    auto* grid = new QGridLayout(group);
    grid->setColumnStretch(0, 1);
    auto* l = new QLabel(T(label));
    auto* b = button(text, objectName, T(label));
    connect(b, &QPushButton::clicked, this, slot);
    grid->addWidget(l, 0, 0);
    grid->addWidget(b, 0, 1);
    return group;
}

void VarkoProgram::restoreChoices() {
    // Missing entries fall back to "Files".
    var_typedown->setCurrentIndex(indexOf(var_typedown, opt_->text("typedown", T("Files"))));
    var_kestrixdown->setChecked(opt_->flag("kestrixdown"));
    var_typeup->setCurrentIndex(indexOf(var_typeup, opt_->text("typeup", T("Files"))));
    var_kestrixup->setChecked(opt_->flag("kestrixup"));
    // The cleanup choice is never remembered and always starts unchecked.
    var_cleanup->setChecked(false);
}

void VarkoProgram::_evt_optdown() {
    // Returns when no menu was built.
    if (!var_typedown) return;
    const bool archive = var_typedown->currentIndex() != DownFiles;
    // Only an archive can carry the configuration, so Files also clears the box, and a hidden
    // ticked state is never used or remembered.
    if (!archive) var_kestrixdown->setChecked(false);
    var_kestrixdown->setEnabled(archive);
}

void VarkoProgram::_evt_optup() {
    if (!var_typeup) return;
    // Zip and TGZ, the last two positions.
    const bool archive = var_typeup->currentIndex() >= UpZip;
    if (!archive) var_kestrixup->setChecked(false);
    // uploadEnabled governs every upload control; the Kestrix box also needs an archive type.
    const bool enabled = uploadEnabled();
    var_typeup->setEnabled(enabled);
    var_cleanup->setEnabled(enabled);
    btn_upload->setEnabled(enabled);
    var_kestrixup->setEnabled(enabled && archive);
}

void VarkoProgram::_checkclose() {
    if (closed_) return;
    // uploaded_ is set by uploadSent unless the upload reached the configured start program.
    if (uploaded_) {
        QPointer<VarkoProgram> self(this);
        Prompt::information(this, T("Information"),
                            T("A PLC program has been uploaded. Please check the PLC options "
                              "to see if the correct program is specified as the start "
                              "program."));
        // Closed while the box was open: done() has already run.
        if (gone(self)) return;
    }
    done(QDialog::Rejected);
}

// --- download --------------------------------------------------------------------------

void VarkoProgram::plcdownload() {
    if (!opt_ || busy_) return;
    QPointer<VarkoProgram> self(this);
    const int type = var_typedown->currentIndex();
    // The menu's rules keep the box unchecked for Files; the type test also guards it here.
    const bool withConfig = type != DownFiles && var_kestrixdown->isChecked();
    QString target;
    if (type == DownFiles) {
        // Starts in the remembered folder, or at a name formed from the dialog's name.
        target = Prompt::folder(this, T("Directory to save"),
                                opt_->text("plcdownload_dir", safeStem(name_)), false);
    } else {
        const bool zip = type == DownZip;
        // The suggested file name is the same stem with the archive's extension.
        target = Prompt::saveFile(
            this, T("Save as..."), opt_->text("plcdownload_file", QString()),
            safeStem(name_) + (zip ? QStringLiteral(".zip") : QStringLiteral(".tar.gz")),
            zip ? chooserFilter(N_("Zip archive"), "*.zip") : chooserFilter(N_("TGZ archive"), "*.tar.gz"));
    }
    // Rechecked because other work may have started while the chooser was open.
    if (gone(self) || target.isEmpty() || busy_) return;

    // The call and the writing both run off the window thread: the archive
    // is unpacked beside the folder there, and the folder changes only once
    // the whole archive was read and the operator agreed to lose what
    // differs.
    struct Fetched {
        std::shared_ptr<ProgramDownload> staged;
        std::string failure;  // empty: saved or staged
    };
    // Files also fetch a tar archive, which ProgramDownload unpacks; only the Zip type asks for
    // zip.
    const auto kind = type == DownZip ? device::ArchiveKind::Zip : device::ArchiveKind::Tar;
    work<Fetched>(
        [kind, withConfig, type, target](DeviceService& s, const Work&) {
            Fetched f;
            try {
                // The whole archive is held in memory before anything is written.
                std::string bytes = device::plcDownload(s, kind, withConfig);
                // Only Files are staged for the window thread to commit; archives are saved here
                // and return failure text, empty on success.
                if (type == DownFiles)
                    f.staged = std::make_shared<ProgramDownload>(bytes, target);
                else
                    f.failure = saveDownload(bytes, target, type == DownTgz);
            } catch (const std::exception& e) {
                // CallError, TransferError, and bad_alloc for an archive
                // that does not fit in memory.
                f.failure = e.what();
            }
            return f;
        },
        [this, type, target](JobResult<Fetched> r, bool cancelled) {
            // A job that failed as a whole becomes the failure, with nothing staged.
            Fetched f = r.ok() ? std::move(r.value()) : Fetched{nullptr, r.error()};
            QPointer<VarkoProgram> self(this);
            // A cancelled job ends here whatever it returned; staged files are never committed.
            if (cancelled) {
                programReport("plcdownload", "cancelled: " + f.failure);
                Prompt::information(this, T("Information"),
                                    T("The download was cancelled. Nothing was saved."));
                return;
            }
            ExtractResult extracted;
            if (f.failure.empty() && f.staged) {
                // Files in the target that the download would change need the operator's OK.
                // Cancel returns before commit, so the target folder stays untouched.
                if (!f.staged->differing().isEmpty()) {
                    const bool go = Prompt::askOkCancel(
                        this, T("Question"), replaceFilesText(target, f.staged->differing()),
                        Prompt::Button::Cancel);
                    if (gone(self) || !go) return;
                }
                try {
                    // A failing commit goes the same way as a failed download: the plain box, with
                    // the detail logged.
                    extracted = f.staged->commit();
                } catch (const TransferError& e) {
                    f.failure = e.what();
                }
            }
            if (!f.failure.empty()) {
                programReport("plcdownload", f.failure);
                Prompt::error(this, T("Error"), T(kLoadFailed));
                return;
            }
            // Remembered only after success: the folder itself for Files, the archive's folder for
            // archives.
            if (type == DownFiles) {
                opt_->setText("plcdownload_dir", target);
            } else {
                opt_->setText("plcdownload_file", folderOf(target));
            }
            // Stored as translated text, which restoreChoices matches through indexOf.
            opt_->setText("typedown", var_typedown->currentText());
            opt_->setFlag("kestrixdown", var_kestrixdown->isChecked());
            opt_->save();
            // Loose files land among what the folder held before: say where
            // and how many, so the operator finds them.
            const QString saved =
                type == DownFiles
                    ? fillText(T(kSavedFiles), {QString::number(extracted.files),
                                                QDir::toNativeSeparators(target)})
                    : QString();
            Prompt::information(this, T("Success"), T(kLoaded), saved);
            // The folder is not the whole archive: say what is missing.
            if (gone(self) || extracted.skipped == 0) return;
            Prompt::warning(this, T("Warning"), skippedMembersText(extracted));
        });
}

// --- long work -------------------------------------------------------------------------

void VarkoProgram::setBusy(bool busy) {
    busy_ = busy;
    // Ends the progress widget only here, when the work is done.
    if (!busy) progress_->end();
    for (QWidget* w : std::initializer_list<QWidget*>{btn_download, btn_upload, var_typedown,
                                                       var_typeup, var_cleanup})
        w->setEnabled(!busy);
    // Found by name because rowGroup keeps no pointers to its buttons.
    for (const char* name : {"btn_getkestrixrsc", "btn_getprocimg", "btn_pandrelreset"})
        if (auto* b = findChild<QPushButton*>(QLatin1String(name))) b->setEnabled(!busy);
    btn_setkestrixrsc->setEnabled(!busy);
    // The Kestrix boxes and the configuration upload follow the choice rules again, not just
    // !busy.
    if (!busy) {
        // The choices' own rules come back.
        _evt_optdown();
        _evt_optup();
        btn_setkestrixrsc->setEnabled(uploadEnabled());
    } else {
        // While busy both Kestrix boxes are off, whatever the types say.
        var_kestrixdown->setEnabled(false);
        var_kestrixup->setEnabled(false);
    }
}

// --- upload ----------------------------------------------------------------------------

// What the operator chose to send, checked and ready (transfer/core/uploadsource),
// and what a successful upload remembers.
struct VarkoProgram::UploadChoice : UploadSource {
    // Written into opt_ only after a fully successful upload, in uploadSent.
    QString rememberKey;
    QString rememberValue;
    // The configured start program, "none.py" when none is.
    QString startProgram;
};

// Returns false so callers can return its result directly.
bool VarkoProgram::refuse(const QString& text, const std::exception& e) {
    programReport("upload refused", e);
    Prompt::error(this, T("Error"), text);
    return false;
}

bool VarkoProgram::chooseFiles(UploadChoice& choice) {
    QPointer<VarkoProgram> self(this);
    const QStringList files = Prompt::openFiles(this, QStringLiteral("Upload Python program..."),
                                                opt_->text("plcupload_dir", homedir()),
                                                chooserFilter(N_("Python"), "*.py"));
    // An empty list from the chooser means nothing was chosen, and nothing changes.
    if (gone(self) || files.isEmpty()) return false;
    // prepare fills the UploadSource part; false means a refusal box was already shown.
    if (!prepare(choice, [&] { return prepareFiles(files); })) return false;
    choice.rememberKey = QStringLiteral("plcupload_dir");
    // The folder of the first chosen file is remembered.
    choice.rememberValue = folderOf(files.first());
    return true;
}

bool VarkoProgram::chooseFolder(UploadChoice& choice) {
    QPointer<VarkoProgram> self(this);
    // Here the chooser insists on an existing folder.
    const QString folder = Prompt::folder(this, T("Folder to upload"),
                                          opt_->text("plcupload_dir", homedir()), true);
    if (gone(self) || folder.isEmpty()) return false;
    if (!prepare(choice, [&] { return prepareFolder(folder); })) return false;
    choice.rememberKey = QStringLiteral("plcupload_dir");
    choice.rememberValue = folder;
    return true;
}

bool VarkoProgram::chooseArchive(bool zip, UploadChoice& choice) {
    QPointer<VarkoProgram> self(this);
    const QString archive = Prompt::openFile(
        this, zip ? T("Upload Zip archive...") : T("Upload TarGz archiv..."),
        opt_->text("plcupload_file", QString()),
        zip ? chooserFilter(N_("Zip archive"), "*.zip") : chooserFilter(N_("TGZ archive"), "*.tar.gz"),
        safeStem(name_) + (zip ? QStringLiteral(".zip") : QStringLiteral(".tar.gz")));
    // An empty name from the chooser means nothing was chosen.
    if (gone(self) || archive.isEmpty()) return false;
    if (!prepare(choice, [&] {
            return prepareArchive(archive, zip ? ArchiveFormat::Zip : ArchiveFormat::Tar);
        }))
        return false;
    // The archive's folder is remembered, not the archive.
    choice.rememberKey = QStringLiteral("plcupload_file");
    choice.rememberValue = folderOf(archive);
    return true;
}

bool VarkoProgram::prepare(UploadChoice& choice, const std::function<UploadSource()>& make) {
    try {
        // Only the UploadSource part is assigned, so the remember fields and startProgram stay as
        // they are.
        static_cast<UploadSource&>(choice) = make();
        return true;
    } catch (const UploadRefusal& e) {
        return refuse(e.text(), e);
    }
}

void VarkoProgram::plcupload() {
    // uploadEnabled is checked again even though the button follows it.
    if (!opt_ || !uploadEnabled() || busy_) return;
    QPointer<VarkoProgram> self(this);
    const int type = var_typeup->currentIndex();
    // The visible menu text, remembered as "typeup" on success.
    const QString label = var_typeup->currentText();
    // Only archive types can carry the configuration.
    const bool withConfig = type >= UpZip && var_kestrixup->isChecked();
    const bool clean = var_cleanup->isChecked();

    // Shared, because the choice must outlive both jobs and the configuration upload that may
    // follow.
    auto choice = std::make_shared<UploadChoice>();
    bool chosen = false;
    if (type == UpFiles) {
        chosen = chooseFiles(*choice);
    } else if (type == UpFolder) {
        chosen = chooseFolder(*choice);
    } else {
        chosen = chooseArchive(type == UpZip, *choice);
    }
    if (gone(self) || !chosen) return;
    // What is left out is said before anything is sent, so the operator
    // knows it whatever happens next; with nothing left, instead of sending.
    if (!choice->leftOut.isEmpty()) {
        Prompt::warning(this, T("Warning"),
                        choice->plan.items.empty()
                            ? choice->leftOut + QStringLiteral("\n\n") + nothingSentText()
                            : choice->leftOut);
        if (gone(self)) return;
    }
    // busy_ is checked again because the warning may have let other work start.
    if (choice->plan.items.empty() || busy_) return;

    // The start program is asked first: before the folder on the device is
    // emptied, the operator learns whether it survives.
    struct Start {
        std::string named;    // the configured start program, or empty
        bool missing = false; // not sent and not on the device either
    };
    // The device names the plan will create, in plan order.
    const QStringList names = deviceNames(choice->plan);
    work<Start>(
        [clean, names](DeviceService& s, const Work&) {
            Start start;
            const device::ServiceConfig config = device::readConfig(s);
            // Only a start program that is configured can be lost.
            if (device::configValue(config, "plcprogram"))
                start.named = device::startProgram(config);
            const QString named = QString::fromStdString(start.named);
            // With cleaning, the confirmation box already names what is lost. Without it, the
            // device's file list is asked only when the start program is not among the files sent.
            if (!clean && !start.named.empty() && !names.contains(named)) {
                try {
                    const auto files = device::programFiles(s);
                    // missing is true when the configured name is not on the device either.
                    start.missing =
                        std::find(files.begin(), files.end(), start.named) == files.end();
                } catch (const CallError& e) {
                    // An older service without the list: nothing is known,
                    // nothing said.
                    programReport("get_filelist", e);
                }
            }
            return start;
        },
        [this, choice, clean, names, label, withConfig](JobResult<Start> r, bool) {
            // Without the configuration nothing is sent; the failure is only logged.
            if (!r.ok()) {
                programReport("get_config", r.error());
                return;
            }
            QPointer<VarkoProgram> self(this);
            const QString named = QString::fromStdString(r.value().named);
            // Only a start program that is configured can be lost.
            const QString notSent = !named.isEmpty() && !names.contains(named) ? named : QString();
            // Cleaning always needs confirmation, and Cancel stops before anything reaches the
            // device.
            if (clean) {
                const bool go = Prompt::askOkCancel(this, T("Question"),
                                                    cleanUploadText(names, notSent),
                                                    Prompt::Button::Cancel);
                if (gone(self) || !go) return;
            } else if (r.value().missing) {
                Prompt::warning(this, T("Warning"), startProgramMissingText(notSent));
                if (gone(self)) return;
            }
            // Rechecked after the boxes, which may have let other work start.
            if (busy_) return;
            // uploadSent compares plan names against this; "none.py" matches no file unless one
            // has that name.
            choice->startProgram = named.isEmpty() ? QStringLiteral("none.py") : named;
            sendChoice(choice, clean, label, withConfig);
        });
}

void VarkoProgram::sendChoice(std::shared_ptr<UploadChoice> choice, bool clean,
                              const QString& label, bool withConfig) {
    struct Sent {
        bool cleanFailed = false;
        device::SendOutcome outcome;
    };
    work<Sent>(
        [choice, clean](DeviceService& s, const Work& w) {
            Sent sent;
            // A failed cleaning stops the job before any file is sent.
            if (clean && !device::uploadClean(s)) {
                sent.cleanFailed = true;
                return sent;
            }
            // The progress and cancel flag come with the work, so cancelling stops between files.
            sent.outcome = sendPlan(s, choice->plan, w.progress, w.cancelled.get());
            return sent;
        },
        [this, choice, label, withConfig](JobResult<Sent> r, bool) {
            // A job that failed as a whole is only logged.
            if (!r.ok()) {
                programReport("plcuploadclean", r.error());
                return;
            }
            if (r.value().cleanFailed) {
                Prompt::error(this, T("Error"),
                              T("There was an error deleting the files on the Varko."));
                return;
            }
            uploadSent(choice, r.value().outcome, label, withConfig);
        });
}

void VarkoProgram::uploadSent(const std::shared_ptr<UploadChoice>& choice,
                              const device::SendOutcome& sent, const QString& label,
                              bool withConfig) {
    using End = device::SendOutcome::End;
    QPointer<VarkoProgram> self(this);
    // The reminder at closing is due unless the start program was among
    // the files the upload reached.
    const std::size_t reached = std::min(sent.sent + 1, choice->plan.items.size());
    // Set even when the upload failed partway, so closing reminds unless the start program was
    // reached.
    uploaded_ = true;
    for (std::size_t i = 0; i < reached; ++i)
        if (choice->plan.items[i].name == choice->startProgram) uploaded_ = false;
    // Every ending other than Done is logged with its reason before its box.
    if (sent.end != End::Done) programReport("plcupload", sent.why);
    switch (sent.end) {
    case End::Done: break;
    case End::Refused:
        Prompt::error(this, T("Error"),
                      T("The Varko could not process some parts of the transmission."),
                      sentFilesText(deviceNames(choice->plan), sent.sent));
        return;
    case End::CallFailed:
        Prompt::error(this, T("Error"), T("Errors occurred during transmission"),
                      sentFilesText(deviceNames(choice->plan), sent.sent));
        return;
    case End::ReadFailed:
        // Checked before the first call, so only a file changed since then
        // gets here: the files before it are on the device.
        try {
            // Rethrown so the box can depend on the error's type; a TransferError names the file.
            std::rethrow_exception(sent.readError);
        } catch (const TransferError& e) {
            Prompt::error(this, T("Error"), sendFailedText(e));
        } catch (const std::exception&) {
            Prompt::error(this, T("Error"), T("Errors occurred during transmission"));
        }
        return;
    // Cancelled, like the other failures, remembers nothing and never sends the configuration.
    case End::Cancelled:
        Prompt::warning(this, T("Warning"),
                        cancelledUploadText(deviceNames(choice->plan), sent.sent,
                                            sent.interrupted));
        return;
    }
    // The key is one of two ASCII literals set by the choosers, so the Latin-1 conversion keeps it
    // intact.
    opt_->setText(choice->rememberKey.toLatin1().constData(), choice->rememberValue);
    opt_->setText("typeup", label);
    opt_->setFlag("kestrixup", var_kestrixup->isChecked());
    opt_->save();
    Prompt::information(this, T("Success"), T("The PLC program was transferred successfully."));
    if (gone(self)) return;
    // The configuration follows only when the archive was marked as including it and the success
    // box did not close the dialog.
    if (!withConfig) return;
    if (choice->configFile) {
        // The configuration lies in the temporary folder: its folder is not
        // worth remembering. The choice, and with it the folder, lives on
        // until that upload is done.
        setkestrixrsc(choice->configFile, false, choice);
    } else {
        // The archive was marked as including the configuration, but preparing it found none.
        Prompt::error(this, T("Error"), T("There is no Kestrix configuration in this archive."));
    }
}

}  // namespace gantrel
