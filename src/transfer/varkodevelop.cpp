/*
 * A panel that lists the files of one desktop folder and pushes the selected ones to the device as
 * a background job. The constructor restores folder and selection and fills the list. A new folder
 * goes through btn_selectpath, then load_pathfiles, then select_pathfiles, then refresh_stats, and
 * watchfiles_ always mirrors the rows selected in the list. btn_domyjob plans the upload, sets
 * busy_ and hands runUploadJob to the service. Its finishing callback clears busy_ and shows the
 * outcome, unless shutdown_ was set, after which late callbacks and choosers change nothing.
 */
#include "transfer/varkodevelop.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "transfer/core/developjob.h"
#include "transfer/core/developsettings.h"
#include "transfer/core/refusals.h"
#include "transfer/core/safewalk.h"
#include "ui/mnemonics.h"
#include "ui/failurereport.h"
#include "ui/workprogress.h"
#include "device/devicelink.h"
#include "ui/prompt.h"

namespace gantrel {

namespace {

// Receives a label and an error or reason for failures that are logged instead of shown, such as
// each entry of a job's failures list.
const FailureReport developReport("developer panel");

// Folders visited per listing: a tree far larger than any development folder
// is cut off instead of being walked for minutes.
constexpr int kMaxFolders = 20000;
// Width of the path label, counted in widths of the digit '0'; refresh_stats elides longer paths
// in the middle.
constexpr int kPathLabelChars = 50;
// Rows the file list shows at once; its height is fixed to this many rows.
constexpr int kListRows = 15;

// The 1000 in the text matches kMaxFiles, the cap given to the walk; shown when the walk reports
// it was truncated.
const char* const kTooManyFiles =
    N_("Found more than 1000 files! Only 1000 files can be shown in this dialog, all other will "
    "be ignored.");
// Shown only after a job with result 0 whose outcome asks for the reminder.
const char* const kReminder =
    N_("A PLC program has been uploaded. Please check the PLC options to see if the correct "
    "program is specified as the start program.");

// An existing folder whose entries can be listed; a file or a dangling path
// is not one.
bool isListableFolder(const QString& path) {
    // Listing a folder needs it to be readable, and reaching its entries needs the execute
    // permission.
    const QFileInfo info(path);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

// Boxes only: every remote call is done by now, and the panel may be gone
// once a box has been closed.
void reportOutcome(QPointer<QWidget> parent, const JobOutcome& out, const QStringList& names) {
    // Failures collected during the job are logged first, whatever the result.
    for (const auto& [what, why] : out.failures) developReport(what, why);
    // At most one of these boxes appears, and the first matching case wins. A result of -3 shows
    // the cancelled warning even if a read failed too, and a result of 0 without a reminder shows
    // nothing.
    if (out.result == -3)
        Prompt::warning(parent, T("Warning"),
                        cancelledUploadText(names, out.send.sent, out.send.interrupted));
    else if (out.readFailed)
        Prompt::error(parent, T("Error"), sendFailedText(*out.readFailed));
    else if (out.result == 0 && out.reminder)
        Prompt::information(parent, T("Information"), T(kReminder));
    else if (out.result == -1)
        Prompt::error(parent, T("Error"), T("The Varko could not process some parts of the transmission."),
                      sentFilesText(names, out.send.sent));
    else if (out.result == -2)
        Prompt::error(parent, T("Error"), T("Errors occurred during transmission"),
                      sentFilesText(names, out.send.sent));
    // Outside the chain above: a failed restart is reported as a further box, even after a success
    // or cancel box.
    if (out.startFailed)
        Prompt::error(parent, T("Error"),
                      T("The PLC program could not be started again. Please check its state."));
}

}  // namespace

VarkoDevelop::VarkoDevelop(QWidget* parent, DeviceServicePtr xmlcli, int xmlmode,
                           const QString& name)
    : DeveloperPanel(parent),
      xmlcli_(std::move(xmlcli)),
      name_(name),
      store_(DeviceDefaults::developer()) {
    // Without a service, as well as below level 3, built_ stays false, so every method returns at
    // its first check and _checkclose saves nothing.
    if (xmlmode < 3 || !xmlcli_) return;
    built_ = true;
    // Settings remembered under the panel's name; _checkclose writes the changed fields back into
    // this same opt_.
    opt_ = store_._loaddefaults(name_);
    const DevelopSettings s = DevelopSettings::fromEntry(opt_, homedir());
    pathselected_ = s.pathselected;
    watchpath_ = s.watchpath;
    // Only files of a listing are ever sent; without a folder nothing is listed.
    if (pathselected_) watchfiles_ = s.watchfiles;
    // The widgets must exist before the list is filled and before refresh_stats touches the
    // buttons and the label.
    _createwidgets();
    // Embedded, the panel's keys share the main window with its own.
    assignMnemonics(window());
    // Silent, so a restored folder that is now cut short or unreadable raises no box at start-up.
    // The restored watchfiles_ become the selection, and select_pathfiles then keeps only the rows
    // actually found, which drops remembered files that are no longer in the folder.
    if (pathselected_) load_pathfiles(true);
    // Needed when no folder was restored; otherwise load_pathfiles has already called it.
    refresh_stats();
}

void VarkoDevelop::_createwidgets() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(T("File watcher for PLC development"), this);
    group->setObjectName(QStringLiteral("grp_watcher"));
    outer->addWidget(group);
    auto* grid = new QGridLayout(group);

