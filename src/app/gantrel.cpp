#include "app/gantrel.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "ui/faultdetail.h"
#include "ui/mnemonics.h"
#include "ui/website.h"
#include "app/plcstatus.h"
#include "device/controller.h"
#include "device/watchmode.h"
#include "service/timeout.h"
#include "settings/textfill.h"
#include "ui/placement.h"
#include "ui/prompt.h"
#include "ui/failurereport.h"

#ifndef GANTREL_WEBSITE
#error "GANTREL_WEBSITE must be defined by the build"
#endif

namespace gantrel {

namespace {

constexpr int kMaxPollErrors = 5;
constexpr int kConnectFieldChars = 40;

const char* const kConnectionErrorText =
    N_("Can not connect to Varko XML-RPC Service! \n\nThis could have the following reasons: The "
    "Varko is not online, the XML-RPC service is not running or the ACL permission is not set "
    "for your IP!!!");
const char* const kTooSmallText =
    N_("XML-RPC access mode in the Sorbel configuration is too small to access this dialog!");
const char* const kLogsUnsupportedText =
    N_("This version of Logviewer ist not supported in version {0} of Sorbel on your Varko! You "
    "need at least version 0.4.1.");
const char* const kWatchUnsupportedText =
    N_("The watch mode ist not supported in version {0} of Sorbel on your Varko! You need at least "
    "version 0.5.3! Maybe the python3-tivoma2 module is not installed on your Varko at least "
    "version 2.0.0.");
const char* const kKestrixText =
    N_("Can not load Kestrix configuration. \nDid you create a hardware configuration? Please "
    "check this in Kestrix!");

const FailureReport report;

// An operation whose remote call fails ends there: no box, one line on
// standard error, and the window goes on.
template <class F>
void guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        report(what, e.what());
    }
}

QString fill(const char* key, const QString& value) { return fillText(T(key), {value}); }

// Closes a modal dialog the user may be working in: its own boxes and
// sub-dialogs first, then the dialog. Its exec() returns once control is back
// in its event loop; the opener destroys it then.
void closeModal(QDialog* dialog) {
    const auto children = dialog->findChildren<QDialog*>();
    for (QDialog* child : children)
        if (child->isVisible()) child->done(QDialog::Rejected);
    dialog->done(QDialog::Rejected);
}

}  // namespace

Gantrel::Gantrel(QWidget* parent, WindowKinds kinds, ClientFactory clients)
    : QMainWindow(parent), kinds_(std::move(kinds)), clients_(std::move(clients)) {
    setObjectName(QStringLiteral("gantrel"));
    dict_conn_ = get_connections();
    pollTimer_.setParent(this);
    pollTimer_.setObjectName(QStringLiteral("tmr_plcrunning"));
    pollTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &Gantrel::tmr_plcrunning);
    _createwidgets();
    tmr_plcrunning();
}

Gantrel::~Gantrel() {
    // Destruction is the "Exit" road: nothing is closed politely, no call goes
    // out. Child windows and panels die with the window.
    exiting_ = true;
    pollTimer_.stop();
}

// --- building -------------------------------------------------------------------

