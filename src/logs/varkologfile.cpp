#include "logs/varkologfile.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

#include "logs/logfeed.h"
#include "logs/logfindbar.h"
#include "logs/logpane.h"
#include "logs/logview.h"
#include "settings/mytools.h"
#include "settings/translation.h"
#include "ui/mnemonics.h"
#include "ui/prompt.h"

namespace gantrel {

VarkoLogfile::VarkoLogfile(QWidget* parent, DeviceServicePtr xmlcli)
    : LogWindow(parent), xmlcli_(std::move(xmlcli)) {
    _createwidgets();
    assignMnemonics(this);
    plcfeed_ = new LogFeed(xmlcli_, device::LogKind::Service, plcpane_, this);
    appfeed_ = new LogFeed(xmlcli_, device::LogKind::Program, apppane_, this);
    // The first loads run from the event loop once the window is up, the
    // right pane first; each arms the later polls of its pane.
    appfeed_->schedule(true, 0);
    plcfeed_->schedule(true, 0);
}

VarkoLogfile::~VarkoLogfile() = default;

void VarkoLogfile::_createwidgets() {
    setWindowTitle(T("Varko Python PLC Logs"));
    setObjectName(QStringLiteral("VarkoLogfile"));
    auto* row = new QHBoxLayout(this);
    plcpane_ = new LogPane(T("Sorbel - Logfile"), QStringLiteral("plc"), this);
    apppane_ = new LogPane(T("Python PLC program - Logfile"), QStringLiteral("app"), this);
    // Equal stretch: the two text areas share the window's width equally.
    row->addWidget(plcpane_, 1);
    row->addWidget(apppane_, 1);
    // Both panes keep as much as the settings say; a choice in either
    // pane's menu applies to both and is kept for the next time.
    const int mib = logScrollbackMiB();
    for (LogPane* pane : {plcpane_, apppane_}) {
        pane->setScrollbackMiB(mib);
        connect(pane, &LogPane::scrollbackChosen, this, &VarkoLogfile::chooseScrollback);
    }
    // Along the top row, then each pane's text followed by its own find bar
    // (skipped while the bar is hidden).
    QList<QWidget*> order{plcpane_->clearButton(), apppane_->clearButton()};
    for (LogPane* pane : {plcpane_, apppane_}) order << pane->view() << pane->findBar()->tabOrder();
    for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
    resize(1100, 600);
}

void VarkoLogfile::chooseScrollback(int mib) {
    plcpane_->setScrollbackMiB(mib);
    apppane_->setScrollbackMiB(mib);
    if (!setLogScrollbackMiB(mib))
        Prompt::error(this, T("Error"),
                      T("The setting could not be saved to %1: it holds only while this window is open.")
                          .arg(savefile_logs()));
}

void VarkoLogfile::get_plclog(bool full) { plcfeed_->poll(full); }
void VarkoLogfile::get_applog(bool full) { appfeed_->poll(full); }

void VarkoLogfile::_checkclose() { close(); }

void VarkoLogfile::stopAll() {
    plcfeed_->stop();
    appfeed_->stop();
    plcpane_->stop();
    apppane_->stop();
}

void VarkoLogfile::shutdown() {
    stopAll();
    hide();
}

std::int64_t VarkoLogfile::mrkplc() const { return plcfeed_->position(); }
std::int64_t VarkoLogfile::mrkapp() const { return appfeed_->position(); }
int VarkoLogfile::errplc() const { return plcfeed_->errors(); }
int VarkoLogfile::errapp() const { return appfeed_->errors(); }

bool VarkoLogfile::polling() const {
    return plcfeed_->busy() || appfeed_->busy() || plcfeed_->armed() || appfeed_->armed();
}

bool VarkoLogfile::busy() const { return plcfeed_->busy() || appfeed_->busy(); }

void VarkoLogfile::closeEvent(QCloseEvent* event) {
    stopAll();
    LogWindow::closeEvent(event);
}

void VarkoLogfile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        _checkclose();
        return;
    }
    LogWindow::keyPressEvent(event);
}

}  // namespace gantrel
