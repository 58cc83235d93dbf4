#include "options/serviceoptionsdialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/config.h"
#include "device/devicelink.h"
#include "options/optionwidgets.h"
#include "settings/mytools.h"
#include "ui/prompt.h"

namespace gantrel {

ServiceOptionsDialog::ServiceOptionsDialog(QWidget* parent, DeviceServicePtr xmlcli)
    : OptionsDialog(parent), xmlcli_(std::move(xmlcli)) {
    setWindowTitle(T("Varko Python PLC Options"));
    main_ = new QVBoxLayout(this);
    main_->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
    auto* reading = new QLabel(T("Reading the settings from the Varko..."), this);
    reading->setObjectName(QStringLiteral("lbl_reading"));
    main_->addWidget(reading);
    lbl_reading_ = reading;
    setCursor(Qt::BusyCursor);
}

ServiceOptionsDialog::~ServiceOptionsDialog() = default;

void ServiceOptionsDialog::startOpening(std::function<KeepOpening(DeviceService&)> read) {
    if (!xmlcli_) {
        openingFailed("no connection");
        constructing_ = false;
        return;
    }
    // The dialog is the context: a dialog closed before the answer came is
    // gone when it comes, and the answer is dropped.
    runOn<KeepOpening>(*xmlcli_, this, std::move(read), [this](JobResult<KeepOpening> r) {
        if (!r.ok()) {
            openingFailed(r.error());
            return;
        }
        if (stage_ != Stage::Opening) return;  // closed while it was reading
        dc_ = r.value()();
        stage_ = Stage::Open;
        unsetCursor();
        build();
    });
    constructing_ = false;
}

void ServiceOptionsDialog::openingFailed(const std::string& why) {
    if (stage_ != Stage::Opening) return;
    stage_ = Stage::Failed;
    unsetCursor();
    if (constructing_ || !isVisible()) {
        // Never shown: exec() returns at once, and the opener's window
        // carries the box.
        reportLoadFailure(parentWidget() ? parentWidget() : this, why);
        return;
    }
    // Closed first, so that the box stands over the opener alone. After the
    // box nothing of the dialog is touched: it may be gone.
    QPointer<QWidget> opener = parentWidget();
    done(Rejected);
    reportLoadFailure(opener ? opener.data() : nullptr, why);
}

QVBoxLayout* ServiceOptionsDialog::makeFrame(const char* xmlrpcName) {
    delete lbl_reading_;
    lbl_reading_ = nullptr;
    common_ = std::make_unique<CommonOptionFields>(this, xmlrpcName);
    return main_;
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
    if (stage_ == Stage::Failed) return Rejected;
    return OptionsDialog::exec();
}

void ServiceOptionsDialog::done(int result) {
    // Closed while reading: a late answer finds nothing to build.
    if (stage_ == Stage::Opening) stage_ = Stage::Failed;
    OptionsDialog::done(result);
}

void ServiceOptionsDialog::_checkclose() {
    // The save's answer decides whether the dialog closes.
    if (saving_) return;
    if (dc_ && _changesdone() && !confirmDiscard(this)) return;
    done(dorestart_ ? Accepted : Rejected);
}

void ServiceOptionsDialog::setSaving(bool on) {
    // A second save, or closing, would race the one under way.
    if (on) {
        saveWasEnabled_ = common_->btn_save->isEnabled();
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
    saving_ = on;
    common_->btn_save->setEnabled(!on && saveWasEnabled_);
    common_->btn_close->setEnabled(!on);
}

void ServiceOptionsDialog::_setappdata() {
    if (!dc_ || saving_) return;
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
    setSaving(true);
    const bool flag = *restart;
    runOn<bool>(
        *xmlcli_, this,
        [config, flag](DeviceService& s) { return device::writeConfig(s, config, flag); },
        [this, config, flag](JobResult<bool> answer) mutable {
            saveAnswered(answer, std::move(config), flag);
        });
}

void ServiceOptionsDialog::saveAnswered(JobResult<bool>& answer, ServiceConfig sent, bool restart) {
    setSaving(false);
    QPointer<ServiceOptionsDialog> self(this);
    if (reportSave(this, answer) != SaveOutcome::Saved || !self) return;
    dc_ = std::move(sent);
    dorestart_ = restart;
    Prompt::information(this, T("Information"), T("Settings saved"));
    if (self) _checkclose();
}

}  // namespace gantrel
