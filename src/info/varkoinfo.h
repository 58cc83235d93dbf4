#pragma once
// The info window: program and service versions, a short notice, the
// project's website and, when connected, a list from the service (the PLC
// program's files, or every remote method in the extended mode).
//
// The window is built at once; what comes from the service is read on the
// connection's own thread and filled in when it comes. A content replaced
// (by a switch of the mode) or a window closed before then never hears of
// its answer.

#include <QDialog>
#include <QStringList>
#include <optional>

#include "device/info.h"
#include "service/deviceservice.h"

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace gantrel {

class VarkoInfo : public QDialog {
    Q_OBJECT
public:
    // `xmlcli` is null when not connected.
    VarkoInfo(QWidget* parent, DeviceServicePtr xmlcli, const QString& version);

    // Builds the whole content in normal or extended mode, replacing any
    // content built before.
    void _createwidgets(bool extended);
    void _checkclose();
    void visitwebsite();

    bool extended() const { return extended_; }
    // The service's answers for the current content have not come yet.
    bool reading() const { return reading_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fills the service's version and list into the content they were read for.
    void fill(QWidget* content, device::ServiceInfo& info);
    void switchMode();

    DeviceServicePtr xmlcli_;
    QString version_;
    bool extended_ = false;
    bool reading_ = false;
    QVBoxLayout* outer_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* lbl_version = nullptr;
    QLabel* lbl_website = nullptr;
    QLabel* lbl_sorbelversion = nullptr;
};

}  // namespace gantrel