    auto* caption = new QLabel(T("Path to list files:"), group);
    caption->setObjectName(QStringLiteral("lbl_pathcaption"));
    caption->setTextFormat(Qt::PlainText);
    btn_select_ = new QPushButton(T("Select path"), group);
    btn_select_->setObjectName(QStringLiteral("btn_selectpath"));
    connect(btn_select_, &QPushButton::clicked, this, &VarkoDevelop::btn_selectpath);
    grid->addWidget(caption, 0, 0, Qt::AlignLeft);
    grid->addWidget(btn_select_, 0, 1, Qt::AlignRight);

    lbl_watchpath_ = new QLabel(group);
    lbl_watchpath_->setObjectName(QStringLiteral("lbl_watchpath"));
    lbl_watchpath_->setTextFormat(Qt::PlainText);
    lbl_watchpath_->setAccessibleName(T("Watched folder"));
    // For example, with a '0' 7 pixels wide the label is 350 pixels wide, however long the path
    // is.
    lbl_watchpath_->setFixedWidth(kPathLabelChars *
                                  lbl_watchpath_->fontMetrics().horizontalAdvance(QLatin1Char('0')));
    grid->addWidget(lbl_watchpath_, 1, 0, 1, 2);

    tree_files_ = new QTreeWidget(group);
    tree_files_->setObjectName(QStringLiteral("tree_files"));
    tree_files_->setAccessibleName(T("Files to upload"));
    tree_files_->setColumnCount(1);
    tree_files_->setHeaderHidden(true);
    tree_files_->setRootIsDecorated(false);
    tree_files_->setUniformRowHeights(true);
    // Several files can be picked with Shift or Ctrl. Each change fires itemSelectionChanged,
    // which rebuilds watchfiles_ through select_pathfiles.
    tree_files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // An ever-present scroll bar keeps the list's inner width the same whether or not it
    // overflows.
    tree_files_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree_files_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Four pixels per row above the font height. For example, a font 16 high gives 20-pixel rows
    // and 300 pixels plus both frames.
    const int rowHeight = tree_files_->fontMetrics().height() + 4;
    tree_files_->setFixedHeight(kListRows * rowHeight + 2 * tree_files_->frameWidth());
    connect(tree_files_, &QTreeWidget::itemSelectionChanged, this, &VarkoDevelop::select_pathfiles);
    grid->addWidget(tree_files_, 2, 0, 1, 2);

    btn_stopuploadstart_ = new QPushButton(T("Stop / Upload / Start"), group);
    btn_stopuploadstart_->setObjectName(QStringLiteral("btn_stopuploadstart"));
    btn_stopuploadstart_->setAccessibleName(T("Stop / Upload / Start"));
    // The first button stops and restarts the PLC program around the upload; the second only
    // sends.
    connect(btn_stopuploadstart_, &QPushButton::clicked, this, [this] { btn_domyjob(true); });
    btn_justupload_ = new QPushButton(T("Just upload"), group);
    btn_justupload_->setObjectName(QStringLiteral("btn_justupload"));
    btn_justupload_->setAccessibleName(T("Just upload"));
    connect(btn_justupload_, &QPushButton::clicked, this, [this] { btn_domyjob(false); });
    auto* jobs = new QHBoxLayout;
    jobs->addWidget(btn_stopuploadstart_);
    jobs->addWidget(btn_justupload_);
    grid->addLayout(jobs, 3, 0, 1, 2);
    // shutdown and btn_domyjob drive this widget; its begin gives the cancel flag the job reads.
    progress_ = new WorkProgress(group);
    grid->addWidget(progress_, 4, 0, 1, 2);