void Gantrel::_createwidgets() {
    setWindowTitle(QStringLiteral("Varko Python PLC Loader"));

    QSet<QChar> barKeys;
    const QStringList bar =
        withMnemonics({T("Main"), QStringLiteral("PLC"), T("Connect"), T("Help")}, barKeys);

    menu_main_ = menuBar()->addMenu(bar[0]);
    menu_main_->setObjectName(QStringLiteral("menu_main"));
    {
        QSet<QChar> keys;
        act_connections_ = menu_main_->addAction(withMnemonic(T("Connections..."), keys));
        act_connections_->setObjectName(QStringLiteral("act_connections"));
        connect(act_connections_, &QAction::triggered, this, &Gantrel::plclist);
        menu_main_->addSeparator();
        QAction* exit = menu_main_->addAction(withMnemonic(T("Exit"), keys));
        exit->setObjectName(QStringLiteral("act_exit"));
        connect(exit, &QAction::triggered, this, &Gantrel::exitNow);
    }

    menu_plc_ = menuBar()->addMenu(bar[1]);
    menu_plc_->setObjectName(QStringLiteral("menu_plc"));
    menu_plc_->setToolTipsVisible(true);
    {
        QSet<QChar> keys;
        auto add = [&](const char* key, const char* name, void (Gantrel::*slot)()) {
            QAction* a = menu_plc_->addAction(withMnemonic(T(key), keys));
            a->setObjectName(QString::fromLatin1(name));
            connect(a, &QAction::triggered, this, slot);
            return a;
        };
        act_plclog_ = add(N_("PLC log..."), "act_plclog", &Gantrel::plclogs);
        act_plcoptions_ = add(N_("PLC options..."), "act_plcoptions", &Gantrel::plcoptions);
        act_plcprogram_ = add(N_("PLC program..."), "act_plcprogram", &Gantrel::plcprogram);
        act_plcdevelop_ = add(N_("PLC developer..."), "act_plcdevelop", &Gantrel::plcdevelop);
        menu_plc_->addSeparator();
        add(N_("Disconnect"), "act_disconnect", &Gantrel::disconnectByOperator);
    }

    menu_connect_ = menuBar()->addMenu(bar[2]);
    menu_connect_->setObjectName(QStringLiteral("menu_connect"));
    _fillconnbar();

    menu_help_ = menuBar()->addMenu(bar[3]);
    menu_help_->setObjectName(QStringLiteral("menu_help"));
    menu_help_->setToolTipsVisible(true);
    {
        QSet<QChar> keys;
        QAction* web = menu_help_->addAction(withMnemonic(T("Visit website..."), keys));
        web->setObjectName(QStringLiteral("act_website"));
        connect(web, &QAction::triggered, this, &Gantrel::visitwebsite);
        menu_help_->addSeparator();
        act_info_ = menu_help_->addAction(withMnemonic(T("Info..."), keys));
        act_info_->setObjectName(QStringLiteral("act_info"));
        connect(act_info_, &QAction::triggered, this, &Gantrel::infowindow);
    }
    menu_main_->setToolTipsVisible(true);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("frame_main"));
    row_ = new QHBoxLayout(central);
    auto* columnWidget = new QWidget(central);
    columnWidget->setObjectName(QStringLiteral("frame_column"));
    column_ = new QVBoxLayout(columnWidget);
    column_->setContentsMargins(0, 0, 0, 0);
    row_->addWidget(columnWidget, 0, Qt::AlignTop);

    auto readOnlyField = [&](const char* name, const char* accessibleKey) {
        auto* field = new QLineEdit(columnWidget);
        field->setObjectName(QString::fromLatin1(name));
        field->setAccessibleName(T(accessibleKey));
        field->setReadOnly(true);
        // Selectable for copying, but the Tab key goes from button to button.
        field->setFocusPolicy(Qt::ClickFocus);
        return field;
    };

    txt_connect_ = readOnlyField("txt_connect", N_("Connection"));
    {
        // 40 characters of text plus the frame the style draws around them.
        QStyleOptionFrame opt;
        opt.initFrom(txt_connect_);
        opt.lineWidth = txt_connect_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt,
                                                            txt_connect_);
        const QFontMetrics fm = txt_connect_->fontMetrics();
        const QSize text(fm.horizontalAdvance(QLatin1Char('x')) * kConnectFieldChars +
                             2 * 2 /* QLineEdit's own horizontal margin */,
                         fm.height());
        txt_connect_->setMinimumWidth(
            txt_connect_->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, txt_connect_)
                .width());
    }
    column_->addWidget(txt_connect_);

    QSet<QChar> buttonKeys = barKeys;
    auto button = [&](const char* key, const char* name, void (Gantrel::*slot)()) {
        auto* b = new QPushButton(withMnemonic(T(key), buttonKeys), columnWidget);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        column_->addWidget(b);
        return b;
    };
    btn_start_ = button(N_("PLC start"), "btn_start", &Gantrel::plcstart);
    btn_stop_ = button(N_("PLC stop"), "btn_stop", &Gantrel::plcstop);
    btn_restart_ = button(N_("PLC restart"), "btn_restart", &Gantrel::plcrestart);
    btn_logs_ = button(N_("PLC logs"), "btn_logs", &Gantrel::plclogs);

    txt_status_ = readOnlyField("txt_status", N_("PLC state"));
    txt_status_->setAlignment(Qt::AlignCenter);
    column_->addWidget(txt_status_);

    btn_debug_ = button(N_("PLC watch mode"), "btn_debug", &Gantrel::plcdebug);

    setCentralWidget(central);
    // The window takes the size of its content and the user cannot resize it;
    // it grows and shrinks with the panels.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    setConnectedUi(false);
}

