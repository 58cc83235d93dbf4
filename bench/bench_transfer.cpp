// Program transfer costs against CPython in one run: one 64 MiB upload (read,
// gzip, encode, send to a sink server) against xmlrpc.client doing
// plcupload(Binary(gzip.compress(data)), name); the "Files" download's
// extraction of a 256 MiB single file and of 20 000 small files against
// tarfile.extractall(filter="data"); the peak memory of one upload as a
// multiple of the file.
//
// Usage: bench_transfer [WORKDIR [RUNS]]   (default: a temporary folder, 3 runs)
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "processmemory.h"
#include "service/serviceclient.h"
#include "service/timeout.h"
#include "transfer/archive/archive.h"
#include "transfer/transferencoding.h"

using namespace gantrel;

namespace {

const QString kScript = QStringLiteral(GANTREL_SOURCE_DIR "/bench/transfer_python.py");

using bench::peakKb;
using bench::residentKb;

double timeRuns(int runs, const std::function<void()>& before, const std::function<void()>& once) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        before();
        const auto start = std::chrono::steady_clock::now();
        once();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Runs the CPython helper to its end; its last line of output.
QString python(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(GANTREL_PYTHON), QStringList{kScript} + args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
        throw std::runtime_error("python helper failed");
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void upload(ServiceClient& client, const QString& file) {
    // As the program dialog does it.
    ValueList params;
    params.emplace_back(Value::bytes(gzipFileForUpload(file)));
    params.emplace_back("big.bin");
    const Value reply = client.call("plcupload", params);
    if (!reply.isBool() || !reply.asBool()) throw std::runtime_error("sink refused");
}

// Peak memory growth of one upload, in a fresh child so earlier runs do not
// hide it.
long uploadPeakKb(int port, const QString& file) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        long growth = -1;
        try {
            ServiceClient client("127.0.0.1", port);
            const long before = residentKb();
            upload(client, file);
            growth = peakKb() - before;
        } catch (...) {
        }
        if (write(fds[1], &growth, sizeof growth) != sizeof growth) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    long growth = -1;
    if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return growth;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void extraction(const char* what, const QString& archive, const QString& work, int runs) {
    const QString target = work + "/out";
    const QByteArray data = readAll(archive);
    ExtractOptions options;
    options.acceptZip = false;
    options.stripFolder = QStringLiteral("sorbel");
    const double ours = timeRuns(
        runs,
        [&] {
            QDir(target).removeRecursively();
            QDir().mkpath(target);
        },
        [&] { extractArchive(data, target, options); });
    QDir(target).removeRecursively();
    const double py =
        python({"extract", archive, target, QString::number(runs)}).split(' ').at(0).toDouble();
    std::printf("extract %-24s ours %.3f s  CPython %.3f s  ratio %.2fx (target <= 1.0x)\n", what,
                ours, py, ours / py);
}

}  // namespace

int main(int argc, char** argv) try {
    QTemporaryDir temp;
    const QString work = argc > 1 && *argv[1] ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    setSocketTimeout(kTimeoutConnectedSeconds);

    // --- upload of one 64 MiB file ------------------------------------------------
    const qint64 size = 64LL << 20;
    const QString file = work + "/big.bin";
    python({"makefile", file, QString::number(size)});
    QProcess sink;
    sink.start(QStringLiteral(GANTREL_PYTHON), {kScript, "sink"});
    if (!sink.waitForReadyRead(30000)) throw std::runtime_error("sink did not start");
    const int port = sink.readLine().trimmed().toInt();

    ServiceClient client("127.0.0.1", port);
    upload(client, file);  // warm-up: connection, first page faults
    const double ours = timeRuns(runs, [] {}, [&] { upload(client, file); });
    const QStringList py = python({"upload", QString::number(port), file, QString::number(runs)})
                               .split(' ');
    const double pyTime = py.at(0).toDouble();
    std::printf("upload 64 MiB                   ours %.3f s  CPython %.3f s  ratio %.2fx (target <= 1.0x)\n",
                ours, pyTime, ours / pyTime);
    const long peak = uploadPeakKb(port, file);
    const double fileKb = static_cast<double>(size) / 1024.0;
    std::printf("upload 64 MiB peak memory       ours %.2fx the file  CPython %.2fx the file (target <= 3x)\n",
                static_cast<double>(peak) / fileKb, py.at(1).toDouble() / fileKb);
    sink.kill();
    sink.waitForFinished();
    QFile::remove(file);

    // --- "Files" extraction ----------------------------------------------------
    const QString single = work + "/single.tar.gz";
    python({"maketar", single, "single", QString::number(256LL << 20)});
    extraction("one 256 MiB file", single, work, runs);
    QFile::remove(single);
    const QString many = work + "/many.tar.gz";
    python({"maketar", many, "many", "20000"});
    extraction("20 000 small files", many, work, runs);
    QFile::remove(many);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_transfer: %s\n", e.what());
    return 1;
}
