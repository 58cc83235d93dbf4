#include "watch/varkocheckclient.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "device/iotables.h"
#include "device/watchmode.h"
#include "settings/translation.h"
#include "ui/faultdetail.h"
#include "ui/mnemonics.h"
#include "ui/placement.h"
#include "ui/buttons.h"
#include "ui/failurereport.h"
#include "ui/plaintext.h"
#include "ui/prompt.h"
#include "settings/textfill.h"
#include "watch/bigspinbox.h"
#include "watch/devicewindow.h"

namespace gantrel {

namespace {

const char* const kReadErrorText =
    N_("To many errors while reading IO data. Can not show the Watch-Mode.");
const char* const kWarnText =
    N_("You want to set outputs on the Varko! Note that these are set IMMEDIATELY!!! \nIf another "
       "control program is running on the Varko, it could interfere and reset the outputs.");
const char* const kInvalidText = N_("Given value for Output '{0}' is not valid! \nReset to '{1}'");
// The main window's own text for a panel that could not be built.
const char* const kKestrixText =
    N_("Can not load Kestrix configuration. \nDid you create a hardware configuration? Please "
    "check this in Kestrix!");

const FailureReport report("watch mode");

QString deviceLabel(const Device& d) {
    return QStringLiteral("%1 | %2").arg(d.position).arg(QString::fromStdString(d.name));
}

}  // namespace

VarkoCheckClient::VarkoCheckClient(QWidget* parent, DeviceServicePtr xmlcli, int xmlmode)
    : WatchPanel(parent),
      xmlcli_(std::move(xmlcli)),
      xmlmode_(xmlmode),
      mainwin_(parent ? parent->window() : nullptr) {
    setObjectName(QStringLiteral("varkocheckclient"));
    tick_.setParent(this);
    tick_.setObjectName(QStringLiteral("tmr_workvalues"));
    tick_.setSingleShot(true);
    connect(&tick_, &QTimer::timeout, this, &VarkoCheckClient::tmr_workvalues);

    setCursor(Qt::BusyCursor);
    runOn<device::WatchTables>(
        *xmlcli_, this,
        [](DeviceService& s) {
            device::watchStart(s);
            return device::readWatchTables(s);
        },
        [this](JobResult<device::WatchTables> r) {
            // Answered inside the constructor: the opener hears of a failure
            // by the exception, as from any constructor.
            if (constructing_ && !r.ok()) r.value();
            if (r.ok())
                tablesArrived(r.value());
            else
                openingFailed(r.error(), faultDetail(r.failure()));
        });
    constructing_ = false;
}

void VarkoCheckClient::openingFailed(const std::string& why, const QString& fault) {
    opening_ = false;
    if (shut_) return;
    report("reading the IO tables", why.c_str());
    // No panel is left: the main window's pointer to it clears, and the next
    // press builds a new one. Nothing of the panel is touched after the box.
    hide();
    deleteLater();
    shut_ = true;
    const QPointer<QWidget> main = mainwin_;
    Prompt::warning(main.data(), T("Error"), T(kKestrixText), fault);
}

void VarkoCheckClient::tablesArrived(device::WatchTables& opened) {
    opening_ = false;
    unsetCursor();
    if (shut_) return;
    devices_ = std::move(opened.devices);
    std::vector<DeviceIos>& tables = opened.ios;
    ios_.resize(tables.size());
    for (std::size_t d = 0; d < tables.size(); ++d) {
        auto fill = [d](std::vector<IoEntry>& from, std::vector<IoSlot>& to, bool output) {
            to.reserve(from.size());
            for (IoEntry& e : from) {
                IoSlot s;
                s.lo = minint(e);
                s.hi = maxint(e);
                s.entry = std::move(e);
                s.output = output;
                s.device = d;
                to.push_back(std::move(s));
            }
        };
        fill(tables[d].inputs, ios_[d].inputs, false);
        fill(tables[d].outputs, ios_[d].outputs, true);
    }
    _createwidgets();
    // Embedded, the panel's keys share the main window with its own.
    assignMnemonics(window());
    _workvalues(Both, false);
}

VarkoCheckClient::~VarkoCheckClient() {
    // Nothing goes to the service from here: the main window sends psstop.
    shut_ = true;
    tick_.stop();
    for (DeviceWindow* w : windows_) {
        w->disconnect(this);
        delete w;
    }
}

void VarkoCheckClient::_createwidgets() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    auto* devicesGroup = new QGroupBox(T("Devices of Varko"), this);
    devicesGroup->setObjectName(QStringLiteral("grp_devices"));
    auto* deviceButtons = new QVBoxLayout(devicesGroup);
    for (std::size_t i = 0; i < devices_.devices().size(); ++i) {
        const Device& d = devices_.devices()[i];
        auto* b = new QPushButton(escapeMnemonic(deviceLabel(d)), devicesGroup);
        b->setObjectName(QStringLiteral("btn_device_%1").arg(d.position));
        b->setAccessibleName(deviceLabel(d));
        keepWithoutMnemonic(b);
        connect(b, &QPushButton::clicked, this, [this, i] { showwin(i); });
        deviceButtons->addWidget(b);

        auto* w = new DeviceWindow(this, d.position, QString::fromStdString(d.name),
                                   ios_[i].inputs, ios_[i].outputs);
        w->hide();
        connect(w, &DeviceWindow::bitToggled, this, [this](IoSlot* s) {
            if (auto* box = qobject_cast<QCheckBox*>(s->control.data())) s->holder.bit = box->isChecked();
            chval(*s);
        });
        connect(w, &DeviceWindow::stepped, this,
                [this](IoSlot* s, const BigInt& v) { stepSlot(*s, v); });
        connect(w, &DeviceWindow::keyPressed, this, [this](IoSlot* s) { saveoldvalue(*s); });
        connect(w, &DeviceWindow::focusLost, this,
                [this](IoSlot* s, Qt::FocusReason r) { focusLeft(*s, r); });
        connect(w, &DeviceWindow::closeRequested, this, [this, i] { hidewin(i); });
        windows_.push_back(w);
    }
    deviceButtons->addStretch(1);

