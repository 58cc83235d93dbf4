#pragma once
// The developer panel: a development folder on the desktop, its files in a
// list, and two buttons that push the selected files to the controller,
// with or without stopping and starting the PLC program around the upload.

#include <QPointer>
#include <QString>
#include <QStringList>

#include "service/deviceservice.h"
#include "ui/windowroles.h"
#include "settings/mytools.h"
#include "storage/pyvalue.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace gantrel {

class WorkProgress;

class VarkoDevelop : public DeveloperPanel {
    Q_OBJECT
public:
    // The list never holds more entries than this.
    static constexpr int kMaxFiles = 1000;

    // Below access level 3 nothing is built and nothing is remembered.
    VarkoDevelop(QWidget* parent, DeviceServicePtr xmlcli, int xmlmode, const QString& name);

    // Stores the remembered settings; hiding and destroying are the main
    // window's business.
    void _checkclose() override;
    void shutdown() override;

    void btn_selectpath();
    void load_pathfiles(bool silent);
    void select_pathfiles();
    void refresh_stats();
    void btn_domyjob(bool stop_restart);

    // A push under way: the push buttons and the folder choice wait.
    bool busy() const { return busy_; }
    WorkProgress* progress() const { return progress_; }

    bool pathselected() const { return pathselected_; }
    const QString& watchpath() const { return watchpath_; }
    const QStringList& watchfiles() const { return watchfiles_; }

private:
    void _createwidgets();
    // Boxes and the chooser belong to the main window.
    QWidget* boxParent() { return window(); }

    DeviceServicePtr xmlcli_;
    QString name_;
    DeviceDefaults store_;
    bool built_ = false;
    bool shutdown_ = false;
    bool busy_ = false;
    PyValue opt_;
    bool pathselected_ = false;
    QString watchpath_;
    QStringList watchfiles_;

    QPushButton* btn_select_ = nullptr;
    QLabel* lbl_watchpath_ = nullptr;
    QTreeWidget* tree_files_ = nullptr;
    QPushButton* btn_stopuploadstart_ = nullptr;
    QPushButton* btn_justupload_ = nullptr;
    WorkProgress* progress_ = nullptr;
};

}  // namespace gantrel
