/*
 * A target that carries a problem is refused before any connection is made. Otherwise one
 * ServiceClient is created and probed in a single batched call, and any CallError from either step
 * becomes NoConnection. The stored probe result is what needLevel and needFeature check against,
 * and what versionText prints.
 */
#include "cli/session.h"

#include "service/serviceclient.h"

namespace gantrel::cli {

Session::Session(const Target& target, Reporter& reporter) : target_(target), reporter_(reporter) {
    if (!target.problem.isEmpty()) throw Failure(ExitCode::NoConnection, target.problem.toStdString());
    try {
        service_ = std::make_shared<ServiceClient>(target.address.toStdString(), target.port);
        // One round trip instead of three: with many controllers at once,
        // each controller's share of the work is mostly its round trips.
        probe_ = device::probeBatched(*service_);
    } catch (const CallError& e) {
        throw Failure(ExitCode::NoConnection, std::string("cannot connect: ") + e.what());
    }
}

QString Session::versionText() const {
    QStringList parts;
    // A probe version {0, 5, 3} prints as "0.5.3". An empty version prints as an empty text.
    for (int p : probe_.version) parts << QString::number(p);
    return parts.join(QLatin1Char('.'));
}

void Session::needLevel(int level, const QString& what) const {
    // For example, a probe level of 1 against io set's 3 gives "io set needs access level 3; this
    // client has 1".
    if (probe_.level >= level) return;
    throw Failure(ExitCode::Refused, QStringLiteral("%1 needs access level %2; this client has %3")
                                         .arg(what)
                                         .arg(level)
                                         .arg(probe_.level)
                                         .toStdString());
}

void Session::needFeature(bool offered, const QString& what, const char* since) const {
    if (offered) return;
    throw Failure(ExitCode::Refused,
                  QStringLiteral("%1 needs a service of version %2 or later; this one is %3")
                      .arg(what, QLatin1String(since), versionText())
                      .toStdString());
}

}  // namespace gantrel::cli