void Gantrel::_fillconnbar() {
    menu_connect_->clear();
    // The operator's own names: more of them than letters simply go without.
    QSet<QChar> keys;
    for (const QString& name : sortedConnectionNames(dict_conn_)) {
        QAction* a = menu_connect_->addAction(withMnemonic(name, keys));
        a->setData(name);
        connect(a, &QAction::triggered, this, [this, name] { _opt_conn(name, false); });
    }
}

void Gantrel::reloadConnections() {
    dict_conn_ = get_connections();
    _fillconnbar();
}

void Gantrel::setConnectedUi(bool connected) {
    menu_plc_->menuAction()->setEnabled(connected);
    if (!connected) txt_connect_->clear();
}

void Gantrel::setButtonsEnabled(bool connected) {
    btn_start_->setEnabled(connected);
    btn_stop_->setEnabled(connected);
    btn_restart_->setEnabled(connected);
    btn_logs_->setEnabled(connected);
    btn_debug_->setEnabled(connected);
}

void Gantrel::setStatus(const QString& text, const QString& colour) {
    txt_status_->setText(text);
    QPalette pal = txt_status_->palette();
    pal.setColor(QPalette::Base, QColor(colour));
    pal.setColor(QPalette::Text, readableTextOn(QColor(colour)));
    txt_status_->setPalette(pal);
}

// --- the connection ----------------------------------------------------------------

void Gantrel::_opt_conn(const QString& name, bool reconnect) {
    setSocketTimeout(reconnect ? kTimeoutConnectedSeconds : kTimeoutProbeSeconds);
    // A probe still under way belongs to an earlier choice: its answer no
    // longer counts.
    const int generation = ++probeGeneration_;
    retire(std::move(probeLink_));

    const auto entry = dict_conn_.find(name);
    if (entry == dict_conn_.end()) {
        const std::string why = "no connection named '" + name.toStdString() + "'";
        report("connect", why.c_str());
        connectFailed(QString::fromStdString(why));
        return;
    }
    const Connection conn = entry->second;
    const std::optional<int> port = parsePort(conn.port);
    if (!port) {
        const std::string why = "port '" + conn.port.toStdString() + "' is not a number from 1 to 65535";
        report("connect", why.c_str());
        connectFailed(QStringLiteral("%1: %2").arg(name, QString::fromStdString(why)));
        return;
    }
    const std::string address = conn.address.toStdString();
    // The cause under the box's text: which connection, where, and why.
    const QString where = QStringLiteral("%1 (%2:%3): ").arg(name, conn.address, QString::number(*port));
    const auto failed = [this, where](const std::string& why) {
        report("connect", why.c_str());
        connectFailed(where + QString::fromStdString(why));
    };

    // A client of the probe's own, on a thread of its own: the window goes
    // on while the service is asked, and the active connection keeps its
    // client until the probe has succeeded.
    try {
        probeLink_ = makeLink(address, *port);
    } catch (const std::exception& e) {
        failed(e.what());
        return;
    }
    setCursor(Qt::BusyCursor);
    probeLink_->run<ProbeResult>(
        this, [](DeviceService& s) { return device::probe(s); },
        [this, generation, name, conn, port = *port, address, failed](JobResult<ProbeResult> r) {
            if (generation != probeGeneration_) return;
            unsetCursor();
            retire(std::move(probeLink_));
            if (!r.ok()) {
                failed(r.error());
                return;
            }
            // The child windows belong to the connection being left: a watch
            // panel's psstop still goes to the previous service.
            _closeall();
            setSocketTimeout(kTimeoutConnectedSeconds);
            DeviceLinkPtr link;
            try {
                link = makeLink(address, port);
            } catch (const std::exception& e) {
                serverdisconnect();
                failed(e.what());
                return;
            }
            session_.connect(std::move(link), name, std::move(r.value()));
            newConnection();
            // Filled in one step: a name or address holding "%1" stays as it is.
            txt_connect_->setText(
                QStringLiteral("%1 - %2:%3").arg(name, conn.address, QString::number(port)));
            setConnectedUi(true);
        });
}

