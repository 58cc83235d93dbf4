// The chaos run: the whole program against a simulator that misbehaves at
// random on any call (faults, wrong types, cut or garbage bodies, hangs past
// the time-out, dropped connections, huge replies), reproducibly from a seed.
//
//   chaos_run [--seed N] [--seconds S] [--rate R] [--strict] [--grace G]
//
// The main window is driven through its operations at random; every window
// and dialog it opens gets its buttons pressed at random too, and modal ones
// are closed again. Passes (exit 0) when nothing crashed (the sanitizers end
// the process on any report), no call took longer than the time-out plus a
// second (only with --strict: the client retries a dropped connection, and
// each retry may meet another hang, see the count printed), and every
// settings file left is still read by CPython.
//
// A run that has not ended G seconds (default 60) after its length is a
// stall: a watchdog thread prints every thread's stack (through gdb), the
// call in progress, the windows on screen and the driver's last actions, and
// ends the process with exit code 3.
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

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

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

// What the watchdog reports when the run stalls. Written on the GUI thread,
// read on the watchdog's: the GUI thread may be stuck anywhere, so nothing
// here may wait on it.
class FlightLog {
public:
    void action(const std::string& what) {
        std::lock_guard<std::mutex> lock(m_);
        actions_.push_back(stamp() + what);
        if (actions_.size() > 40) actions_.pop_front();
    }
    void screen(std::string what) {
        std::lock_guard<std::mutex> lock(m_);
        if (what != screen_) {
            screen_ = std::move(what);
            screenSince_ = stamp();
        }
    }
    void callStarted(const std::string& method) {
        std::lock_guard<std::mutex> lock(m_);
        call_ = method;
        callSince_ = std::chrono::steady_clock::now();
    }
    void callEnded() {
        std::lock_guard<std::mutex> lock(m_);
        call_.clear();
    }
    // Window events by window and kind: a window that never stops being
    // laid out or exposed keeps the event loop from ever being idle.
    void windowEvent(const std::string& what) {
        std::lock_guard<std::mutex> lock(m_);
        ++windowEvents_[what];
    }
    std::map<std::string, long> windowEvents() {
        std::lock_guard<std::mutex> lock(m_);
        return windowEvents_;
    }
    void print() {
        std::lock_guard<std::mutex> lock(m_);
        if (call_.empty()) {
            std::printf("chaos: no remote call in progress\n");
        } else {
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - callSince_).count();
            std::printf("chaos: remote call in progress: %s, for %.1f s\n", call_.c_str(), s);
        }
        std::printf("chaos: on screen (since %s): %s\n", screenSince_.c_str(), screen_.c_str());
        std::printf("chaos: the driver's last actions:\n");
        for (const std::string& a : actions_) std::printf("  %s\n", a.c_str());
    }

private:
    std::string stamp() const {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        char buf[32];
        std::snprintf(buf, sizeof buf, "%8.2f s  ", s);
        return buf;
    }
    std::mutex m_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::deque<std::string> actions_;
    std::string screen_ = "(nothing yet)";
    std::string screenSince_;
    std::string call_;
    std::chrono::steady_clock::time_point callSince_;
    std::map<std::string, long> windowEvents_;
};

FlightLog& flight() {
    static FlightLog log;
    return log;
}