    auto* controlGroup = new QGroupBox(T("Control"), this);
    controlGroup->setObjectName(QStringLiteral("grp_control"));
    auto* controls = new QVBoxLayout(controlGroup);
    auto button = [&](const char* text, const char* name, void (VarkoCheckClient::*slot)()) {
        QPushButton* b = makeButton(T(text), name, controlGroup);
        connect(b, &QPushButton::clicked, this, slot);
        controls->addWidget(b);
        return b;
    };
    btn_refresh_ = button(N_("Read all IOs"), "btn_refresh", &VarkoCheckClient::refreshvalues);
    btn_read_ = button(N_("Read just Inputs"), "btn_read", &VarkoCheckClient::readvalues);
    btn_write_ = button(N_("Write Outputs"), "btn_write", &VarkoCheckClient::writevalues);
    // Both boxes answer every change of their state, however it is made (a
    // click, the space key, an assistive tool's toggle); the panel sets them
    // itself only with their signals blocked.
    ckb_auto_ = new QCheckBox(T("Autorefresh values"), controlGroup);
    ckb_auto_->setObjectName(QStringLiteral("ckb_auto"));
    connect(ckb_auto_, &QCheckBox::toggled, this, [this](bool on) {
        autorw_ = on;
        toggleauto();
    });
    controls->addWidget(ckb_auto_, 0, Qt::AlignLeft);
    ckb_write_ = new QCheckBox(T("Write values to Varko"), controlGroup);
    ckb_write_->setObjectName(QStringLiteral("ckb_write"));
    connect(ckb_write_, &QCheckBox::toggled, this, &VarkoCheckClient::togglewrite);
    controls->addWidget(ckb_write_, 0, Qt::AlignLeft);
    controls->addStretch(1);

    btn_write_->setEnabled(canWrite());
    ckb_write_->setEnabled(false);

    row->addWidget(devicesGroup, 1, Qt::AlignTop);
    row->addWidget(controlGroup, 1, Qt::AlignTop);
}

DeviceWindow* VarkoCheckClient::deviceWindow(std::size_t index) const {
    return index < windows_.size() ? windows_[index] : nullptr;
}

// --- refresh ------------------------------------------------------------------------------

