// The chaos run: the whole program against a simulator that misbehaves at
// random on any call (faults, wrong types, cut or garbage bodies, hangs past
// the time-out, dropped connections, huge replies), reproducibly from a seed.
//
//   chaos_run [--seed N] [--seconds S] [--rate R] [--strict]
//
// The main window is driven through its operations at random; every window
// and dialog it opens gets its buttons pressed at random too, and modal ones
// are closed again. Passes (exit 0) when nothing crashed (the sanitizers end
// the process on any report), no call took longer than the time-out plus a
// second (only with --strict: the client retries a dropped connection, and
// each retry may meet another hang, see the count printed), and every
// settings file left is still read by CPython.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "app/gantrel.h"
#include "app/serviceprobe.h"
#include "app/windowkinds.h"
#include "service/timeout.h"
#include "settings/mytools.h"
#include "support/simulator.h"
#include "support/temphome.h"
#include "ui/prompt.h"

using namespace gantrel;
using gantrel::test::Simulator;

namespace {

// Short, so that hangs cost little; the hang lasts past it.
constexpr int kTimeoutSeconds = 1;
constexpr double kHangSeconds = 2.5;

// Times every call the program makes and counts them; the time-out is held
// at kTimeoutSeconds whatever the program sets.
class TimedService : public DeviceService {
public:
    struct Figures {
        long calls = 0;
        long failed = 0;
        long overLimit = 0;  // calls longer than the time-out plus a second
        double longest = 0;
        std::string longestMethod;
    };
    TimedService(DeviceServicePtr inner, std::shared_ptr<Figures> figures)
        : inner_(std::move(inner)), figures_(std::move(figures)) {}

    Value call(const std::string& method, const ValueList& params) override {
        setSocketTimeout(kTimeoutSeconds);
        QElapsedTimer t;
        t.start();
        struct Tally {
            Figures& f;
            const std::string& method;
            QElapsedTimer& t;
            bool ok = false;
            ~Tally() {
                const double s = t.nsecsElapsed() / 1e9;
                ++f.calls;
                if (!ok) ++f.failed;
                if (s > kTimeoutSeconds + 1.0) ++f.overLimit;
                if (s > f.longest) {
                    f.longest = s;
                    f.longestMethod = method;
                }
            }
        } tally{*figures_, method, t};
        Value v = inner_->call(method, params);
        tally.ok = true;
        return v;
    }

private:
    DeviceServicePtr inner_;
    std::shared_ptr<Figures> figures_;
};

struct Options {
    unsigned seed = std::random_device{}();
    int seconds = 30;
    double rate = 0.2;
    bool strict = false;
};

Options parseOptions(const QStringList& args) {
    Options o;
    for (int i = 1; i < args.size(); i += 2) {
        if (args[i] == "--strict") {
            o.strict = true;
            --i;
            continue;
        }
        if (i + 1 >= args.size()) break;
        if (args[i] == "--seed") o.seed = args[i + 1].toUInt();
        else if (args[i] == "--seconds") o.seconds = args[i + 1].toInt();
        else if (args[i] == "--rate") o.rate = args[i + 1].toDouble();
        else std::fprintf(stderr, "chaos: unknown option %s\n", qPrintable(args[i]));
    }
    return o;
}

class Driver : public QObject {
public:
    Driver(Gantrel& main, unsigned seed, std::chrono::seconds length)
        : main_(main), rng_(seed), length_(length) {
        clock_.start();
        connect(&tick_, &QTimer::timeout, this, &Driver::step);
        tick_.start(20);
        // A timer does not fire again while its own slot still runs, and an
        // action may sit in a dialog's exec(): dialogs get a timer of their own.
        connect(&closer_, &QTimer::timeout, this, &Driver::handleModal);
        closer_.start(50);
    }

    std::set<QString> windows;
    long actions = 0;

private:
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

    void noteWindows() {
        for (QWidget* w : QApplication::allWidgets()) {
            if (!w->isVisible()) continue;
            const bool window = qobject_cast<QDialog*>(w) || qobject_cast<QMainWindow*>(w) ||
                                dynamic_cast<ClosableWindow*>(w);
            const char* cls = w->metaObject()->className();
            if (window && QByteArray(cls).startsWith("gantrel::")) windows.insert(QString::fromLatin1(cls));
        }
    }

    // Presses one enabled button or box of `root`, or of any visible window
    // when `root` is null (never the main window's own: those are actions).
    bool poke(QWidget* root) {
        std::vector<QAbstractButton*> buttons;
        auto collect = [&](QWidget* top) {
            for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
                if (b->isVisible() && b->isEnabled()) buttons.push_back(b);
        };
        if (root) {
            collect(root);
        } else {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top != &main_ && top->isVisible()) collect(top);
            if (main_.developframe()) collect(main_.developframe());
        }
        if (buttons.empty()) return false;
        QAbstractButton* b = buttons[pick(buttons.size())];
        ++actions;
        // Queued, so that a dialog the press opens does not hold up the timer.
        QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
        return true;
    }

    bool over() const { return clock_.elapsed() > std::chrono::milliseconds(length_).count(); }