DeviceLinkPtr Gantrel::makeLink(const std::string& address, int port) {
    DeviceServicePtr client = clients_(address, port);
    if (!client) throw TransportError(TransportError::Kind::Other, "no client");
    return std::make_shared<DeviceLink>(std::move(client));
}

void Gantrel::connectFailed(const QString& detail) {
    unsetCursor();
    if (!session_.connected()) {
        servererror(detail);
        return;
    }
    // The connection held before works: it stays, with its own time-out.
    setSocketTimeout(kTimeoutConnectedSeconds);
    Prompt::error(this, T("Error"), T(kConnectionErrorText), detail);
}

void Gantrel::retire(DeviceLinkPtr link) {
    // Ended from the event loop, never from inside one of its own answers.
    if (link) QMetaObject::invokeMethod(this, [link] {}, Qt::QueuedConnection);
}

void Gantrel::newConnection() {
    ++connectionGeneration_;
    statusPending_ = false;
    silentSince_.reset();
}

void Gantrel::disconnectByOperator() {
    // A connection still being probed is given up too: the operator asked
    // for no connection, not for the next one.
    ++probeGeneration_;
    retire(std::move(probeLink_));
    unsetCursor();
    serverdisconnect();
}

void Gantrel::serverdisconnect() {
    _closeall();
    setSocketTimeout(kTimeoutProbeSeconds);
    session_.disconnect();
    newConnection();
    setButtonsEnabled(false);
    setConnectedUi(false);
}

void Gantrel::servererror(const QString& detail) {
    serverdisconnect();
    Prompt::error(this, T("Error"), T(kConnectionErrorText), detail);
}

void Gantrel::tmr_plcrunning() {
    pollTimer_.stop();
    setButtonsEnabled(cli() != nullptr);
    if (!cli()) {
        setStatus(QString::fromLatin1(kNotConnectedText), QString::fromLatin1(kNotConnectedColour));
    } else if (statusPending_) {
        // The last call has not come back within a tick: what the field
        // shows is no longer current, and it says so until an answer comes.
        if (!silentSince_) {
            silentSince_ = QTime::currentTime();
            setStatus(notAnsweringText(*silentSince_), QString::fromLatin1(kNotAnsweringColour));
        }
    } else {
        statusPending_ = true;
        const int generation = connectionGeneration_;
        session_.link()->run<std::int64_t>(
            this, [](DeviceService& s) { return device::plcExitCode(s); },
            [this, generation](JobResult<std::int64_t> r) {
                if (generation != connectionGeneration_) return;
                statusPending_ = false;
                statusArrived(r);
            });
    }
    if (!exiting_ && !holdingPoll_) pollTimer_.start(kPollMs);
}

void Gantrel::statusArrived(JobResult<std::int64_t>& r) {
    if (r.ok()) {
        errcount_ = 0;
        silentSince_.reset();
        const PlcStatus st = plcStatus(r.value());
        setStatus(st.text, st.colour);
        return;
    }
    report("plcexitcode", r.error().c_str());
    if (++errcount_ < kMaxPollErrors) return;
    setStatus(QString::fromLatin1(kServerErrorText), QString::fromLatin1(kServerErrorColour));
    // Its box holds the poll: the next run is armed after it closes.
    holdingPoll_ = true;
    pollTimer_.stop();
    servererror();
    holdingPoll_ = false;
    if (!exiting_) pollTimer_.start(kPollMs);
}

// --- the PLC program -------------------------------------------------------------------

void Gantrel::plcstart() {
    if (!cli()) return;
    session_.link()->run<bool>(
        this, [](DeviceService& s) { device::plcStart(s); return true; },
        [](JobResult<bool> r) { if (!r.ok()) report("plcstart", r.error().c_str()); });
}

void Gantrel::plcstop() {
    if (!cli()) return;
    session_.link()->run<bool>(
        this, [](DeviceService& s) { device::plcStop(s); return true; },
        [](JobResult<bool> r) { if (!r.ok()) report("plcstop", r.error().c_str()); });
}

void Gantrel::plcrestart() {
    if (!cli()) return;
    // A failed stop ends the restart: no start after it.
    session_.link()->run<bool>(
        this,
        [](DeviceService& s) {
            device::plcStop(s);
            device::plcStart(s);
            return true;
        },
        [](JobResult<bool> r) { if (!r.ok()) report("plcrestart", r.error().c_str()); });
}

// --- gates -----------------------------------------------------------------------------

