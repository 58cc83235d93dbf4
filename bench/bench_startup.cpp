// Start-up of the program: the main window built exactly as the program's
// entry builds it, timed to its first paint; memory after a second idle.
// Run through bench/startup.py, which sets the time origin and the platform.
#include <QApplication>
#include <QTranslator>

#include "app/gantrel.h"
#include "app/startup.h"
#include "startup_probe.h"

int main(int argc, char** argv) {
    const long long t0 = gantrel::bench::processStartNs();
    const long long entry = gantrel::bench::monotonicNs();

    if (!gantrel::settleHomedir()) return 1;
    QApplication app(argc, argv);
    QTranslator qtCatalog;
    gantrel::configureApplication(app, qtCatalog);

    gantrel::Gantrel window;
    gantrel::bench::FirstPaint probe(&window, t0, entry);
    window.show();
    return app.exec();
}