    // Inside a dialog the operator presses a few buttons, then leaves.
    void handleModal() {
        noteWindows();
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (over() || pick(4) == 0) {
            if (auto* d = qobject_cast<QDialog*>(modal))
                QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
            else
                QMetaObject::invokeMethod(modal, &QWidget::close, Qt::QueuedConnection);
        } else {
            poke(modal);
        }
    }

    void step() {
        noteWindows();
        if (QApplication::activeModalWidget() || busy_) return;
        if (over()) {
            tick_.stop();
            closer_.stop();
            main_.exitNow();
            return;
        }
        busy_ = true;
        act();
        busy_ = false;
    }

    void act() {
        ++actions;
        if (!main_.cli()) {
            main_._opt_conn(QStringLiteral("sim"), false);
            return;
        }
        switch (pick(16)) {
        case 0: case 1: case 2: main_.tmr_plcrunning(); break;
        case 3: main_.plcstart(); break;
        case 4: main_.plcstop(); break;
        case 5: main_.plcrestart(); break;
        case 6: main_.plclogs(); break;
        case 7: main_.plcoptions(); break;
        case 8: main_.plcprogram(); break;
        case 9: main_.plcdevelop(); break;
        case 10: main_.plcdebug(); break;
        case 11: main_.infowindow(); break;
        case 12: if (pick(4) == 0) main_.serverdisconnect(); break;
        default: poke(nullptr); break;  // a button of an open window
        }
        Prompt::clearShown();
    }

    Gantrel& main_;
    std::mt19937 rng_;
    std::chrono::seconds length_;
    QElapsedTimer clock_;
    QTimer tick_;
    QTimer closer_;
    bool busy_ = false;
};

bool settingsReadByPython() {
    QStringList files;
    for (const QString& f : {savefile_connections(), savefile_developer(), savefile_programpath()})
        if (QFileInfo::exists(f)) files << f;
    QProcess py;
    py.start(QStringLiteral(GANTREL_PYTHON),
             QStringList{"-c",
                         "import pickle,sys\nfor f in sys.argv[1:]:\n"
                         " assert isinstance(pickle.load(open(f,'rb')), dict), f"} +
                 files);
    if (!py.waitForFinished(60000) || py.exitCode() != 0) {
        std::fprintf(stderr, "chaos: a settings file is unreadable: %s\n",
                     py.readAllStandardError().constData());
        return false;
    }
    std::printf("chaos: settings files read by CPython: %lld\n", static_cast<long long>(files.size()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Prompt::setTestMode(true);
    const Options opt = parseOptions(app.arguments());
    gantrel::test::TempHome home;

    Simulator sim({"--log-interval", "0.2", "--hang-seconds", "30"});
    const QJsonObject chaos{{"cmd", "chaos"},      {"seed", static_cast<qint64>(opt.seed)},
                            {"rate", opt.rate},    {"hang_seconds", kHangSeconds},
                            {"huge_bytes", 4 << 20}};
    sim.control(chaos);
    if (!saveConnections({{"sim", {"127.0.0.1", QString::number(sim.port())}}})) {
        std::fprintf(stderr, "chaos: cannot write the connections file\n");
        return 1;
    }
    std::printf("chaos: seed %u, %d s, rate %.2f, time-out %d s\n", opt.seed, opt.seconds, opt.rate,
                kTimeoutSeconds);
    std::fflush(stdout);

    auto figures = std::make_shared<TimedService::Figures>();
    ClientFactory real = defaultClientFactory();
    ClientFactory timed = [real, figures](const std::string& address, int port) -> DeviceServicePtr {
        return std::make_shared<TimedService>(real(address, port), figures);
    };
    std::set<QString> windows;
    long actions = 0;
    {
        auto main = std::make_unique<Gantrel>(nullptr, defaultWindowKinds(), timed);
        main->show();
        Driver driver(*main, opt.seed, std::chrono::seconds(opt.seconds));
        app.exec();
        windows = driver.windows;
        actions = driver.actions;
        main->_closeall();
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const QJsonObject stats = sim.control({{"cmd", "chaos"}, {"on", false}})["chaos"].toObject();
    const QJsonObject injected = stats["injected"].toObject();
    long faults = 0;
    QStringList kinds;
    for (auto it = injected.begin(); it != injected.end(); ++it) {
        faults += it.value().toInt();
        kinds << QStringLiteral("%1 %2").arg(it.key()).arg(it.value().toInt());
    }
    QStringList names(windows.begin(), windows.end());
    std::printf("chaos: %ld actions; %ld calls by the program (%ld failed), %d requests at the "
                "simulator, %ld faults injected (%s)\n",
                actions, figures->calls, figures->failed, stats["requests"].toInt(), faults,
                qPrintable(kinds.join(", ")));
    std::printf("chaos: %zu windows driven: %s\n", windows.size(), qPrintable(names.join(", ")));
    std::printf("chaos: longest call %.2f s (%s); %ld calls longer than the time-out plus a second\n",
                figures->longest, figures->longestMethod.c_str(), figures->overLimit);

    bool ok = settingsReadByPython();
    if (opt.strict && figures->overLimit > 0) {
        std::fprintf(stderr, "chaos: a call took %.2f s, longer than the time-out plus a second\n",
                     figures->longest);
        ok = false;
    }
    if (figures->calls == 0) {
        std::fprintf(stderr, "chaos: the program made no call\n");
        ok = false;
    }
    std::printf("chaos: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
