#pragma once
// The main window: owns the active connection to one device service, shows
// the PLC program's run state once a second, starts and stops the program,
// and opens every other window behind its gate. When the connection ends or
// changes it closes the windows that belong to it.

#include <QMainWindow>
#include <QPointer>
#include <QTime>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <vector>

#include "settings/mytools.h"
#include "app/serviceprobe.h"
#include "app/session.h"
#include "app/windowkinds.h"
#include "device/devicelink.h"
#include "service/deviceservice.h"

class QAction;
class QBoxLayout;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace gantrel {

class Gantrel : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kVersion = GANTREL_VERSION;
    static constexpr int kPollMs = 1000;

    explicit Gantrel(QWidget* parent = nullptr, WindowKinds kinds = defaultWindowKinds(),
                     ClientFactory clients = defaultClientFactory());
    ~Gantrel() override;

    // --- operations (menu entries, buttons, timers) --------------------------
    void _opt_conn(const QString& name, bool reconnect);
    void serverdisconnect();
    // "Disconnect": also gives up a connection still being probed.
    void disconnectByOperator();
    // `detail`: the cause, shown under the box's text.
    void servererror(const QString& detail = {});
    void tmr_plcrunning();
    void plcstart();
    void plcstop();
    void plcrestart();
    void plclogs();
    void plcoptions();
    void plcprogram();
    void plcdevelop();
    void plcdebug();
    void plclist();
    void infowindow();
    void visitwebsite();
    void _closeall();
    // "Exit": ends the event loop at once; no child window is closed first.
    void exitNow();

    // --- state, read by tests and by the windows' wiring ---------------------
    DeviceServicePtr cli() const { return session_.client(); }
    const QString& varkoname() const { return session_.name(); }
    const std::vector<std::string>& xmlfuncs() const { return session_.methods(); }
    int xmlmode() const { return static_cast<int>(session_.level()); }
    const std::vector<int>& varkopyversion() const { return session_.version(); }
    int errcount() const { return errcount_; }
    // A connection's probe, or a status call, has not come back yet.
    bool probing() const { return probeLink_ != nullptr; }
    bool statusPending() const { return statusPending_; }
    const ConnectionTable& dict_conn() const { return dict_conn_; }
    WatchPanel* debugframe() const { return debugframe_; }
    DeveloperPanel* developframe() const { return developframe_; }
    LogWindow* tklogs() const { return tklogs_; }
    QDialog* tkoptions() const { return tkoptions_; }
    QDialog* tkprogram() const { return tkprogram_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _createwidgets();
    void _fillconnbar();
    void reloadConnections();
    void setConnectedUi(bool connected);
    void setStatus(const QString& text, const QString& colour);
    void setButtonsEnabled(bool connected);
    // Shows the box for a gate that stays shut; true when the window may open.
    bool passes(GatedWindow window);
    // A connect that did not succeed: the failure path when no connection is
    // held, otherwise only the box, and the working connection stays.
    void connectFailed(const QString& detail);
    // A client for the address, on a link of its own; throws CallError.
    DeviceLinkPtr makeLink(const std::string& address, int port);
    // Ends a link from the event loop, never inside one of its own answers.
    void retire(DeviceLinkPtr link);
    // Answers of the connection before this one no longer count.
    void newConnection();
    void statusArrived(JobResult<std::int64_t>& result);
    // Takes a panel out of its layout and destroys it.
    void destroyPanel(QWidget* panel, QBoxLayout* layout);
    // Runs a modal dialog held in `slot` until it is closed, then destroys it.
    void runModal(QDialog* dialog, QPointer<QDialog>& slot);

    WindowKinds kinds_;
    ClientFactory clients_;

    ConnectionTable dict_conn_;
    Session session_;
    int errcount_ = 0;

    QPointer<WatchPanel> debugframe_;
    QPointer<DeveloperPanel> developframe_;
    QPointer<LogWindow> tklogs_;
    QPointer<QDialog> tkoptions_;
    QPointer<QDialog> tkprogram_;
    bool exiting_ = false;

    DeviceLinkPtr probeLink_;        // the probe under way, if any
    int probeGeneration_ = 0;        // counts connect attempts
    int connectionGeneration_ = 0;   // counts connections made and ended
    bool statusPending_ = false;     // a status call has not come back yet
    std::optional<QTime> silentSince_;  // since when it has not
    bool holdingPoll_ = false;       // the poll's own box is open

    QTimer pollTimer_;

    QMenu* menu_main_ = nullptr;
    QMenu* menu_plc_ = nullptr;
    QMenu* menu_connect_ = nullptr;
    QMenu* menu_help_ = nullptr;
    QAction* act_plclog_ = nullptr;
    QAction* act_plcoptions_ = nullptr;
    QAction* act_plcprogram_ = nullptr;
    QAction* act_plcdevelop_ = nullptr;
    QAction* act_connections_ = nullptr;
    QAction* act_info_ = nullptr;

    QHBoxLayout* row_ = nullptr;      // main column | developer panel
    QVBoxLayout* column_ = nullptr;   // the main column
    QLineEdit* txt_connect_ = nullptr;
    QLineEdit* txt_status_ = nullptr;
    QPushButton* btn_start_ = nullptr;
    QPushButton* btn_stop_ = nullptr;
    QPushButton* btn_restart_ = nullptr;
    QPushButton* btn_logs_ = nullptr;
    QPushButton* btn_debug_ = nullptr;
};

}  // namespace gantrel
