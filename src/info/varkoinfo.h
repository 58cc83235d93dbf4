#pragma once
// The info window: program and service versions, a short notice, the
// project's website and, when connected, a list from the service (the PLC
// program's files, or every remote method in the extended mode).

#include <QDialog>
#include <QStringList>
#include <optional>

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The version reported by the service, or null when the call failed.
    std::optional<QString> remoteVersion();
    // The lines for the service list; empty when a call failed.
    QStringList serviceEntries(bool extended);
    void switchMode();

    DeviceServicePtr xmlcli_;
    QString version_;
    bool extended_ = false;
    QVBoxLayout* outer_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* lbl_version = nullptr;
    QLabel* lbl_website = nullptr;
};

}  // namespace gantrel
