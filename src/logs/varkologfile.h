#pragma once
// The log window: the service's own log on the left, the PLC program's log
// on the right, each pane polled once a second for what has been added.

#include <cstdint>

#include "service/deviceservice.h"
#include "ui/windowroles.h"

namespace gantrel {

class LogFeed;
class LogPane;

class VarkoLogfile : public LogWindow {
    Q_OBJECT
public:
    VarkoLogfile(QWidget* parent, DeviceServicePtr xmlcli);
    ~VarkoLogfile() override;

    // One poll of the left or the right pane (a full load when `full`); the
    // pane's next poll is armed when it ends.
    void get_plclog(bool full);
    void get_applog(bool full);
    // Closes the window at once.
    void _checkclose();
    void shutdown() override;

    std::int64_t mrkplc() const;
    std::int64_t mrkapp() const;
    int errplc() const;
    int errapp() const;
    // A poll of either pane is under way or armed.
    bool polling() const;
    // A poll of either pane is under way (not merely armed).
    bool busy() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _createwidgets();
    void stopAll();
    void chooseScrollback(int mib);

    DeviceServicePtr xmlcli_;
    LogPane* plcpane_ = nullptr;
    LogPane* apppane_ = nullptr;
    LogFeed* plcfeed_ = nullptr;
    LogFeed* appfeed_ = nullptr;
};

}  // namespace gantrel