bool Gantrel::passes(GatedWindow window) {
    switch (session_.gate(window)) {
    case GateVerdict::Open:
    case GateVerdict::OpenLegacy:
        return true;
    case GateVerdict::LevelTooLow:
        Prompt::warning(this, T("Warning"), T(kTooSmallText));
        return false;
    case GateVerdict::ServiceTooOld: {
        // Asked afresh, on the connection's thread: the version shown is
        // what the service says now.
        const char* text = window == GatedWindow::Logs ? kLogsUnsupportedText : kWatchUnsupportedText;
        runOn<std::string>(
            *cli(), this, [](DeviceService& s) { return device::versionText(s); },
            [this, text](JobResult<std::string> r) {
                if (!r.ok()) {
                    report("version", r.error());
                    return;
                }
                Prompt::warning(this, T("Warning"), fill(text, QString::fromStdString(r.value())));
            });
        return false;
    }
    }
    return false;
}

void Gantrel::plclogs() {
    if (!cli()) return;
    guarded("plclogs", [&] {
        if (!passes(GatedWindow::Logs) || !kinds_.logs) return;
        if (tklogs_) {
            if (tklogs_->isMinimized())
                tklogs_->setWindowState(tklogs_->windowState() & ~Qt::WindowMinimized);
            tklogs_->raise();
            tklogs_->activateWindow();
            return;
        }
        LogWindow* logs = kinds_.logs(this, cli());
        if (!logs) return;
        logs->setWindowFlag(Qt::Window, true);
        logs->setAttribute(Qt::WA_DeleteOnClose, true);
        tklogs_ = logs;
        placeBeside(logs, this);
        logs->show();
    });
}

void Gantrel::runModal(QDialog* dialog, QPointer<QDialog>& slot) {
    slot = dialog;
    dialog->exec();
}

void Gantrel::plcoptions() {
    if (!cli()) return;
    if (!passes(GatedWindow::Options)) return;
    const auto& factory = session_.gate(GatedWindow::Options) == GateVerdict::OpenLegacy
                              ? kinds_.legacyOptions
                              : kinds_.options;
    if (!factory) return;

    const DeviceServicePtr opened = cli();
    bool loaded = false;
    bool restart = false;
    guarded("plcoptions", [&] {
        QPointer<OptionsDialog> dialog = factory(this, cli());
        if (!dialog) return;
        runModal(dialog, tkoptions_);
        if (dialog) {
            loaded = dialog->configLoaded();
            restart = dialog->restartRequested();
            delete dialog.data();
        }
    });
    // The connection may have ended or changed while the dialog was open.
    if (!loaded || !restart || !cli() || cli() != opened) return;

    // The service restarted with the new settings: asked on the
    // connection's thread whether this client's access level changed.
    runOn<int>(
        *opened, this, [](DeviceService& s) { return device::accessLevel(s); },
        [this, opened](JobResult<int> r) {
            if (cli() != opened) return;  // left or changed meanwhile
            if (!r.ok()) {
                report("plcoptions", r.error());
                return;
            }
            if (r.value() != xmlmode()) {
                const QString name = varkoname();
                serverdisconnect();
                _opt_conn(name, true);
                return;
            }
            if (debugframe_) {
                runOn<bool>(
                    *opened, this,
                    [](DeviceService& s) {
                        device::watchStart(s);
                        return true;
                    },
                    [](JobResult<bool> started) {
                        if (!started.ok()) report("psstart", started.error());
                    });
            }
        });
}

void Gantrel::plcprogram() {
    if (!cli()) return;
    if (!passes(GatedWindow::Program) || !kinds_.program) return;
    guarded("plcprogram", [&] {
        QPointer<QDialog> dialog = kinds_.program(this, cli(), xmlmode(), varkoname());
        if (!dialog) return;
        runModal(dialog, tkprogram_);
        delete dialog.data();
    });
}

void Gantrel::plcdevelop() {
    if (!cli()) return;
    if (!passes(GatedWindow::Developer) || !kinds_.developer) return;
    guarded("plcdevelop", [&] {
        if (!developframe_) {
            DeveloperPanel* panel =
                kinds_.developer(centralWidget(), cli(), xmlmode(), varkoname());
            if (!panel) return;
            panel->hide();
            row_->addWidget(panel, 0, Qt::AlignTop);
            developframe_ = panel;
        }
        if (!developframe_->isHidden()) {
            developframe_->_checkclose();
            developframe_->hide();
        } else {
            developframe_->show();
        }
    });
}

