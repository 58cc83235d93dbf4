// hwconfig get/set, dump, reset-driver: the program dialog's lower groups.

#include <QFileInfo>

#include "cli/commands.h"
#include "device/program.h"
#include "settings/translation.h"
#include "transfer/core/filenames.h"
#include "transfer/core/kestrixoutcome.h"
#include "transfer/core/refusals.h"
#include "transfer/core/transferencoding.h"

namespace gantrel::cli {

namespace {

// Reading the hardware configuration or the dump, and resetting the driver, ask for level 2;
// sending a configuration asks for 3.
constexpr int kHardwareReadLevel = 2;
constexpr int kHardwareWriteLevel = 3;

// Saved exactly as the service sent it; an existing file only with --overwrite.
void saveReply(Session&, const Invocation& inv, Outcome& out, const std::string& bytes) {
    // Made absolute, so the printed line and the JSON field name the file without depending on the
    // working directory.
    const QString file = QFileInfo(inv.args[0]).absoluteFilePath();
    // fromRawData wraps the reply's bytes without copying them, which holds because `bytes`
    // outlives this call.
    if (!saveWhole(file, QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()))))
        failed(T("Could not load and save file!") + QStringLiteral(" (writing %1)").arg(file));
    out.fields.insert(QStringLiteral("file"), file);
    out.fields.insert(QStringLiteral("bytes"), qint64(bytes.size()));
    out.line = T("File successfully loaded and saved.") + QLatin1Char(' ') + file;
}

// Runs before any controller is asked, so an existing FILE without --overwrite stops the command
// with exit code 2 and nothing is read from a service.
void checkNewFile(const Invocation& inv) {
    if (QFileInfo::exists(inv.args[0]) && !inv.has(QStringLiteral("--overwrite")))
        throw UsageError(QStringLiteral("%1 exists; --overwrite replaces it").arg(inv.args[0]).toStdString());
}

void hwconfigGet(Session& s, const Invocation& inv, Outcome& out) {
    s.needLevel(kHardwareReadLevel, QStringLiteral("hwconfig get"));
    saveReply(s, inv, out, device::kestrixConfig(s.service()));
}

void dump(Session& s, const Invocation& inv, Outcome& out) {
    s.needLevel(kHardwareReadLevel, QStringLiteral("dump"));
    saveReply(s, inv, out, device::processImageDump(s.service()));
}

void hwconfigSet(Session& s, const Invocation& inv, Outcome& out) {
    s.needLevel(kHardwareWriteLevel, QStringLiteral("hwconfig set"));
    std::string data;
    try {
        // A file that cannot be read fails the work with its refusal text before anything is sent.
        data = readRegularFileBytes(inv.args[0]);
    } catch (const TransferError& e) {
        failed(refusalText(e));
    }
    const bool reset = inv.has(QStringLiteral("--reset-driver"));
    const std::int64_t code = device::sendKestrixConfig(s.service(), std::move(data), reset);
    // The service's result code and whether a reset was asked choose the outcome; the result code
    // goes into the JSON fields before any failure is raised.
    const KestrixOutcome k = kestrixOutcome(code, reset);
    out.fields.insert(QStringLiteral("result"), qint64(code));
    // The outcome text may hold " \n" breaks; they are joined into one line, and any kind but
    // Success fails the work with that line.
    const QString text = T(k.text).replace(QStringLiteral(" \n"), QStringLiteral(" "));
    if (k.kind != KestrixOutcome::Kind::Success) failed(text);
    out.line = text;
}

void checkResetDriver(const Invocation& inv) {
    // Checked before any controller is reached, so a missing --yes sends nothing.
    if (!inv.has(QStringLiteral("--yes"))) {
        throw UsageError(
            "reset-driver interrupts the process image and the Quorbus; give --yes to reset the driver");
    }
}

void resetDriver(Session& s, const Invocation&, Outcome& out) {
    s.needLevel(kHardwareReadLevel, QStringLiteral("reset-driver"));
    if (!device::resetDriver(s.service())) failed(T("Pandrel reset could not be executed successfully"));
    out.line = T("Pandrel reset executed successfully");
}

}  // namespace

// hwconfig get and dump end their shapes with true, marking them one-controller commands, since
// several controllers would write the same FILE.
void addHardwareCommands(std::vector<Command>& t) {
    const QString overwrite = QStringLiteral("--overwrite");
    t.push_back({{QStringLiteral("hwconfig get"), QStringLiteral("hwconfig get FILE [--overwrite]"),
                  QStringLiteral("save the Kestrix hardware configuration (.rsc)"), 1, 1, {overwrite}, true},
                 checkNewFile, hwconfigGet, {}});
    t.push_back({{QStringLiteral("hwconfig set"), QStringLiteral("hwconfig set FILE [--reset-driver]"),
                  QStringLiteral("send a Kestrix hardware configuration; --reset-driver resets the "
                                 "Pandrel driver afterwards"),
                  1, 1, {QStringLiteral("--reset-driver")}},
                 {}, hwconfigSet, {}});
    t.push_back({{QStringLiteral("dump"), QStringLiteral("dump FILE [--overwrite]"),
                  QStringLiteral("save the Pandrel0 process image (.img)"), 1, 1, {overwrite}, true},
                 checkNewFile, dump, {}});
    t.push_back({{QStringLiteral("reset-driver"), QStringLiteral("reset-driver --yes"),
                  QStringLiteral("reset the Pandrel driver (interrupts the process image and the Quorbus)"),
                  0, 0, {QStringLiteral("--yes")}},
                 checkResetDriver, resetDriver, {}});
}

}  // namespace gantrel::cli
