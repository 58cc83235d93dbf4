// Watch mode, in one run:
//   1. decoding every IO of a 64-device table (128 inputs and 128 outputs
//      each) over a 32 KiB image, against CPython doing the same loop;
//   2. a refresh of the panel when the image has not changed (it touches no
//      widget), against decoding alone;
//   3. building the panel for that table, and the rows of one device window
//      when it is first shown, against decoding alone;
//   4. one auto-refresh tick against the device simulator, against the bare
//      ps_values call on the same connection.
// Every figure is the median of several runs, printed as a ratio.
#include <QApplication>
#include <QCheckBox>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "service/serviceclient.h"
#include "service/timeout.h"
#include "storage/pickle.h"
#include "ui/prompt.h"
#include "watch/devicewindow.h"
#include "device/iotables.h"
#include "watch/varkocheckclient.h"

using namespace gantrel;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds on one of two clocks: process time, the fair one on a shared
// machine and what CPython's figure uses; and wall time, for work that
// waits on another process (the simulator).
enum class Clock { Process, Wall };

double now(Clock clock) {
    if (clock == Clock::Wall)
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Median seconds of one call, over runs long enough to time.
double timeIt(const std::function<void()>& once, int runs = 9, Clock clock = Clock::Process) {
    once();
    int n = 1;
    for (;;) {
        const double start = now(clock);
        for (int i = 0; i < n; ++i) once();
        if (now(clock) - start > 0.05 || n >= (1 << 20)) break;
        n *= 4;
    }
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const double start = now(clock);
        for (int i = 0; i < n; ++i) once();
        t.push_back((now(clock) - start) / n);
    }
    return median(t);
}

std::string readFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

QString python(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(GANTREL_PYTHON), args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "python3 failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The panel's service, answering from memory.
class MemoryService : public DeviceService {
public:
    Value call(const std::string& method, const ValueList&) override {
        if (method == "ps_devices") return devices;
        if (method == "ps_inps") return inputs;
        if (method == "ps_outs") return outputs;
        if (method == "ps_values") return Value::bytes(image);
        return Value(true);
    }
    Value devices, inputs, outputs;
    std::string image;
};

void ratio(const char* what, double ours, const char* against, double reference) {
    std::printf("%-44s %10.1f us   %-28s %10.1f us   ratio %.3f\n", what, ours * 1e6, against,
                reference * 1e6, ours / reference);
}

// The simulator on a free port; stopped with the process.
struct Simulator {
    QProcess process;
    int port = 0;
    Simulator() {
        process.start(QStringLiteral(GANTREL_PYTHON),
                      {QStringLiteral(GANTREL_SOURCE_DIR "/sim/sorbelsim.py"), "--port", "0",
                       "--log-interval", "0"});
        process.waitForStarted();
        while (process.waitForReadyRead(20000)) {
            const QString line = QString::fromUtf8(process.readLine());
            const auto at = line.indexOf(QLatin1String("127.0.0.1:"));
            if (at >= 0) {
                port = line.mid(at + 10).section(QLatin1Char(' '), 0, 0).toInt();
                break;
            }
        }
        if (!port) {
            std::fprintf(stderr, "simulator did not start\n");
            std::exit(1);
        }
    }
    ~Simulator() {
        process.terminate();
        process.waitForFinished(10000);
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Prompt::setTestMode(true);
    const QString script = QStringLiteral(GANTREL_SOURCE_DIR "/bench/watch_decode.py");
    QTemporaryDir dir;
    python({script, "write", dir.path()});

    auto memory = std::make_shared<MemoryService>();
    ValueList devices;
    for (int d = 0; d < 64; ++d) devices.emplace_back(ValueList{d, "Module " + std::to_string(d)});
    memory->devices = Value(devices);
    memory->inputs = Value::bytes(readFile(dir.path() + "/inputs.pickle"));
    memory->outputs = Value::bytes(readFile(dir.path() + "/outputs.pickle"));
    memory->image = readFile(dir.path() + "/image.bin");

    const DeviceTable table = device::readDeviceList(memory->devices);
    const std::vector<DeviceIos> ios = device::readIoTables(table, memory->inputs, memory->outputs);
    std::size_t count = 0;
    for (const auto& d : ios) count += d.inputs.size() + d.outputs.size();
    std::printf("%zu IOs, image %zu bytes\n\n", count, memory->image.size());

    // 1. Decoding alone.
    std::vector<IoValue> values(count);
    const double decode = timeIt([&] {
        std::size_t i = 0;
        for (const auto& d : ios) {
            for (const IoEntry& e : d.inputs) values[i++] = *decodeIo(e, memory->image);
            for (const IoEntry& e : d.outputs) values[i++] = *decodeIo(e, memory->image);
        }
    });
    const double cpython = python({script, "time", dir.path()}).toDouble();
    ratio("decode every IO", decode, "CPython, same loop", cpython);

    // 2. and 3. The panel.
    QWidget main;
    VarkoCheckClient* panel = nullptr;
    const double build = timeIt(
        [&] {
            delete panel;
            panel = new VarkoCheckClient(&main, memory, 3);
        },
        5);
    const double refresh = timeIt([&] { panel->refreshvalues(); });
    ratio("refresh, image unchanged", refresh, "decode every IO", decode);
    ratio("build the panel (rows on first show)", build, "decode every IO", decode);
    std::vector<double> perWindow;
    for (std::size_t d = 0; d < 9; ++d) {
        const double start = now(Clock::Process);
        panel->deviceWindow(d)->build();
        perWindow.push_back(now(Clock::Process) - start);
    }
    const double rows = median(perWindow);
    ratio("rows of one device window (256 IOs)", rows, "decode every IO", decode);
    delete panel;

    // 4. Against the simulator.
    Simulator sim;
    setSocketTimeout(kTimeoutConnectedSeconds);
    auto client = std::make_shared<ServiceClient>("127.0.0.1", sim.port);
    VarkoCheckClient simPanel(&main, client, 3);
    const double bare = timeIt([&] { client->call("ps_values"); }, 15, Clock::Wall);
    // The first tick runs at once; later ones are called here, not by the
    // timer, since no event loop runs.
    simPanel.findChild<QCheckBox*>("ckb_auto")->click();
    const double tick = timeIt([&] { simPanel.tmr_workvalues(); }, 15, Clock::Wall);
    ratio("auto-refresh tick against the simulator", tick, "bare ps_values call", bare);
    simPanel.shutdown();
    return 0;
}
