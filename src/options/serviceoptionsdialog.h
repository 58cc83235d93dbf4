#pragma once
// What the two options dialogs share: the configuration loaded when they
// open, the fields both edit, the save that sends a copy of the
// configuration, and the close check. A dialog that could not load reports
// it once, builds nothing, and its exec() returns at once, so no empty
// window is ever shown.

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

    bool configLoaded() const override { return dc_.has_value(); }
    bool restartRequested() const override { return dorestart_; }

    // The configuration as loaded, or as last saved; nullopt when loading
    // failed.
    const std::optional<ServiceConfig>& dc() const { return dc_; }
    bool dorestart() const { return dorestart_; }

    virtual bool _changesdone() const = 0;
    void _checkclose();
    void _setappdata();

protected:
    ServiceOptionsDialog(QWidget* parent, DeviceServicePtr xmlcli);

    // Runs `read`, which makes every remote call of the opening and returns
    // the configuration; keeps it only when every call succeeded. A failure
    // is reported in one box and leaves the dialog unloaded.
    bool loadAll(const std::function<ServiceConfig(DeviceService&)>& read);

    // Titles the dialog, gives it its fixed-size main layout and makes the
    // shared fields for the dialog to lay out in it; once.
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
    std::optional<ServiceConfig> dc_;
    bool dorestart_ = false;
    std::unique_ptr<CommonOptionFields> common_;
};

}  // namespace gantrel
