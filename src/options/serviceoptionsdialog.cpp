#include "options/serviceoptionsdialog.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "options/optionwidgets.h"
#include "settings/mytools.h"
#include "ui/prompt.h"

namespace gantrel {

ServiceOptionsDialog::ServiceOptionsDialog(QWidget* parent, DeviceServicePtr xmlcli)
    : OptionsDialog(parent), xmlcli_(std::move(xmlcli)) {}

ServiceOptionsDialog::~ServiceOptionsDialog() = default;

bool ServiceOptionsDialog::loadAll(const std::function<ServiceConfig(DeviceService&)>& read) {
    try {
        if (!xmlcli_) throw std::runtime_error("no connection");
        dc_ = read(*xmlcli_);
        return true;
    } catch (const std::exception& e) {
        // The dialog is not shown yet; its opener's window carries the box.
        reportLoadFailure(parentWidget() ? parentWidget() : this, e);
        return false;
    }
}

QVBoxLayout* ServiceOptionsDialog::makeFrame(const char* xmlrpcName) {
    setWindowTitle(T("Varko Python PLC Options"));
    auto* main = new QVBoxLayout(this);
    main->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
    common_ = std::make_unique<CommonOptionFields>(this, xmlrpcName);
    return main;
}

void ServiceOptionsDialog::connectCommonFields() {
    connect(common_->btn_save, &QPushButton::clicked, this, &ServiceOptionsDialog::_setappdata);
    connect(common_->btn_close, &QPushButton::clicked, this, &ServiceOptionsDialog::_checkclose);
    // The state change, not the click: a screen reader's toggle starts the
    // same work, and one click starts it once. Queued, because the work may
    // ask a question, and the dialog may be gone when it is answered: Qt
    // still touches the box after emitting toggled, so no question may be
    // open inside that signal.
    connect(
        common_->ckb_xmlrpc, &QCheckBox::toggled, this,
        [this] {
            if (common_->xmlrpcChangeKept()) xmlrpcChanged();
        },
        Qt::QueuedConnection);
}

int ServiceOptionsDialog::exec() {
    if (!dc_) return Rejected;
    return OptionsDialog::exec();
}

void ServiceOptionsDialog::_checkclose() {
    if (dc_ && _changesdone() && !confirmDiscard(this)) return;
    done(dorestart_ ? Accepted : Rejected);
}

void ServiceOptionsDialog::_setappdata() {
    if (!dc_) return;
    QPointer<ServiceOptionsDialog> self(this);
    if (!_changesdone()) {
        Prompt::information(this, T("Information"), T("You have not made any changes to save."));
        if (self) _checkclose();
        return;
    }
    if (!_checkvalues()) return;
    // The edits go into a copy: the stored configuration changes only when
    // the service took them, so a refused save still counts as unsaved.
    ServiceConfig config = edited();
    if (!common_->xmlrpcSaveConfirmed(*dc_, config) || !self) return;
    const std::optional<bool> restart = askSave();
    if (!self || !restart) return;
    const DeviceServicePtr cli = xmlcli_;
    if (sendConfig(this, *cli, config, *restart) != SaveOutcome::Saved || !self) return;
    dc_ = std::move(config);
    dorestart_ = *restart;
    Prompt::information(this, T("Information"), T("Settings saved"));
    if (self) _checkclose();
}

}  // namespace gantrel
