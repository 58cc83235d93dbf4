#pragma once
// The program dialog: downloads the PLC program from the device (as loose
// files, ZIP or TGZ) and uploads one (files, a folder, ZIP or TAR), with the
// Kestrix hardware configuration, the process-image dump and the driver
// reset below. Modal; remembers its choices per connection.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>

#include "service/deviceservice.h"
#include "transfer/core/programdefaults.h"
#include "transfer/core/safewalk.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QPushButton;

namespace gantrel {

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
    void setkestrixrsc(const std::optional<QString>& filename = std::nullopt,
                       bool rememberFolder = true);
    void getprocimg();
    void pandrelreset();

    // "Exit", Escape and the close button: the reminder after an upload,
    // then the dialog closes.
    void _checkclose();
    void reject() override { _checkclose(); }
    void done(int result) override;

    bool uploaded() const { return uploaded_; }
    bool uploadEnabled() const { return xmlmode_ >= 3; }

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
    static void checkWalk(const WalkResult& walk, const QString& folder);
    bool refuse(const QString& text, const std::exception& e);
    // True when the device's program folder lacks `startProgram`; false
    // also when the service cannot list it.
    bool startProgramMissing(const QString& startProgram);
    void downloadToFile(const char* key, const char* suffix, const char* filterLabel,
                        const char* pattern, const char* method);
    void remember();

    DeviceServicePtr xmlcli_;
    int xmlmode_;
    QString name_;
    std::optional<ProgramDefaults> opt_;
    bool uploaded_ = false;
    bool closed_ = false;

    QComboBox* var_typedown = nullptr;
    QComboBox* var_typeup = nullptr;
    QCheckBox* var_kestrixdown = nullptr;
    QCheckBox* var_kestrixup = nullptr;
    QCheckBox* var_cleanup = nullptr;
    QPushButton* btn_download = nullptr;
    QPushButton* btn_upload = nullptr;
    QPushButton* btn_setkestrixrsc = nullptr;
};

}  // namespace gantrel
