#pragma once
// One controller's connection for one command: the client, what the probe
// reported (methods, access level, version), and the gates that refuse work
// the access level or the service's version does not allow.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "cli/exitcode.h"
#include "cli/targets.h"
#include "device/controller.h"
#include "service/deviceservice.h"

namespace gantrel::cli {

// What one controller's work gave: its exit code, the result line, the
// fields of its --json object, and the lines for standard error.
struct Outcome {
    ExitCode code = ExitCode::Success;
    QString line;        // human result, without the controller's name; may be empty
    QJsonObject fields;  // command-specific members of the --json object
    QStringList errors;  // one line each, without the controller's name
};

// How a command tells the operator what is going on while it works:
// progress (only when standard error is a terminal) and text that streams
// to standard output (logs).
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void progress(const QString& label, const QString& text) = 0;
    virtual void stream(const QString& label, const QByteArray& utf8) = 0;
    virtual void warn(const QString& label, const QString& text) = 0;
};

class Session {
public:
    // Connects and probes. Throws Failure(NoConnection) when the target
    // cannot be addressed or a probe call fails.
    Session(const Target& target, Reporter& reporter);

    const Target& target() const { return target_; }
    DeviceService& service() { return *service_; }
    const device::ProbeResult& probe() const { return probe_; }
    Reporter& reporter() { return reporter_; }
    QString versionText() const;

    // Throws Failure(Refused) naming `what` and the level it needs.
    void needLevel(int level, const QString& what) const;
    // Throws Failure(Refused) when `offered` is false: the service is older
    // than `since`, which first had `what`.
    void needFeature(bool offered, const QString& what, const char* since) const;

private:
    Target target_;
    Reporter& reporter_;
    DeviceServicePtr service_;
    device::ProbeResult probe_;
};

}  // namespace gantrel::cli