void VarkoCheckClient::_workvalues(Tables tables, bool writeOut) {
    // One read at a time; a request meanwhile is skipped, never queued. The
    // image is read on the connection's own thread: the window goes on.
    if (opening_ || reading_ || writing_ > 0 || shut_) return;
    reading_ = true;
    runOn<std::string>(
        *xmlcli_, this, [](DeviceService& s) { return device::processImage(s); },
        [this, tables, writeOut](JobResult<std::string> r) { imageArrived(tables, writeOut, r); });
}

void VarkoCheckClient::imageArrived(Tables tables, bool writeOut, JobResult<std::string>& r) {
    if (shut_) return;
    if (!r.ok()) {
        reading_ = false;
        report("reading the process image", r.error().c_str());
        readFailed();
        return;
    }
    const std::string& image = r.value();
    err_workvalues_ = 0;

    IoValue v;
    std::vector<WriteCall> calls;
    std::vector<device::OutputWrite> batch;
    // One box for the whole write: first the outputs whose displayed value
    // XML-RPC cannot carry (never sent, yet never dropped in silence), then
    // what the device refused.
    QString lines;
    for (DeviceIoSlots& device : ios_) {
        for (int t : {Inputs, Outputs}) {
            if (!(tables & t)) continue;
            for (IoSlot& slot : t == Inputs ? device.inputs : device.outputs) {
                if (&slot == editing_ || !decodeIo(slot.entry, image, v)) continue;
                if (v == slot.holder) continue;
                if (writeOut) {
                    const WriteCall call{devices_.devices()[slot.device].position, slot.entry.name};
                    if (!fitsWire(slot.entry, slot.holder)) {
                        lines += unsendableWrite(devices_, call, slot.holder.number);
                        continue;
                    }
                    batch.push_back({call.position, call.name,
                                     device::wireValue(slot.entry, slot.holder)});
                    calls.push_back(call);
                    continue;
                }
                std::swap(slot.holder, v);
                display(slot);
            }
        }
    }

    if (batch.empty()) {
        reading_ = false;
        if (!lines.isEmpty()) showFailures(lines);
        return;
    }
    runOn<std::vector<MulticallResult>>(
        *xmlcli_, this, [batch](DeviceService& s) { return device::writeOutputs(s, batch); },
        [this, calls, lines](JobResult<std::vector<MulticallResult>> w) mutable {
            if (shut_) return;
            if (w.ok())
                lines += failedWrites(devices_, calls, w.value());
            else
                // Lost outright: no box of its own, as for every write.
                report("writing outputs", w.error().c_str());
            reading_ = false;
            if (!lines.isEmpty()) showFailures(lines);
        });
}

void VarkoCheckClient::readFailed() {
    if (autorw_)
        ++err_workvalues_;
    else
        err_workvalues_ = max_errors;
    if (err_workvalues_ < max_errors) return;
    // Everything is settled before the box opens: a tick that fires under it
    // finds auto mode off and ends its chain.
    editing_ = nullptr;
    hideallwindows();
    stopAutoRefresh();
    stopWriting();
    hide();
    underBox([&] { Prompt::error(mainwin_.data(), T("Error"), T(kReadErrorText)); });
}

void VarkoCheckClient::display(IoSlot& slot) {
    if (!slot.control) return;
    if (auto* box = qobject_cast<QCheckBox*>(slot.control.data())) {
        // A refresh is not the operator: nothing may be written for it.
        const QSignalBlocker quiet(box);
        box->setChecked(slot.holder.bit);
    } else if (auto* spin = qobject_cast<BigSpinBox*>(slot.control.data())) {
        spin->setValue(slot.holder.number);
    }
}

void VarkoCheckClient::showFailures(const QString& lines) {
    underBox([&] { Prompt::error(mainwin_.data(), T("Error"), lines); });
}

bool VarkoCheckClient::underBox(const std::function<void()>& show) {
    QPointer<VarkoCheckClient> self(this);
    ++boxes_;
    show();
    if (!self) return false;
    --boxes_;
    return true;
}

// --- buttons -----------------------------------------------------------------------------

void VarkoCheckClient::refreshvalues() {
    if (!autorw_) _workvalues(Both, false);
}

void VarkoCheckClient::readvalues() {
    if (!autorw_) _workvalues(Inputs, false);
}

