// download, upload, deploy, diff: the program dialog's transfers with every
// refusal and check it makes, a flag where it would ask.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <thread>

#include "cli/commands.h"
#include "cli/upload.h"
#include "device/program.h"
#include "device/runstate.h"
#include "settings/translation.h"
#include "transfer/core/filenames.h"
#include "transfer/core/downloads.h"
#include "transfer/core/kestrixoutcome.h"
#include "transfer/core/refusals.h"
#include "transfer/core/safewalk.h"
#include "transfer/core/transferencoding.h"

namespace gantrel::cli {

namespace {

// The levels passed to needLevel: download and diff use 2, upload and deploy use 3.
constexpr int kDownloadLevel = 2;
constexpr int kUploadLevel = 3;
// Marked with N_ and translated with T where it is used, so the archive and folder failure paths
// share one text.
const char* const kLoadFailed = N_("Could not load and save file!");

enum class DestKind { Folder, Zip, Tgz };

// Chosen by suffix alone, ignoring case: "Prog.ZIP" is Zip, "p.tar.gz" and "p.tgz" are Tgz, and
// any other name, "p.tar" among them, is a folder to extract into.
DestKind destKind(const QString& dest) {
    if (dest.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) return DestKind::Zip;
    if (dest.endsWith(QLatin1String(".tar.gz"), Qt::CaseInsensitive) ||
        dest.endsWith(QLatin1String(".tgz"), Qt::CaseInsensitive))
        return DestKind::Tgz;
    return DestKind::Folder;
}

// --- download ---------------------------------------------------------------------

void checkDownload(const Invocation& inv) {
    // Decided from the words alone: a folder DEST with --with-kestrix is a usage error, and the
    // message asks for a .zip or .tar.gz instead.
    if (inv.has(QStringLiteral("--with-kestrix")) && destKind(inv.args[0]) == DestKind::Folder)
        throw UsageError("download: --with-kestrix needs a .zip or .tar.gz DEST");
}

void download(Session& s, const Invocation& inv, Outcome& out) {
    s.needLevel(kDownloadLevel, QStringLiteral("download"));
    const QString dest = QFileInfo(inv.args[0]).absoluteFilePath();
    const DestKind kind = destKind(dest);
    const bool overwrite = inv.has(QStringLiteral("--overwrite"));
    const bool withConfig = inv.has(QStringLiteral("--with-kestrix"));
    // An existing archive file is refused unless --overwrite is given; a folder destination is
    // checked file by file further down.
    if (kind != DestKind::Folder && QFileInfo::exists(dest) && !overwrite)
        failed(QStringLiteral("%1 exists; --overwrite replaces it").arg(dest));

    // A folder destination still fetches TAR data, which ProgramDownload unpacks below; only a
    // .zip DEST asks for ZIP.
    const std::string data = device::plcDownload(
        s.service(), kind == DestKind::Zip ? device::ArchiveKind::Zip : device::ArchiveKind::Tar, withConfig);
    // Set before saving, so both fields are already filled when a save failure ends the command.
    out.fields.insert(QStringLiteral("destination"), dest);
    out.fields.insert(QStringLiteral("bytes"), qint64(data.size()));
    if (kind != DestKind::Folder) {
        // An empty string means the save worked; otherwise it holds the reason. The flag is true
        // for a .tar.gz or .tgz DEST.
        const std::string why = saveDownload(data, dest, kind == DestKind::Tgz);
        if (!why.empty()) failed(T(kLoadFailed) + QStringLiteral(" (") + QString::fromStdString(why) + QLatin1Char(')'));
        out.line = T("File successfully loaded and saved.") + QLatin1Char(' ') + dest;
        return;
    }

    ExtractResult extracted;
    try {
        ProgramDownload staged(data, dest);
        // differing() lists files in dest that this download would change; commit() is only
        // reached when that list is empty or --overwrite was given.
        if (!staged.differing().isEmpty() && !overwrite) {
            s.reporter().warn(s.target().label, replaceFilesText(dest, staged.differing()));
            failed(QStringLiteral("files differ from the controller's copy; --overwrite replaces them"));
        }
        extracted = staged.commit();
    } catch (const TransferError& e) {
        failed(T(kLoadFailed) + QStringLiteral(" (") + QString::fromUtf8(e.what()) + QLatin1Char(')'));
    }
    out.fields.insert(QStringLiteral("files"), extracted.files);
    out.fields.insert(QStringLiteral("skipped"), QJsonArray::fromStringList(extracted.skippedNames));
    out.line = T("File successfully loaded and saved.") + QLatin1Char(' ') + dest;
    // This refusal comes after commit, so the extracted files stay in dest; --allow-skipped only
    // decides whether the command counts as failed.
    if (extracted.skipped > 0) {
        s.reporter().warn(s.target().label, skippedMembersText(extracted));
        if (!inv.has(QStringLiteral("--allow-skipped")))
            failed(QStringLiteral("members were left out; --allow-skipped accepts that"));
    }
}

// --- upload -------------------------------------------------------------------------

void sendKestrixFrom(Session& s, const UploadSource& source, bool reset, Outcome& out) {
    if (!source.configFile) failed(T("There is no Kestrix configuration in this archive."));
    std::string data;
    try {
        // A TransferError from reading the configuration file is turned into its refusal text.
        data = readRegularFileBytes(*source.configFile);
    } catch (const TransferError& e) {
        failed(refusalText(e));
    }
    const std::int64_t code = device::sendKestrixConfig(s.service(), std::move(data), reset);
    // The service's integer reply, together with the reset flag, is mapped to a kind and a text;
    // both Error and Warning fail the command.
    const KestrixOutcome k = kestrixOutcome(code, reset);
    out.fields.insert(QStringLiteral("kestrix_result"), qint64(code));
    if (k.kind == KestrixOutcome::Kind::Error) failed(T(k.text));
    // A warning's text may hold " \n" breaks; they become single spaces so the failure reads as
    // one line.
    if (k.kind == KestrixOutcome::Kind::Warning) failed(T(k.text).replace(QStringLiteral(" \n"), QStringLiteral(" ")));
    // Only a plain success gets here, and its text is appended after the upload's line.
    out.line += QLatin1Char(' ') + T(k.text);
}

// Called on both the success and the failure path, so a failed upload still reports what was sent
// and the start program it found.
void putUpload(const UploadResult& r, Outcome& out) {
    out.fields.insert(QStringLiteral("sent"), r.sent);
    out.fields.insert(QStringLiteral("start_program"), r.startProgram);
    out.fields.insert(QStringLiteral("start_program_sent"), r.startProgramSent);
}

void checkUpload(const Invocation& inv) {
    // --reset-driver only has a meaning for the configuration send, so on its own it is a usage
    // error.
    if (inv.has(QStringLiteral("--reset-driver")) && !inv.has(QStringLiteral("--with-kestrix")))
        throw UsageError("--reset-driver goes with --with-kestrix");
}

void upload(Session& s, const Invocation& inv, Outcome& out) {
    s.needLevel(kUploadLevel, QStringLiteral("upload"));
    UploadSource source = prepareSource(inv.args);
    const bool withConfig = inv.has(QStringLiteral("--with-kestrix"));
    // source.temp is the test for an archive source; the message names ZIP and TAR as the sources
    // that can carry a configuration.
    if (withConfig && !source.temp) failed(QStringLiteral("--with-kestrix needs a ZIP or TAR archive as SRC"));
    UploadResult r;
    try {
        runUpload(s, source,
                  {inv.has(QStringLiteral("--clean")), inv.has(QStringLiteral("--allow-skipped"))}, r);
    } catch (...) {
        putUpload(r, out);
        throw;
    }
    putUpload(r, out);
    out.line = T("The PLC program was transferred successfully.") + QStringLiteral(" (%1 files)").arg(r.sent);
    // Only a warning: the upload worked, but the start program was not among the files sent.
    if (!r.startProgramSent)
        s.reporter().warn(s.target().label,
                          T("A PLC program has been uploaded. Please check the PLC options to see if the "
                            "correct program is specified as the start program."));
    // The configuration goes after the program files, so a configuration refusal fails the command
    // with the new program already on the device.
    if (withConfig) sendKestrixFrom(s, source, inv.has(QStringLiteral("--reset-driver")), out);
    // A stop followed by a start with no wait for the run state, unlike deploy.
    if (inv.has(QStringLiteral("--restart"))) {
        device::plcStop(s.service());
        device::plcStart(s.service());
        out.line += QStringLiteral(" Restarted.");
    }
}

// --- deploy -------------------------------------------------------------------------

// After plcstart: the run state once it reads RUNNING or an exit code that
// says the program ended (any but 0, which a program not started yet shows
// too), or when the deadline passes.
std::int64_t waitForRun(Session& s, std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const std::int64_t code = device::plcExitCode(s.service());
        // At the deadline the last code is returned even when it is still 0, so callers judge it
        // with plcRunning rather than assume the program started.
        if (code != 0 || std::chrono::steady_clock::now() >= deadline) return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

void deploy(Session& s, const Invocation& inv, Outcome& out) {
    s.needLevel(kUploadLevel, QStringLiteral("deploy"));
    // Everything local is checked before the program is stopped.
    UploadSource source = prepareSource(inv.args);
    // Checked here, before plcStop, so a refused deploy never stops the running program; runUpload
    // then gets allowSkipped true because this check already ran.
    if (!source.leftOut.isEmpty() && !inv.has(QStringLiteral("--allow-skipped"))) {
        s.reporter().warn(s.target().label, source.leftOut);
        failed(QStringLiteral("something was left out; --allow-skipped sends the rest"));
    }
    device::plcStop(s.service());
    UploadResult r;
    try {
        runUpload(s, source, {inv.has(QStringLiteral("--clean")), true}, r);
    } catch (...) {
        putUpload(r, out);
        // A program folder the upload changed in part is not started: the
        // program stays stopped, and the operator is told. One the upload
        // never touched is started again.
        if (r.touched) {
            s.reporter().warn(s.target().label,
                              QStringLiteral("the PLC program is left stopped: the upload did not complete"));
        } else {
            device::plcStart(s.service());
        }
        throw;
    }
    putUpload(r, out);
    device::plcStart(s.service());
    // Four seconds beyond the invocation's timeout: a timeout of 10 gives waitForRun 14 seconds to
    // see the program start.
    const std::int64_t code = waitForRun(s, std::chrono::seconds(inv.timeout + 4));
    const PlcStatus st = plcStatus(code);
    out.fields.insert(QStringLiteral("state"), st.text);
    out.fields.insert(QStringLiteral("running"), plcRunning(code));
    out.fields.insert(QStringLiteral("plc_exit_code"), qint64(code));
    out.line = QStringLiteral("deployed %1 files; %2").arg(r.sent).arg(st.text);
    // Fields and line are filled first, so the state is reported even when the command fails
    // because the program did not start.
    if (!plcRunning(code)) failed(QStringLiteral("the PLC program is not running after the start: %1").arg(st.text));
}

// --- diff ---------------------------------------------------------------------------

QByteArray digestOf(const QString& path) {
    // Streams the file into SHA-256 without reading it whole; an open or read failure ends the
    // command instead of comparing a partial digest.
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !h.addData(&f))
        failed(QStringLiteral("can not read %1").arg(shownName(path)));
    return h.result();
}

void diff(Session& s, const Invocation& inv, Outcome& out) {
    s.needLevel(kDownloadLevel, QStringLiteral("diff"));
    // A folder compares as a folder download lays the program out.
    UploadSource source = prepareSource(inv.args, false);
    if (!source.leftOut.isEmpty()) s.reporter().warn(s.target().label, source.leftOut);
    std::map<QString, QByteArray> local;
    // Keyed by the name each item would have on the device; a later item with the same name
    // replaces the earlier digest.
    for (const UploadItem& item : source.plan.items) local[item.name] = digestOf(item.path);

    // The controller's program, unpacked as a folder download unpacks it.
    QTemporaryDir temp;
    if (!temp.isValid()) failed(noTemporaryFolderText(temp.errorString()));
    // Always TAR and without the configuration, so only program files are compared.
    const std::string data = device::plcDownload(s.service(), device::ArchiveKind::Tar, false);
    std::map<QString, QByteArray> remote;
    try {
        ProgramDownload unpacked(data, temp.path());
        const ExtractResult extracted = unpacked.commit();
        // Skipped members are only reported; a local file of the same name then shows as added.
        if (extracted.skipped > 0) s.reporter().warn(s.target().label, skippedMembersText(extracted));
        const WalkResult walk = create_filelist(temp.path());
        for (const QString& path : walk.files) {
            // Paths for which deviceName gives no name are left out of the comparison.
            if (const auto name = deviceName(temp.path(), path)) remote[*name] = digestOf(path);
        }
    } catch (const TransferError& e) {
        failed(QStringLiteral("the controller's program can not be read: %1").arg(QString::fromUtf8(e.what())));
    }

    QStringList added, changed, removed;
    // Both maps are sorted by name, so each list comes out in name order. Example: local {a, b},
    // remote {b, c} with b's digests differing gives added a, changed b, removed c.
    for (const auto& [name, digest] : local) {
        auto it = remote.find(name);
        if (it == remote.end()) {
            added << name;
        } else if (it->second != digest) {
            changed << name;
        }
    }
    for (const auto& [name, digest] : remote) {
        if (!local.count(name)) removed << name;
    }
    const bool equal = added.isEmpty() && changed.isEmpty() && removed.isEmpty();
    out.fields.insert(QStringLiteral("equal"), equal);
    out.fields.insert(QStringLiteral("added"), QJsonArray::fromStringList(added));
    out.fields.insert(QStringLiteral("changed"), QJsonArray::fromStringList(changed));
    out.fields.insert(QStringLiteral("removed"), QJsonArray::fromStringList(removed));
    if (equal) {
        out.line = QStringLiteral("equal");
        return;
    }
    QStringList lines;
    for (const QString& n : added) lines << QStringLiteral("  added %1").arg(shownName(n));
    for (const QString& n : changed) lines << QStringLiteral("  changed %1").arg(shownName(n));
    for (const QString& n : removed) lines << QStringLiteral("  removed %1").arg(shownName(n));
    out.line = QStringLiteral("%1 added, %2 changed, %3 removed\n")
                   .arg(added.size())
                   .arg(changed.size())
                   .arg(removed.size()) +
               lines.join(QLatin1Char('\n'));
    // An equal result returned above, so only a difference sets Failed, which the help text gives
    // as exit code 1.
    out.code = ExitCode::Failed;  // as diff: different is 1
}

}  // namespace

// Each entry pairs a description (name, usage, help text, two argument counts, allowed flags) with
// an optional word checker and the runner; deploy and diff have no checker.
void addTransferCommands(std::vector<Command>& t) {
    const QString allow = QStringLiteral("--allow-skipped");
    t.push_back({{QStringLiteral("download"),
                  QStringLiteral("download DEST [--with-kestrix] [--overwrite] [--allow-skipped]"),
                  QStringLiteral("the PLC program into a folder (loose files), a .zip or a .tar.gz"),
                  1, 1, {QStringLiteral("--with-kestrix"), QStringLiteral("--overwrite"), allow}, true},
                 checkDownload, download, {}});
    t.push_back({{QStringLiteral("upload"),
                  QStringLiteral("upload SRC... [--clean] [--restart] [--allow-skipped] "
                                 "[--with-kestrix [--reset-driver]]"),
                  QStringLiteral("files, a folder, a .zip or a .tar/.tar.gz to the controller"),
                  1, -1,
                  {QStringLiteral("--clean"), QStringLiteral("--restart"), allow, QStringLiteral("--with-kestrix"),
                   QStringLiteral("--reset-driver")}},
                 checkUpload, upload, {}, true});
    t.push_back({{QStringLiteral("deploy"), QStringLiteral("deploy SRC... [--clean] [--allow-skipped]"),
                  QStringLiteral("stop, upload, start, and wait until the program runs"),
                  1, -1, {QStringLiteral("--clean"), allow}},
                 {}, deploy, {}, true});
    t.push_back({{QStringLiteral("diff"), QStringLiteral("diff SRC..."),
                  QStringLiteral("compare a local folder or archive with the controller's program "
                                 "(exit code 0 equal, 1 different)"),
                  1, -1, {}},
                 {}, diff, {}});
}

}  // namespace gantrel::cli
