// How the window thread fares while the device is slow or silent. The whole
// program (main window, log window, watch mode) runs against the simulator
// over loopback; a 10 ms heartbeat timer measures the longest time the
// event loop went without running.
//
//   silent: the controller accepts and never answers, for 30 s;
//   upload: a 64 MiB program file sent through the program dialog with
//           50 ms of latency per call, then cancelled: the longest gap while
//           it runs, and the time from Cancel to the dialog being free.
//
// Every figure is printed against the 50 ms the window may go without
// answering.

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/gantrel.h"
#include "heartbeat.h"
#include "device/devicelink.h"
#include "service/serviceclient.h"
#include "service/timeout.h"
#include "settings/mytools.h"
#include "support/files.h"
#include "support/simulator.h"
#include "support/temphome.h"
#include "transfer/varkoprogram.h"
#include "ui/prompt.h"
#include "ui/workprogress.h"

using namespace gantrel;
using gantrel::bench::Heartbeat;
using gantrel::bench::runFor;
using gantrel::bench::runUntil;

namespace {

constexpr double kBudgetMs = 50.0;

void report(const char* what, double ms) {
    std::printf("%-58s %8.1f ms  %5.2fx the 50 ms budget\n", what, ms, ms / kBudgetMs);
}

int silent() {
    test::Simulator sim({"--exitcode", "-1"});
    if (!saveConnections({{"sim", {"127.0.0.1", QString::number(sim.port())}}})) return 1;
    Gantrel w;
    w.show();
    w._opt_conn(QStringLiteral("sim"), false);
    if (!runUntil([&] { return !w.probing() && w.cli(); }, 30000)) return 1;
    w.plclogs();
    w.plcdebug();
    runFor(3000);  // every window open and polling
    sim.silence(true);
    Heartbeat beat;
    beat.start();
    runFor(30000);
    const qint64 gap = beat.stop();
    const QString status = w.findChild<QLineEdit*>(QStringLiteral("txt_status"))->text();
    report("silent controller, 30 s, longest gap", double(gap));
    std::printf("  status shown at the end: %s\n", status.toUtf8().constData());
    sim.silence(false);
    w._closeall();
    return 0;
}

int upload() {
    QTemporaryDir work;
    const QString file = work.filePath("big.py");
    QByteArray data(64 << 20, '\0');
    // Text that does not shrink much: the gzip stream is nearly as large,
    // so the sending takes its time on the wire.
    std::uint32_t x = 2463534242u;
    for (qsizetype i = 0; i < data.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(32 + x % 95);
    }
    test::writeFileBytes(file, data);
    test::Simulator sim({"--log-interval", "0"});
    auto link = std::make_shared<DeviceLink>(std::make_shared<ServiceClient>("127.0.0.1", sim.port()));
    sim.set("latency", 0.05);
    setSocketTimeout(kTimeoutConnectedSeconds);
    VarkoProgram d(nullptr, link, 4, QStringLiteral("bench"));
    d.show();
    d.findChild<QComboBox*>(QStringLiteral("var_typeup"))->setCurrentIndex(0);
    d.findChild<QCheckBox*>(QStringLiteral("ckb_cleanup"))->setChecked(false);

    // Whole, to the end.
    Heartbeat beat;
    Prompt::queuePaths({file});
    Prompt::queueButton(Prompt::Button::Ok);  // the success box
    QElapsedTimer clock;
    clock.start();
    beat.start();
    d.plcupload();
    if (!runUntil([&] { return !d.busy(); })) return 1;
    const qint64 whole = clock.elapsed();
    const qint64 gap = beat.stop();
    report("64 MiB upload at 50 ms latency, longest gap", double(gap));
    std::printf("  the whole upload took %lld ms\n", static_cast<long long>(whole));

    // Cancelled halfway through the time it takes.
    Prompt::queuePaths({file});
    Prompt::queueButton(Prompt::Button::Ok);  // the cancelled box
    d.plcupload();
    runFor(static_cast<int>(whole / 2));
    QElapsedTimer cancel;
    cancel.start();
    d.progress()->cancel();
    if (!runUntil([&] { return !d.busy(); })) return 1;
    report("Cancel until the dialog is free", double(cancel.elapsed()));
    std::printf("  (Cancel's target is 1 s: %.2fx)\n", cancel.elapsed() / 1000.0);
    d.done(0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    test::TempHome home;
    Prompt::setTestMode(true);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int rc = 0;
    if (which.isEmpty() || which == "silent") rc |= silent();
    if (which.isEmpty() || which == "upload") rc |= upload();
    DeviceLink::joinEnded();
    return rc;
}
