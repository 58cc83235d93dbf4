#pragma once
// The program dialog: downloads the PLC program from the device (as loose
// files, ZIP or TGZ) and uploads one (files, a folder, ZIP or TAR), with the
// Kestrix hardware configuration, the process-image dump and the driver
// reset below. Modal; remembers its choices per connection.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "device/devicelink.h"
#include "device/program.h"
#include "service/deviceservice.h"
#include "transfer/core/programdefaults.h"
#include "transfer/core/safewalk.h"
#include "transfer/core/uploadsource.h"
#include "ui/workprogress.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QPushButton;

namespace gantrel {

class WorkProgress;

class VarkoProgram : public QDialog {
    Q_OBJECT
public:
    // Below access level 2 nothing is built (the opener does not open it then).
    VarkoProgram(QWidget* parent, DeviceServicePtr xmlcli, int xmlmode, const QString& name);

    // Program group.
    void plcdownload();
    void plcupload();
    void _evt_optdown();
    void _evt_optup();
    // Hardware configuration, process-image dump, driver reset. `filename`
    // given: that file is sent without a chooser; `rememberFolder` false
    // keeps its folder out of the remembered settings (a temporary folder).
    void getkestrixrsc();
    // `keep` holds the folder of `filename` until the upload is done.
    void setkestrixrsc(const std::optional<QString>& filename = std::nullopt,
                       bool rememberFolder = true, std::shared_ptr<void> keep = nullptr);
    void getprocimg();
    void pandrelreset();

    // "Exit", Escape and the close button: the reminder after an upload,
    // then the dialog closes.
    void _checkclose();
    void reject() override { _checkclose(); }
    void done(int result) override;

    bool uploaded() const { return uploaded_; }
    bool uploadEnabled() const { return xmlmode_ >= 3; }
    // Work on the device under way: the buttons that start work wait.
    bool busy() const { return busy_; }
    WorkProgress* progress() const { return progress_; }

private:
    void _createwidgets();
    QGroupBox* programGroup();
    QGroupBox* rowGroup(const char* title, const char* label, const char* button,
                        const char* objectName, void (VarkoProgram::*slot)());
    void restoreChoices();
    // The dialog may have been closed (connection lost) or destroyed while
    // a box waited: then nothing more is done.
    static bool gone(const QPointer<VarkoProgram>& self);
    // The upload's choosers and checks; false when the upload ends here
    // (cancelled, or refused with a box).
    struct UploadChoice;
    bool chooseFiles(UploadChoice& choice);
    bool chooseFolder(UploadChoice& choice);
    bool chooseArchive(bool zip, UploadChoice& choice);
    // Fills `choice` by `make`; a refusal shows its box and gives false.
    bool prepare(UploadChoice& choice, const std::function<UploadSource()>& make);
    bool refuse(const QString& text, const std::exception& e);
    using Fetch = std::string (*)(DeviceService&);
    void downloadToFile(const char* key, const char* suffix, const char* filterLabel,
                        const char* pattern, const char* what, Fetch fetch);
    void remember();

    // Long work on the connection's thread: the progress strip and a busy
    // cursor while it runs, the buttons that would start other work
    // disabled. `done` runs on the window thread, only while the dialog is
    // open; closing the dialog cancels the work.
    struct Work {
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void(const device::SendProgress&)> progress;
    };
    template <typename T>
    void work(const std::function<T(DeviceService&, const Work&)>& job,
              std::function<void(JobResult<T>, bool cancelled)> done);
    void setBusy(bool busy);
    // The upload once the operator agreed: clean when asked, then the files.
    void sendChoice(std::shared_ptr<UploadChoice> choice, bool clean, const QString& label,
                    bool withConfig);
    void uploadSent(const std::shared_ptr<UploadChoice>& choice,
                    const device::SendOutcome& sent, const QString& label, bool withConfig);

    DeviceServicePtr xmlcli_;
    int xmlmode_;
    QString name_;
    std::optional<ProgramDefaults> opt_;
    bool uploaded_ = false;
    bool closed_ = false;
    bool busy_ = false;
    WorkProgress* progress_ = nullptr;

    QComboBox* var_typedown = nullptr;
    QComboBox* var_typeup = nullptr;
    QCheckBox* var_kestrixdown = nullptr;
    QCheckBox* var_kestrixup = nullptr;
    QCheckBox* var_cleanup = nullptr;
    QPushButton* btn_download = nullptr;
    QPushButton* btn_upload = nullptr;
    QPushButton* btn_setkestrixrsc = nullptr;
};

template <typename T>
void VarkoProgram::work(const std::function<T(DeviceService&, const Work&)>& job,
                        std::function<void(JobResult<T>, bool cancelled)> done) {
    setBusy(true);
    DeviceServicePtr link = xmlcli_;
    Work w{progress_->begin([link] { link->interrupt(); }), progress_->relay()};
    runOn<T>(
        *xmlcli_, this, [job, w](DeviceService& s) { return job(s, w); },
        [this, done = std::move(done), cancelled = w.cancelled](JobResult<T> r) {
            // A closed dialog hears nothing more: closing cancelled the work.
            if (closed_) return;
            setBusy(false);
            done(std::move(r), *cancelled);
        });
}

}  // namespace gantrel