// User and system time of the process's first thread (the GUI thread).
double guiThreadCpuSeconds() {
    std::FILE* f = std::fopen(("/proc/self/task/" + std::to_string(getpid()) + "/stat").c_str(), "r");
    if (!f) return 0;
    char buf[1024] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // Fields 14 and 15, counted after the command name in parentheses.
    const char* p = std::strrchr(buf, ')');
    if (!p || n == 0) return 0;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Ends a stalled run with the evidence. Runs on a thread of its own, so it
// fires however the GUI thread is stuck (a call, a nested event loop, a loop
// of our own).
class Watchdog {
public:
    static constexpr int kStalledExit = 3;

    Watchdog(std::chrono::seconds bound, unsigned seed)
        : thread_([this, bound, seed] { run(bound, seed); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    void run(std::chrono::seconds bound, unsigned seed) {
        std::unique_lock<std::mutex> lock(m_);
        if (cv_.wait_for(lock, bound, [this] { return done_; })) return;
        std::printf("chaos: STALLED: the run did not end within its bound (replay: --seed %u)\n", seed);
        flight().print();
        // Busy (a loop that never yields) or idle (waiting for something
        // that never comes): the GUI thread's CPU time over one second.
        const double before = guiThreadCpuSeconds();
        const std::map<std::string, long> eventsBefore = flight().windowEvents();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("chaos: the GUI thread used %.0f %% of a core over the last second\n",
                    100.0 * (guiThreadCpuSeconds() - before));
        std::printf("chaos: window events over the last second:\n");
        for (const auto& [what, count] : flight().windowEvents()) {
            const auto it = eventsBefore.find(what);
            const long delta = count - (it == eventsBefore.end() ? 0 : it->second);
            if (delta > 0) std::printf("  %6ld  %s\n", delta, what.c_str());
        }
        // gdb is a child of this process; allow it to attach to its parent.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        for (int sample = 1; sample <= 2; ++sample) {
            std::printf("chaos: every thread's stack (sample %d of 2):\n", sample);
            std::fflush(stdout);
            const std::string gdb = "gdb -batch -nx -p " + std::to_string(getpid()) +
                                    " -ex 'set pagination off' -ex 'thread apply all bt' 2>&1"
                                    " | grep -v '^\\[New LWP\\|^\\[Thread debugging\\|^Using host'";
            if (std::system(gdb.c_str()) != 0) std::printf("chaos: (gdb could not print the stacks)\n");
            std::fflush(stdout);
            if (sample == 1) std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        std::fflush(stderr);
        _exit(kStalledExit);
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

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
        flight().callStarted(method);
        struct Ended {
            ~Ended() { flight().callEnded(); }
        } ended;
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
    int grace = 60;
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
        else if (args[i] == "--grace") o.grace = args[i + 1].toInt();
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
        qApp->installEventFilter(this);
    }

    std::set<QString> windows;
    long actions = 0;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const char* kind = nullptr;
        switch (event->type()) {
        case QEvent::Expose: kind = "expose"; break;
        case QEvent::Resize: kind = "resize"; break;
        case QEvent::LayoutRequest: kind = "layout"; break;
        case QEvent::UpdateRequest: kind = "update"; break;
        default: return false;
        }
        std::string where = watched->metaObject()->className();
        if (auto* w = qobject_cast<QWidget*>(watched)) where = describe(w->window()) + " / " + where;
        flight().windowEvent(std::string(kind) + " " + where);
        return false;
    }

private:
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

    static std::string describe(QWidget* w) {
        std::string d = w->metaObject()->className();
        if (!w->objectName().isEmpty()) d += "#" + w->objectName().toStdString();
        if (!w->windowTitle().isEmpty()) d += " \"" + w->windowTitle().toStdString() + "\"";
        return d;
    }

    void noteWindows() {
        std::string shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) shown += (shown.empty() ? "" : ", ") + describe(w);
        if (QWidget* modal = QApplication::activeModalWidget()) shown += "; modal: " + describe(modal);
        if (QWidget* popup = QApplication::activePopupWidget()) shown += "; popup: " + describe(popup);
        flight().screen(shown);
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
        flight().action("press " + describe(b) + " \"" + b->text().toStdString() + "\" in " +
                        describe(b->window()));
        // Queued, so that a dialog the press opens does not hold up the timer.
        QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
        return true;
    }

    bool over() const { return clock_.elapsed() > std::chrono::milliseconds(length_).count(); }

    // Inside a dialog the operator presses a few buttons, then leaves. A
    // dialog with unsaved edits asks whether to quit; the operator who wants
    // to leave answers yes (the quiet default is no, which would keep the
    // dialog open for good).
    void handleModal() {
        noteWindows();
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (over() || pick(4) == 0) {
            flight().action("leave " + describe(modal));
            QMetaObject::invokeMethod(
                modal,
                [modal] {
                    Prompt::queueButton(Prompt::Button::Yes);
                    if (auto* d = qobject_cast<QDialog*>(modal))
                        d->reject();
                    else
                        modal->close();
                    // An answer the dialog did not ask for must not answer
                    // the next box.
                    Prompt::clearShown();
                },
                Qt::QueuedConnection);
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
            flight().action("connect");
            main_._opt_conn(QStringLiteral("sim"), false);
            return;
        }
        static const char* const names[] = {"status poll", "status poll", "status poll", "plcstart",
                                            "plcstop", "plcrestart", "plclogs", "plcoptions",
                                            "plcprogram", "plcdevelop", "plcdebug", "infowindow",
                                            "maybe disconnect"};
        const unsigned choice = pick(16);
        if (choice < std::size(names)) flight().action(names[choice]);
        switch (choice) {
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
        flight().action(std::string("  done: ") + (choice < std::size(names) ? names[choice] : "press"));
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
    Watchdog watchdog(std::chrono::seconds(opt.seconds + opt.grace), opt.seed);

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