void Gantrel::plcdebug() {
    if (!cli()) return;
    btn_debug_->setEnabled(false);
    guarded("plcdebug", [&] {
        // Shut, the button stays disabled until the next poll.
        if (!passes(GatedWindow::Watch) || !kinds_.watch) return;
        if (!debugframe_) {
            WatchPanel* panel = nullptr;
            QString fault;
            try {
                panel = kinds_.watch(btn_debug_->parentWidget(), cli(), xmlmode());
            } catch (const std::exception& e) {
                report("watch mode", e.what());
                fault = faultDetail(std::current_exception());
            }
            if (!panel) {
                Prompt::warning(this, T("Error"), T(kKestrixText), fault);
                // The polls go on under the box and may have ended the
                // connection meanwhile.
                btn_debug_->setEnabled(cli() != nullptr);
                return;
            }
            panel->hide();
            column_->addWidget(panel);
            debugframe_ = panel;
        }
        if (debugframe_->gaveUp()) {
            // The next press builds a new panel.
            destroyPanel(std::exchange(debugframe_, nullptr), column_);
            return;
        }
        if (!debugframe_->isHidden()) {
            debugframe_->hideallwindows();
            // Ending an edit may show a box, under which the polls may have
            // closed the connection and the panel with it.
            if (!debugframe_) {
                btn_debug_->setEnabled(cli() != nullptr);
                return;
            }
            debugframe_->stopAutoRefresh();
            debugframe_->stopWriting();
            debugframe_->hide();
        } else {
            debugframe_->show();
        }
        btn_debug_->setEnabled(true);
    });
}

void Gantrel::plclist() {
    if (!kinds_.connections) return;
    guarded("connections", [&] {
        QPointer<QDialog> dialog = kinds_.connections(this);
        if (!dialog) return;
        dialog->exec();
        delete dialog.data();
    });
    // The active connection stays as it is, even if its entry changed.
    reloadConnections();
}

void Gantrel::infowindow() {
    if (!kinds_.info) return;
    guarded("info", [&] {
        QPointer<QDialog> dialog =
            kinds_.info(this, cli(), QString::fromLatin1(kVersion));
        if (!dialog) return;
        dialog->exec();
        delete dialog.data();
    });
    reloadConnections();
}

void Gantrel::visitwebsite() {
    openWebsite(this, QUrl(QStringLiteral(GANTREL_WEBSITE)));
}

// --- closing ---------------------------------------------------------------------------

void Gantrel::destroyPanel(QWidget* panel, QBoxLayout* layout) {
    if (!panel) return;
    layout->removeWidget(panel);
    panel->hide();
    // Later, not now: a handler of the panel may still be on the stack,
    // waiting in a box, when a lost connection closes everything.
    panel->deleteLater();
}

void Gantrel::_closeall() {
    // Everything stops first: the panels are only scheduled for deletion, and
    // on the failure path the connection error box follows at once.
    if (developframe_) developframe_->shutdown();
    if (debugframe_) debugframe_->shutdown();
    if (tklogs_) tklogs_->shutdown();
    if (developframe_) {
        guarded("developer panel", [&] { developframe_->_checkclose(); });
        destroyPanel(std::exchange(developframe_, nullptr), row_);
    }
    if (tklogs_) tklogs_->close();
    if (tkoptions_) closeModal(tkoptions_);
    if (tkprogram_) closeModal(tkprogram_);
    if (debugframe_) {
        destroyPanel(std::exchange(debugframe_, nullptr), column_);
        // Switched off on the connection's thread, even when the connection
        // is left right after: nothing waits for its answer.
        if (cli()) {
            runOn<bool>(
                *cli(), nullptr,
                [](DeviceService& s) {
                    device::watchStop(s);
                    return true;
                },
                [](JobResult<bool>) {}, /*finish=*/true);
        }
    }
}

void Gantrel::closeEvent(QCloseEvent* event) {
    _closeall();
    exiting_ = true;
    pollTimer_.stop();
    event->accept();
}

void Gantrel::exitNow() {
    exiting_ = true;
    pollTimer_.stop();
    hide();
    QCoreApplication::exit(0);
}

}  // namespace gantrel
