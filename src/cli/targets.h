#pragma once
// Which controllers a command works on: saved connections by name (the
// desktop program's table, only read), or HOST[:PORT] typed on the line.

#include <QString>
#include <QStringList>
#include <vector>

#include "settings/mytools.h"

namespace gantrel::cli {

inline constexpr int kDefaultPort = 55123;

struct Target {
    QString label;     // how output and errors name it: the connection name or HOST:PORT
    QString address;
    int port = 0;
    // Not empty when the target cannot be addressed (a saved port that is
    // not a number): that controller fails with this, the others go on.
    QString problem;
};

// HOST[:PORT] or [IPv6][:PORT]; nullopt when `text` is not of that form.
std::optional<Target> parseHostPort(const QString& text);

// Each of `asked` in order: a saved connection of that name, else
// HOST[:PORT]; with `all`, every saved connection in display order. Throws
// UsageError for a word that is neither, and for --all without any saved
// connection. A word given twice is worked on once.
std::vector<Target> resolveTargets(const QStringList& asked, bool all, const ConnectionTable& table);

}  // namespace gantrel::cli
