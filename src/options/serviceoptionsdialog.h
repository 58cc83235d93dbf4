#pragma once
// What the two options dialogs share: the configuration loaded when they
// open, the fields both edit, the save that sends a copy of the
// configuration, and the close check.
//
// Opening: the dialog's opening calls run on the connection's own thread.
// The dialog shows at once with one line saying that it is reading, and
// builds its controls when the answer comes. When the opening calls fail
// the dialog reports it once and closes: before it was ever shown when the
// answer came while it was being made (exec() then returns at once), else
// as soon as the answer comes. A dialog closed before the answer came never
// hears of it.

#include <functional>
#include <memory>
#include <optional>

#include "options/commonfields.h"
#include "options/serviceconfig.h"
#include "service/deviceservice.h"
#include "ui/windowroles.h"

class QVBoxLayout;

namespace gantrel {

class ServiceOptionsDialog : public OptionsDialog {
public:
    ~ServiceOptionsDialog() override;
    int exec() override;
    void reject() override { _checkclose(); }
    void done(int result) override;

    bool configLoaded() const override { return dc_.has_value(); }
    bool restartRequested() const override { return dorestart_; }

    // The configuration as loaded, or as last saved; nullopt when loading
    // failed.
    const std::optional<ServiceConfig>& dc() const { return dc_; }
    bool dorestart() const { return dorestart_; }
    // The opening calls have not answered yet.
    bool opening() const { return stage_ == Stage::Opening; }
    // A save has been sent and not answered yet.
    bool saving() const { return saving_; }

    virtual bool _changesdone() const = 0;
    void _checkclose();
    void _setappdata();

protected:
    ServiceOptionsDialog(QWidget* parent, DeviceServicePtr xmlcli);

    // Runs on the window thread once every opening call succeeded: keeps
    // what was read beside the configuration and returns the configuration.
    using KeepOpening = std::function<ServiceConfig()>;
    // Starts the opening: `read` makes every remote call of the opening, on
    // the connection's thread (it must not touch the dialog), and hands back
    // what keeps its results. Once they are kept, build() makes the controls.
    // A failed call is reported in one box and leaves the dialog unloaded.
    void startOpening(std::function<KeepOpening(DeviceService&)> read);
    // Makes and loads the controls, once the configuration is there.
    virtual void build() = 0;

    // Gives the dialog its fixed-size main layout, in place of the reading
    // notice, and makes the shared fields for the dialog to lay out in it;
    // once.
    QVBoxLayout* makeFrame(const char* xmlrpcName);
    CommonOptionFields& common() const { return *common_; }
    // Once the fields hold the loaded values: "Save", "Close" and the
    // XML-RPC switch start to act. Loading itself sets no work going.
    void connectCommonFields();
    // The XML-RPC switch changed, and the change stands.
    virtual void xmlrpcChanged() {}

    // Checks the fields before the save question; false stops the save.
    virtual bool _checkvalues() { return true; }
    // The save question: nullopt when the user cancelled, else the restart
    // flag to send.
    virtual std::optional<bool> askSave() = 0;
    // The configuration to send: a copy of `dc` with the dialog's keys
    // written over.
    virtual ServiceConfig edited() const = 0;

    DeviceServicePtr xmlcli_;

private:
    enum class Stage { Opening, Open, Failed };
    void openingFailed(const std::string& why);
    void saveAnswered(JobResult<bool>& answer, ServiceConfig sent, bool restart);
    void setSaving(bool on);

    std::optional<ServiceConfig> dc_;
    bool dorestart_ = false;
    Stage stage_ = Stage::Opening;
    bool constructing_ = true;  // startOpening() runs inside the constructor
    bool saving_ = false;
    bool saveWasEnabled_ = false;
    QVBoxLayout* main_ = nullptr;
    QWidget* lbl_reading_ = nullptr;
    std::unique_ptr<CommonOptionFields> common_;
};

}  // namespace gantrel
