#pragma once
// The watch panel: one button per device module, a control group, and one
// window per device with its live inputs and outputs. Outputs can be written
// all at once ("Write Outputs") or the moment they change ("Write values to
// Varko"), from access level 3 on.
//
// The panel's opening calls (psstart and the three tables) run on the
// connection's own thread; the panel builds its buttons and windows when
// they answer. When they fail, the opener learns it as for every window
// whose opening fails: a panel whose answer came while it was being made
// (a service in this process) throws from its constructor, and the main
// window shows its message; a panel whose answer comes later shows that
// same message itself and goes away, leaving no panel. A failed first read
// of the image leaves a panel that has given up.

#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/devicelink.h"
#include "service/deviceservice.h"
#include "ui/windowroles.h"
#include "device/iotables.h"
#include "watch/ioslot.h"
#include "device/writeresults.h"

class QCheckBox;
class QPushButton;

namespace gantrel {

class DeviceWindow;

class VarkoCheckClient : public WatchPanel {
    Q_OBJECT
public:
    static constexpr int max_errors = 25;
    static constexpr int kTickMs = 200;

    VarkoCheckClient(QWidget* parent, DeviceServicePtr xmlcli, int xmlmode = 0);
    ~VarkoCheckClient() override;

    // WatchPanel
    bool gaveUp() const override { return err_workvalues_ >= max_errors; }
    void hideallwindows() override;
    void stopAutoRefresh() override;
    void stopWriting() override;
    void shutdown() override;

    int err_workvalues() const { return err_workvalues_; }
    // The opening calls, a read of the image, or the write that follows it,
    // have not come back.
    bool reading() const { return opening_ || reading_; }
    // The tables have not come yet: the panel has no buttons or windows.
    bool opening() const { return opening_; }
    // Writes sent and not answered yet.
    int writing() const { return writing_; }
    bool autorw() const { return autorw_; }
    bool dowrite() const { return dowrite_; }
    const DeviceTable& devices() const { return devices_; }
    DeviceWindow* deviceWindow(std::size_t index) const;

    // Bound to the controls.
    void refreshvalues();
    void readvalues();
    void writevalues();
    void toggleauto();
    void togglewrite();
    void showwin(std::size_t index);
    void hidewin(std::size_t index);
    void chval(IoSlot& slot);
    void saveoldvalue(IoSlot& slot);
    void spinboxkey(IoSlot& slot);

    // The auto-refresh tick.
    void tmr_workvalues();

private:
    enum Tables { Inputs = 1, Outputs = 2, Both = 3 };
    struct DeviceIoSlots {
        std::vector<IoSlot> inputs;
        std::vector<IoSlot> outputs;
    };

    void tablesArrived(device::WatchTables& tables);
    // `fault`: the device's own words when it refused, for the box's detail.
    void openingFailed(const std::string& why, const QString& fault);
    void _createwidgets();
    // The refresh; false when the image could not be read.
    void _workvalues(Tables tables, bool writeOut);
    void imageArrived(Tables tables, bool writeOut, JobResult<std::string>& result);
    void readFailed();
    bool _warnwrite();
    // Sends one output's holder; `then` runs with the failure lines of the
    // answer, or with `sent` false when the write failed outright. Never
    // runs once the panel is gone or shut.
    // `lines`: when sent, the refusals to show; when not, why (for a box's
    // detail: a value XML-RPC cannot carry, the device's fault), or empty.
    using WriteAnswered = std::function<void(bool sent, const QString& lines)>;
    void sendOne(IoSlot& slot, WriteAnswered then);
    // The typed value of a spin box was refused, or could not be sent: back
    // to `before`, the reset box, and the focus back into the field.
    // `why`, when known, is the box's detail.
    void resetEdit(IoSlot& slot, const BigInt& before, const QString& why = {});
    void showFailures(const QString& lines);
    // Shows a box of the panel; false when the panel was destroyed under it.
    bool underBox(const std::function<void()>& show);
    static void setQuietly(QCheckBox* box, bool on);
    void display(IoSlot& slot);
    void stepSlot(IoSlot& slot, const BigInt& value);
    void focusLeft(IoSlot& slot, Qt::FocusReason reason);
    // Ends an edit in this device's window; false when the panel is gone.
    bool endEdit(std::size_t index);
    void quietHide(DeviceWindow* w);
    bool canWrite() const { return xmlmode_ >= 3; }

    DeviceServicePtr xmlcli_;
    int xmlmode_;
    QPointer<QWidget> mainwin_;
    DeviceTable devices_;
    std::vector<DeviceIoSlots> ios_;
    std::vector<DeviceWindow*> windows_;

    int err_workvalues_ = 0;
    bool autorw_ = false;
    bool dowrite_ = false;
    bool warned_ = false;
    IoSlot* editing_ = nullptr;
    // The reset box of this edit is open: its focus change is not a new check.
    IoSlot* resetting_ = nullptr;
    int boxes_ = 0;  // boxes of the panel open now (nested under one another)
    bool hiding_ = false;  // the panel is hiding a device window
    int writing_ = 0;  // writes sent and not answered
    bool opening_ = true;  // the opening calls have not answered
    bool constructing_ = true;
    bool reading_ = false;  // a read of the image (and its write) has not come back
    bool shut_ = false;
    bool inTick_ = false;  // the tick's refresh is running (its box may be open)
    QTimer tick_;

    QPushButton* btn_refresh_ = nullptr;
    QPushButton* btn_read_ = nullptr;
    QPushButton* btn_write_ = nullptr;
    QCheckBox* ckb_auto_ = nullptr;
    QCheckBox* ckb_write_ = nullptr;
};

}  // namespace gantrel
