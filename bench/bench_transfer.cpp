// Program transfer costs against CPython in one run: one 64 MiB upload (read,
// gzip, encode, send to a sink server) against xmlrpc.client doing
// plcupload(Binary(gzip.compress(data)), name); the peak memory of one upload
// as a multiple of the file, through each upload path the windows take (the
// program dialog, the developer panel, the Kestrix configuration), for that
// file and for incompressible ones of 64 MiB and 1 GiB (the per-file cap);
// the "Files" download's extraction of a 256 MiB single file and of 20 000
// small files against tarfile.extractall(filter="data").
//
// Usage: bench_transfer [WORKDIR [RUNS]]   (default: a temporary folder, 3 runs)
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include "service/uploadgzip.h"
#include "service/timeout.h"
#include "transfer/archive/archive.h"
#include "transfer/core/developjob.h"
#include "device/program.h"
#include "transfer/core/transferencoding.h"
#include "transfer/core/uploadplan.h"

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

// How an upload's gzip stream is made: as the program dialog makes it today
// (the file read whole, then compressed), or read in slices straight into
// the compressor (service/uploadgzip.h).
enum class Reading { Dialog, Slices };

std::string gzipForUpload(const QString& file, Reading how) {
    if (how == Reading::Dialog) return gzipFileForUpload(file);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open the file");
    return gzipSlices(static_cast<std::uint64_t>(f.size()), [&](char* buffer, std::size_t max) {
        const qint64 n = f.read(buffer, static_cast<qint64>(max));
        if (n < 0) throw std::runtime_error("cannot read the file");
        return static_cast<std::size_t>(n);
    });
}

void upload(ServiceClient& client, const QString& file, Reading how) {
    ValueList params;
    params.emplace_back(Value::bytes(gzipForUpload(file, how)));
    params.emplace_back("big.bin");
    const Value reply = client.call("plcupload", params);
    if (!reply.isBool() || !reply.asBool()) throw std::runtime_error("sink refused");
}

// The upload paths of the windows, each as the window takes it.
enum class Path { Dialog, Panel, Kestrix };

void uploadBy(ServiceClient& client, const QString& file, Path path) {
    switch (path) {
    case Path::Dialog: {
        UploadPlan plan = planUpload(nullptr, {file}, baseDeviceName);
        if (sendPlan(client, plan).end != device::SendOutcome::End::Done)
            throw std::runtime_error("sink refused");
        return;
    }
    case Path::Panel: {
        const QFileInfo info(file);
        UploadPlan plan = planDevelopUpload(info.absolutePath(), {info.absoluteFilePath()});
        if (runUploadJob(client, plan, false).result != 0) throw std::runtime_error("sink refused");
        return;
    }
    case Path::Kestrix:
        if (device::sendKestrixConfig(client, readRegularFileBytes(file), false) != 0) {
            throw std::runtime_error("sink refused");
        }
        return;
    }
}

// Peak memory growth of one upload, in a fresh child so earlier runs do not
// hide it.
long uploadPeakKb(int port, const std::function<void(ServiceClient&)>& upload) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        long growth = -1;
        try {
            ServiceClient client("127.0.0.1", port);
            const long before = residentKb();
            bench::resetPeak();
            upload(client);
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
    upload(client, file, Reading::Slices);  // warm-up: connection, first page faults
    const double dialog = timeRuns(runs, [] {}, [&] { upload(client, file, Reading::Dialog); });
    const double slices = timeRuns(runs, [] {}, [&] { upload(client, file, Reading::Slices); });
    const QStringList py = python({"upload", QString::number(port), file, QString::number(runs)})
                               .split(' ');
    const double pyTime = py.at(0).toDouble();
    std::printf("upload 64 MiB, half compressible: dialog %.3f s  slices %.3f s  CPython %.3f s\n"
                "  ratio to CPython: dialog %.2fx  slices %.2fx (target <= 1.0x)\n",
                dialog, slices, pyTime, dialog / pyTime, slices / pyTime);

    // Peak memory of one upload against the file, for the file above and
    // for incompressible ones, whose gzip stream is as large as the file.
    // The gigabyte (the per-file cap) is scaled down on a small machine.
    const qint64 ram = static_cast<qint64>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    const qint64 big = ram >= (12LL << 30) ? (1LL << 30) : (256LL << 20);
    std::printf("upload peak memory growth / file size (target <= 1.05x), by the path each window\n"
                "takes: program dialog, developer panel, Kestrix configuration (not compressed)\n");
    auto memoryRow = [&](const char* what, const QString& path, qint64 bytes, const char* python) {
        const double fileKb = static_cast<double>(bytes) / 1024.0;
        const auto by = [&](Path p) {
            return uploadPeakKb(port, [&](ServiceClient& c) { uploadBy(c, path, p); }) / fileKb;
        };
        std::printf("  %-32s dialog %5.2fx  panel %5.2fx  Kestrix %5.2fx%s\n", what,
                    by(Path::Dialog), by(Path::Panel), by(Path::Kestrix), python);
    };
    memoryRow("64 MiB, half compressible", file, size,
              qPrintable(QStringLiteral("  CPython %1x").arg(py.at(1).toDouble() / (size / 1024.0), 0, 'f', 2)));
    QFile::remove(file);
    python({"makenoise", file, QString::number(size)});
    memoryRow("64 MiB, incompressible", file, size, "");
    QFile::remove(file);
    python({"makenoise", file, QString::number(big)});
    memoryRow(big == (1LL << 30) ? "1 GiB, incompressible" : "256 MiB, incompressible (scaled)", file,
              big, "");
    QFile::remove(file);
    sink.kill();
    sink.waitForFinished();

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
