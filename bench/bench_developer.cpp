// The developer panel's two costs, each against a reference measured in the
// same run:
//  1. "Just upload" of FILES files of MIB MiB through the panel, against
//     CPython reading, gzipping and sending the same files with
//     xmlrpc.client (bench/developer_python.py), both to a sink server that
//     answers from memory (bench/upload_sink_server.py). CPython's gzip
//     defaults to level 9, the panel compresses at zlib's default (6); both
//     references are printed.
//  2. Filling the list from a tree of 200 000 files against one of 1001, in
//     folders of 100 files: the walk stops at the bound, so the large tree
//     should cost little more. A flat folder of each size is shown as well:
//     there every name must be read before the sorted walk can begin.
//
// Usage: bench_developer [FILES [MIB [RUNS]]]   (default 100 1 3)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include "service/serviceclient.h"
#include "service/timeout.h"
#include "settings/translation.h"
#include "transfer/varkodevelop.h"
#include "ui/prompt.h"

using namespace gantrel;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeRuns(int runs, const std::function<void()>& once) {
    once();  // warm-up: connection, page cache
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        once();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return median(t);
}

// Source-like content: words from a small vocabulary, so that gzip has as
// much to do as on a real program file.
QByteArray content(std::size_t size, unsigned seed) {
    static const char* const words[] = {"def ", "return ", "self.", "value", " = ", "(", ")",
                                        ":\n    ", "if ", "else", "for ", " in ", "range",
                                        "print", "0x1f", "42", ", ", "\n", "io.read", "# note"};
    std::mt19937 rng(seed);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size));
    while (static_cast<std::size_t>(out.size()) < size) out.append(words[rng() % 20]);
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

// Many empty files fast: open and close, nothing else.
void makeTree(const QString& root, int files, int perFolder) {
    for (int i = 0; i < files; ++i) {
        const QString dir = perFolder > 0 ? QStringLiteral("%1/d%2").arg(root).arg(i / perFolder)
                                          : root;
        if (perFolder <= 0 || i % perFolder == 0) QDir().mkpath(dir);
        const QByteArray path = QStringLiteral("%1/f%2.py").arg(dir).arg(i).toLocal8Bit();
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + path.toStdString());
        ::close(fd);
    }
}

// A child process that prints one line when it is ready.
struct Helper {
    QProcess p;
    explicit Helper(const QStringList& args) {
        p.start(QStringLiteral(GANTREL_PYTHON), args);
        if (!p.waitForReadyRead(30000)) throw std::runtime_error("helper did not start");
    }
    ~Helper() {
        p.kill();
        p.waitForFinished(5000);
    }
};

double python(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(GANTREL_PYTHON), args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        throw std::runtime_error("python reference failed: " + p.readAllStandardError().toStdString());
    return p.readAllStandardOutput().trimmed().toDouble();
}

VarkoDevelop* panelOn(DeviceServicePtr service, const QString& folder) {
    auto* panel = new VarkoDevelop(nullptr, std::move(service), 3, QStringLiteral("bench"));
    Prompt::queuePaths({folder});
    panel->btn_selectpath();
    return panel;
}

void benchUpload(int files, int mib, int runs) {
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1.py").arg(i, 4, 10, QLatin1Char('0')));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write test file");
        f.write(content(static_cast<std::size_t>(mib) << 20, static_cast<unsigned>(i)));
        paths << path;
    }
    Helper sink({QStringLiteral(GANTREL_SOURCE_DIR "/bench/upload_sink_server.py")});
    const int port = sink.p.readLine().trimmed().toInt();
    const QString url = QStringLiteral("http://127.0.0.1:%1/RPC2").arg(port);

    setSocketTimeout(kTimeoutConnectedSeconds);
    auto client = std::make_shared<ServiceClient>("127.0.0.1", port);
    VarkoDevelop* panel = panelOn(client, dir.path());
    auto* list = panel->findChild<QTreeWidget*>(QStringLiteral("tree_files"));
    list->selectAll();
    if (panel->watchfiles().size() != files) throw std::runtime_error("not every file selected");

    const double ours = timeRuns(runs, [&] {
        Prompt::clearShown();
        panel->btn_domyjob(false);
        if (Prompt::shown().size() != 1 || Prompt::shown()[0].kind != Prompt::Kind::Information)
            throw std::runtime_error("the push did not succeed");
    });
    delete panel;
    const QStringList common = {QStringLiteral(GANTREL_SOURCE_DIR "/bench/developer_python.py"),
                                url, QString::number(runs)};
    const double py6 = python(common + QStringList{"6"} + paths);
    // Level 9 is several times slower on source text: one timed push is plenty.
    const QStringList once = {common[0], url, QStringLiteral("1")};
    const double py9 = python(once + QStringList{"9"} + paths);
    std::printf("Just upload, %d files of %d MiB (median of %d):\n", files, mib, runs);
    std::printf("  panel / CPython gzip level 9 + xmlrpc.client  %.2fx (reference timed once)\n", ours / py9);
    std::printf("  panel / CPython gzip level 6 + xmlrpc.client  %.2fx\n", ours / py6);
}

double timeListing(const QString& folder, int runs, int expectRows) {
    auto service = std::make_shared<ServiceClient>("127.0.0.1", 9);  // never called
    return timeRuns(runs, [&] {
        Prompt::clearShown();
        VarkoDevelop* panel = panelOn(service, folder);
        const int rows = panel->findChild<QTreeWidget*>(QStringLiteral("tree_files"))->topLevelItemCount();
        delete panel;
        if (rows != expectRows) throw std::runtime_error("unexpected row count");
    });
}

void benchListing(int runs) {
    QTemporaryDir dir;
    const QString nested1001 = dir.filePath("n1001"), nested200k = dir.filePath("n200k");
    const QString flat1001 = dir.filePath("f1001"), flat200k = dir.filePath("f200k");
    makeTree(nested1001, 1001, 100);
    makeTree(nested200k, 200000, 100);
    makeTree(flat1001, 1001, 0);
    makeTree(flat200k, 200000, 0);
    const double small = timeListing(nested1001, runs, 1000);
    const double large = timeListing(nested200k, runs, 1000);
    const double flatSmall = timeListing(flat1001, runs, 1000);
    const double flatLarge = timeListing(flat200k, runs, 1000);
    std::printf("Filling the list (median of %d):\n", runs);
    std::printf("  200000 files / 1001 files, folders of 100   %.2fx\n", large / small);
    std::printf("  200000 files / 1001 files, one flat folder  %.2fx\n", flatLarge / flatSmall);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 100;
    const int mib = argc > 2 ? std::atoi(argv[2]) : 1;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    QTemporaryDir home;
    setHomedir(home.path());
    Prompt::setTestMode(true);
    try {
        benchUpload(files, mib, runs);
        benchListing(std::max(runs, 5));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_developer: %s\n", e.what());
        return 1;
    }
    return 0;
}
