// status, start, stop, restart: the run state as the main window shows it.

#include <QJsonValue>

#include "cli/commands.h"
#include "device/config.h"
#include "device/runstate.h"

namespace gantrel::cli {

namespace {

// Reading the configuration (the start program) needs this level.
constexpr int kReadConfigLevel = 2;

// Reads the PLC exit code and derives the state text and running flag from it, so each command
// reports the state as read after its own work.
void putState(Session& s, Outcome& out) {
    const std::int64_t code = device::plcExitCode(s.service());
    const PlcStatus st = plcStatus(code);
    out.fields.insert(QStringLiteral("state"), st.text);
    out.fields.insert(QStringLiteral("running"), plcRunning(code));
    out.fields.insert(QStringLiteral("plc_exit_code"), qint64(code));
    out.line = st.text;
}

void status(Session& s, const Invocation&, Outcome& out) {
    putState(s, out);
    out.fields.insert(QStringLiteral("service_version"), s.versionText());
    out.fields.insert(QStringLiteral("access_level"), s.probe().level);
    QJsonValue start = QJsonValue::Null;
    // The start program is read only at level 2 or above; below that start_program is null in JSON
    // and left out of the line.
    if (s.probe().level >= kReadConfigLevel)
        start = QString::fromStdString(device::startProgram(s.service()));
    out.fields.insert(QStringLiteral("start_program"), start);
    // Appended to the state text that putState already wrote to the line.
    out.line += QStringLiteral("  service %1  access level %2").arg(s.versionText()).arg(s.probe().level);
    if (start.isString()) out.line += QStringLiteral("  start program %1").arg(start.toString());
}

void start(Session& s, const Invocation&, Outcome& out) {
    device::plcStart(s.service());
    putState(s, out);
}

void stop(Session& s, const Invocation&, Outcome& out) {
    device::plcStop(s.service());
    putState(s, out);
}

void restart(Session& s, const Invocation&, Outcome& out) {
    // No start after a failed stop: the failure ends the work here.
    device::plcStop(s.service());
    device::plcStart(s.service());
    putState(s, out);
}

}  // namespace

// status is the only control command with a repeat flag: with --watch, runCommandLine runs it once
// a second until interrupted.
void addControlCommands(std::vector<Command>& t) {
    t.push_back({{QStringLiteral("status"), QStringLiteral("status [--watch]"),
                  QStringLiteral("run state, exit code, service version, access level, start program"),
                  0, 0, {QStringLiteral("--watch")}},
                 {}, status, QStringLiteral("--watch")});
    t.push_back({{QStringLiteral("start"), QStringLiteral("start"), QStringLiteral("start the PLC program"), 0, 0, {}},
                 {}, start, {}});
    t.push_back({{QStringLiteral("stop"), QStringLiteral("stop"), QStringLiteral("stop the PLC program"), 0, 0, {}},
                 {}, stop, {}});
    t.push_back({{QStringLiteral("restart"), QStringLiteral("restart"),
                  QStringLiteral("stop, then start the PLC program"), 0, 0, {}},
                 {}, restart, {}});
}

}  // namespace gantrel::cli