void VarkoCheckClient::writevalues() {
    if (!_warnwrite()) return;
    if (!autorw_) _workvalues(Outputs, true);
}

bool VarkoCheckClient::_warnwrite() {
    if (warned_) return true;
    bool ok = false;
    if (!underBox([&] { ok = Prompt::askOkCancel(mainwin_.data(), T("Warning"), T(kWarnText)); }) ||
        shut_)
        return false;
    if (ok) warned_ = true;
    return ok;
}

// --- auto refresh ------------------------------------------------------------------------

void VarkoCheckClient::toggleauto() {
    if (shut_) return;
    setQuietly(ckb_auto_, autorw_);
    btn_refresh_->setEnabled(!autorw_);
    btn_read_->setEnabled(!autorw_);
    btn_write_->setEnabled(!autorw_ && canWrite());
    if (autorw_) {
        ckb_write_->setEnabled(canWrite());
        tmr_workvalues();
        return;
    }
    stopWriting();
    ckb_write_->setEnabled(false);
    // Until the pending tick has run and ended its chain, no second chain.
    ckb_auto_->setEnabled(false);
    if (!tick_.isActive() && !inTick_) ckb_auto_->setEnabled(true);
}

void VarkoCheckClient::tmr_workvalues() {
    if (shut_) return;
    if (!autorw_) {
        ckb_auto_->setEnabled(true);
        return;
    }
    QPointer<VarkoCheckClient> self(this);
    inTick_ = true;
    _workvalues(Both, false);
    if (!self) return;
    inTick_ = false;
    if (!shut_) tick_.start(kTickMs);
}

void VarkoCheckClient::stopAutoRefresh() {
    if (!autorw_) return;
    autorw_ = false;
    toggleauto();
}

void VarkoCheckClient::stopWriting() {
    dowrite_ = false;
    setQuietly(ckb_write_, false);
}

void VarkoCheckClient::setQuietly(QCheckBox* box, bool on) {
    if (!box) return;  // the panel is still opening
    const QSignalBlocker quiet(box);
    box->setChecked(on);
}

// --- immediate writing -------------------------------------------------------------------

void VarkoCheckClient::togglewrite() {
    const bool want = ckb_write_->isChecked();
    QPointer<VarkoCheckClient> self(this);
    if (want && !_warnwrite()) {
        if (self && !shut_) stopWriting();
        return;
    }
    // The ticks ran under the warning; auto mode may have ended meanwhile.
    dowrite_ = want && autorw_ && canWrite();
    setQuietly(ckb_write_, dowrite_);
}

void VarkoCheckClient::sendOne(IoSlot& slot, WriteAnswered then) {
    if (shut_) return;
    const WriteCall call{devices_.devices()[slot.device].position, slot.entry.name};
    device::OutputWrite write{call.position, call.name, Value()};
    try {
        write.value = device::wireValue(slot.entry, slot.holder);
    } catch (const CallError& e) {
        report("writing an output", e);
        then(false, unsendableWrite(devices_, call, slot.holder.number).trimmed());
        return;
    }
    // Writes go out in the order made, on the connection's thread; a
    // refresh waits until they have all answered.
    ++writing_;
    runOn<Value>(
        *xmlcli_, this, [write](DeviceService& s) { return device::writeOutput(s, write); },
        [this, call, then = std::move(then)](JobResult<Value> r) {
            --writing_;
            if (shut_) return;
            if (!r.ok()) {
                report("writing an output", r.error().c_str());
                then(false, faultDetail(r.failure()));
                return;
            }
            then(true, failedWrites(devices_, {call}, {MulticallResult(r.value())}));
        });
}

void VarkoCheckClient::chval(IoSlot& slot) {
    // Failed outright: no box; the display keeps the operator's value.
    if (dowrite_)
        sendOne(slot, [this](bool sent, const QString& lines) {
            if (sent && !lines.isEmpty()) showFailures(lines);
        });
    editing_ = nullptr;
}

void VarkoCheckClient::stepSlot(IoSlot& slot, const BigInt& value) {
    slot.holder.number = value;
    chval(slot);
}

// --- the edit protocol -------------------------------------------------------------------

void VarkoCheckClient::saveoldvalue(IoSlot& slot) {
    // The holder is not touched by typing, so it keeps the value to go back to.
    if (!editing_) editing_ = &slot;
}

