// The reference for bench_startup: a bare Qt program that shows one empty
// window, timed and measured the same way.
#include <QApplication>
#include <QWidget>

#include "startup_probe.h"

int main(int argc, char** argv) {
    const long long t0 = gantrel::bench::processStartNs();
    const long long entry = gantrel::bench::monotonicNs();
    QApplication app(argc, argv);
    QWidget window;
    window.resize(300, 230);
    gantrel::bench::FirstPaint probe(&window, t0, entry);
    window.show();
    return app.exec();
}
