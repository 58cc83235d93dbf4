// logs: a log file's text to standard output as it arrives, decoded as the
// log window decodes it, restarts of the file followed.

#include <algorithm>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "device/features.h"
#include "device/logs.h"
#include "logs/store/logtext.h"

namespace gantrel::cli {

namespace {

// Failed polls in a row that end --follow: a controller that stays away.
constexpr int kMaxFailedPolls = 5;
// Restart replies in a row before the first data: a file that restarts at
// every read is not read for ever.
constexpr int kMaxRestarts = 3;

struct LogReader {
    Session& session;
    device::LogKind file;
    std::int64_t position = 0;  // bytes of the file turned into text

    // One poll: blocks from `position` until a short one ends the file.
    // False when the file cannot be read (0x16).
    bool poll() {
        LogText decoder;
        std::int64_t received = position;
        int restarts = 0;
        std::string text;
        for (;;) {
            const bool beyond = received > device::kLastLogPosition;
            const std::string block = device::logChunk(session.service(), file,
                                                       std::min(received, device::kLastLogPosition),
                                                       device::kLogBlock);
            if (block.size() > std::size_t(device::kLogBlock)) {
                throw Failure(ExitCode::Failed, std::to_string(block.size()) +
                                                    " bytes of log returned where at most " +
                                                    std::to_string(device::kLogBlock) + " were asked for");
            }
            const device::LogBlock kind = device::logBlockKind(block, device::kLogBlock);
            if (kind == device::LogBlock::NoAccess) return false;
            if (kind == device::LogBlock::Restarted) {
                // Read again from the start, below what was shown.
                position = received = 0;
                decoder.reset();
                if (++restarts > kMaxRestarts) return true;
                continue;
            }
            restarts = 0;
            if (beyond) break;  // only status replies matter past the last position
            received += std::int64_t(block.size());
            text.clear();
            decoder.feed(block, text);
            emit(text);
            if (block.size() < std::size_t(device::kLogBlock)) break;
        }
        // Bytes of a character not yet complete are asked for again.
        if (received <= device::kLastLogPosition) position = received - std::int64_t(decoder.held());
        return true;
    }

    void emit(const std::string& utf8) {
        if (utf8.empty()) return;
        // Controls other than tab and line feed become visible pictures: a
        // device's bytes never drive the operator's terminal.
        QString shown = decodeUtf8(utf8);
        showControls(shown);
        session.reporter().stream(session.target().label, shown.toUtf8());
    }
};

void logs(Session& s, const Invocation& inv, Outcome& out) {
    s.needFeature(device::offersLogs(s.probe().methods), QStringLiteral("reading the logs"), "0.4.1");
    const bool service = inv.has(QStringLiteral("--service"));
    LogReader reader{s, service ? device::LogKind::Service : device::LogKind::Program};
    const bool follow = inv.has(QStringLiteral("--follow"));
    int failed = 0;
    for (;;) {
        try {
            if (!reader.poll()) throw Failure(ExitCode::Failed, "Can not access log file on the Varko");
            failed = 0;
        } catch (const CallError& e) {
            if (!follow || ++failed >= kMaxFailedPolls) throw;
            s.reporter().warn(s.target().label, QString::fromUtf8(e.what()));
        }
        if (!follow || !pause(std::chrono::seconds(1))) break;
    }
    out.fields.insert(QStringLiteral("log"), service ? QStringLiteral("service") : QStringLiteral("program"));
    out.fields.insert(QStringLiteral("position"), qint64(reader.position));
}

void checkLogs(const Invocation& inv) {
    if (inv.has(QStringLiteral("--program")) && inv.has(QStringLiteral("--service")))
        throw UsageError("logs: give --program or --service, not both");
}

}  // namespace

void addLogCommands(std::vector<Command>& t) {
    t.push_back({{QStringLiteral("logs"), QStringLiteral("logs [--program|--service] [--follow]"),
                  QStringLiteral("the PLC program's log (or the service's) to standard output; "
                                 "--follow goes on as it grows"),
                  0, 0,
                  {QStringLiteral("--program"), QStringLiteral("--service"), QStringLiteral("--follow")},
                  true},
                 checkLogs, logs, {}});
}

}  // namespace gantrel::cli