void VarkoCheckClient::focusLeft(IoSlot& slot, Qt::FocusReason reason) {
    // A context menu of the field is not leaving it, and neither is a box of
    // the panel taking the focus: the operator's one step or one leave is
    // answered by one write and one box, and a field that lost the focus to
    // that box (the field left for, say) was never left by the operator.
    if (reason == Qt::PopupFocusReason || hiding_ || boxes_ > 0) return;
    spinboxkey(slot);
}

void VarkoCheckClient::spinboxkey(IoSlot& slot) {
    // The reset box of this very check takes the focus: that is not a new edit.
    if (resetting_ == &slot) return;
    auto* spin = qobject_cast<BigSpinBox*>(slot.control.data());
    if (!spin || shut_) {
        if (editing_ == &slot) editing_ = nullptr;
        return;
    }
    const BigInt before = slot.holder.number;
    const std::optional<BigInt> typed = spin->textValue();
    if (!typed || *typed < slot.lo || slot.hi < *typed) {
        resetEdit(slot, before);
        return;
    }
    slot.holder.number = *typed;
    spin->setValue(*typed);
    if (!dowrite_) {
        editing_ = nullptr;
        return;
    }
    // The edit ends as the write goes out: a refresh reads the image after
    // the write, on the same connection. A write that fails outright takes
    // the edit up again when its answer comes, unless another has begun.
    editing_ = nullptr;
    IoSlot* const sent = &slot;
    sendOne(slot, [this, sent, before](bool ok, const QString& lines) {
        if (!ok) {
            if (!editing_) editing_ = sent;
            resetEdit(*sent, before, lines);
            return;
        }
        if (!lines.isEmpty()) showFailures(lines);
    });
}

void VarkoCheckClient::resetEdit(IoSlot& slot, const BigInt& before, const QString& why) {
    auto* spin = qobject_cast<BigSpinBox*>(slot.control.data());
    if (!spin) return;
    // Back to this field's own value; the edit goes on.
    slot.holder.number = before;
    spin->setValue(before);
    QPointer<BigSpinBox> field(spin);
    resetting_ = &slot;
    if (!underBox([&] {
            Prompt::error(windows_[slot.device], T("Error"),
                          fillText(T(kInvalidText), {QString::fromStdString(slot.entry.name),
                                                     QString::fromStdString(before.str())}),
                          why);
        }))
        return;
    resetting_ = nullptr;
    if (field && !shut_) field->setFocus(Qt::OtherFocusReason);
}

// --- device windows ----------------------------------------------------------------------

void VarkoCheckClient::showwin(std::size_t index) {
    DeviceWindow* w = deviceWindow(index);
    if (!w) return;
    if (!w->isHidden()) {
        hidewin(index);
        return;
    }
    w->build();
    // Beside the main window the first time; where the operator put it after.
    if (!w->placed()) {
        w->adjustSize();
        placeBeside(w, window());
        w->setPlaced();
    }
    w->show();
    w->raise();
}

void VarkoCheckClient::hidewin(std::size_t index) {
    DeviceWindow* w = deviceWindow(index);
    if (!w || !endEdit(index)) return;
    quietHide(w);
}

void VarkoCheckClient::hideallwindows() {
    if (editing_ && !endEdit(editing_->device)) return;
    for (DeviceWindow* w : windows_) quietHide(w);
}

bool VarkoCheckClient::endEdit(std::size_t index) {
    // Checked as if its field had lost the focus, before anything is hidden:
    // the check may open a box, under which the panel may be destroyed.
    if (!editing_ || editing_->device != index) return true;
    QPointer<VarkoCheckClient> self(this);
    if (editing_->output) spinboxkey(*editing_);
    if (!self) return false;
    editing_ = nullptr;
    return true;
}

void VarkoCheckClient::quietHide(DeviceWindow* w) {
    // The edit is over: the field losing the focus with its window is no new check.
    hiding_ = true;
    w->hide();
    hiding_ = false;
}

void VarkoCheckClient::shutdown() {
    shut_ = true;
    tick_.stop();
    editing_ = nullptr;
    hideallwindows();
}

}  // namespace gantrel