    setTabOrder(btn_select_, tree_files_);
    setTabOrder(tree_files_, btn_stopuploadstart_);
    setTabOrder(btn_stopuploadstart_, btn_justupload_);
}

void VarkoDevelop::_checkclose() {
    // An unbuilt panel never loaded opt_, so it writes nothing back.
    if (!built_) return;
    // The three fields go into opt_ first; other entries already in opt_ are stored unchanged.
    DevelopSettings{pathselected_, watchpath_, watchfiles_}.storeInto(opt_);
    // A failed save is not reported; the panel goes on as before.
    store_._savedefaults(name_, opt_);
}

void VarkoDevelop::shutdown() {
    // No timer and no window of its own; a chooser that returns after this
    // changes nothing.
    shutdown_ = true;
    // A push under way stops sending at once; plcstart still follows a
    // plcstop. Its answer is dropped.
    if (busy_) {
        progress_->cancel();
        // Ended here because the finishing callback returns before ending it once shutdown_ is
        // set.
        progress_->end();
    }
}

void VarkoDevelop::btn_selectpath() {
    // No folder change while a push runs, since the list and watchfiles_ would change under it.
    if (!built_ || busy_) return;
    // The chooser may return after the panel is gone or shut down, so self and shutdown_ are
    // checked after it.
    QPointer<VarkoDevelop> self(this);
    const QString chosen =
        Prompt::folder(boxParent(), T("Directory to watch"), watchpath_, /*mustExist=*/false);
    if (!self || shutdown_ || chosen.isEmpty()) return;
    if (isListableFolder(chosen)) {
        pathselected_ = true;
        watchpath_ = cleanFolder(chosen);
        // Not silent: a cut-short or unreadable listing is reported. The old watchfiles_ are full
        // paths, so in a different folder none of them match and the selection starts empty.
        load_pathfiles(false);
    } else {
        Prompt::error(boxParent(), T("Error"), T("Can not open the selected folder."));
    }
    // The error box or load_pathfiles's boxes may also outlive the panel.
    if (!self || shutdown_) return;
    refresh_stats();
}

void VarkoDevelop::load_pathfiles(bool silent) {
    if (!built_) return;
    // The same cleaned root is used for the walk and for deviceName, so the relative names come
    // out alike.
    const QString root = cleanFolder(watchpath_);
    WalkOptions options;
    options.maxFiles = kMaxFiles;
    options.maxFolders = kMaxFolders;
    options.sortFiles = true;
    // The walk stops at kMaxFiles files and kMaxFolders folders and returns the files sorted, so
    // the list order is stable.
    const WalkResult walk = create_filelist(root, options);

    {
        // One selection change at the end, not one per cleared or added row:
        // the list's own signals would otherwise empty `watchfiles` first.
        const QSignalBlocker blocker(tree_files_);
        tree_files_->clear();
        QList<QTreeWidgetItem*> items;
        items.reserve(walk.files.size());
        for (const QString& path : walk.files) {
            // A file that cannot have a device name is left out of the list without a box.
            const std::optional<QString> name = deviceName(root, path);
            if (!name) continue;
            auto* item = new QTreeWidgetItem(QStringList{*name});
            // The row shows the device name but keeps the full path, which select_pathfiles reads
            // back into watchfiles_.
            item->setData(0, Qt::UserRole, path);
            items.push_back(item);
        }
        // Adding all rows in one call keeps row numbers equal to positions in items, which the
        // loop below relies on.
        tree_files_->addTopLevelItems(items);

        // Full paths, compared the same way as the paths stored in each row.
        const QSet<QString> wanted(watchfiles_.cbegin(), watchfiles_.cend());
        QItemSelection selection;
        QAbstractItemModel* model = tree_files_->model();
        for (int row = 0; row < items.size(); ++row) {
            if (!wanted.contains(items[row]->data(0, Qt::UserRole).toString())) continue;
            const QModelIndex index = model->index(row, 0);
            selection.merge(QItemSelection(index, index), QItemSelectionModel::Select);
        }
        // One select call replaces the whole selection, and the blocker holds back its signal.
        tree_files_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // Runs after the blocker is gone and even when silent, so watchfiles_ and the buttons always
    // end up matching the list.
    select_pathfiles();
    if (silent) return;
    // One box: the list is cut short, whatever the cause.
    if (walk.truncated) {
        Prompt::warning(boxParent(), T("Warning"), T(kTooManyFiles));
    } else if (walk.folderLimitHit) {
        Prompt::warning(boxParent(), T("Warning"),
                        T("Found more than {0} folders! Files in the further folders are not "
                          "shown.")
                            .replace(QLatin1String("{0}"), QString::number(kMaxFolders)));
    } else if (!walk.unreadable.isEmpty()) {
        Prompt::warning(boxParent(), T("Warning"),
                        T("The folder {0} can not be read. Its files are not shown.")
                            .replace(QLatin1String("{0}"), shownName(walk.unreadable)));
    }
}

void VarkoDevelop::select_pathfiles() {
    if (!built_) return;
    QStringList selected;
    // Going by row keeps watchfiles_ in the list's sorted order, not the order of clicks.
    for (int row = 0; row < tree_files_->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = tree_files_->topLevelItem(row);
        if (item->isSelected()) selected << item->data(0, Qt::UserRole).toString();
    }
    watchfiles_ = selected;
    refresh_stats();
}

void VarkoDevelop::refresh_stats() {
    if (!built_) return;
    // The push buttons need at least one selected file and no push running; the folder button only
    // needs no push running.
    const bool any = !watchfiles_.isEmpty() && !busy_;
    btn_stopuploadstart_->setEnabled(any);
    btn_justupload_->setEnabled(any);
    btn_select_->setEnabled(!busy_);
    const QFontMetrics fm = lbl_watchpath_->fontMetrics();
    // The label's fixed width bounds the elided text; the tooltip and the accessible description
    // carry the full path.
    lbl_watchpath_->setText(fm.elidedText(watchpath_, Qt::ElideMiddle, lbl_watchpath_->width()));
    lbl_watchpath_->setToolTip(watchpath_);
    lbl_watchpath_->setAccessibleDescription(watchpath_);
}

void VarkoDevelop::btn_domyjob(bool stop_restart) {
    // shutdown_ also blocks here, so nothing new starts once the panel is shutting down.
    if (!built_ || shutdown_ || busy_ || watchfiles_.isEmpty()) return;
    // Held as QPointer so the boxes shown at the end get no parent that was destroyed meanwhile.
    const QPointer<QWidget> parent(boxParent());
    // Shared between the job, which sends it, and the finishing callback, which lists its device
    // names.
    auto plan = std::make_shared<UploadPlan>();
    // Every file is checked before busy_ is set or any call goes out; a refusal shows its box and
    // nothing starts.
    try {
        *plan = planDevelopUpload(cleanFolder(watchpath_), watchfiles_);
    } catch (const TransferError& e) {
        developReport("upload refused", e);
        Prompt::error(parent, T("Error"), refusalText(e));
        return;
    }
    // Set before the job starts, so the buttons are disabled while it runs.
    busy_ = true;
    refresh_stats();
    // The cancel callback holds its own copy of the service pointer, not this panel.
    DeviceServicePtr link = xmlcli_;
    // The returned flag is handed to the job, which reads it while it sends.
    auto cancelled = progress_->begin([link] { link->interrupt(); });
    auto relay = progress_->relay();
    // The first lambda runs the upload against the service; the second receives its outcome or
    // error on the panel.
    runOn<JobOutcome>(
        *xmlcli_, this,
        [plan, stop_restart, relay, cancelled](DeviceService& s) {
            return runUploadJob(s, *plan, stop_restart, relay, cancelled.get());
        },
        [this, plan, parent](JobResult<JobOutcome> r) {
            // After shutdown the outcome is dropped, because shutdown has already ended the
            // progress widget.
            if (shutdown_) return;
            busy_ = false;
            progress_->end();
            refresh_stats();
            // A job that failed as a whole is only logged; no box is shown.
            if (!r.ok()) {
                developReport("upload failed", r.error());
                return;
            }
            // The boxes list device names in plan order, which sent counts refer to.
            reportOutcome(parent, r.value(), deviceNames(*plan));
        },
        // Once plcstop went out, plcstart must follow even when the
        // connection is left meanwhile.
        stop_restart);
}

}  // namespace gantrel
