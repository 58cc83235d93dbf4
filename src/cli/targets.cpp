/*
 * Turns -c words, or --all, into Target records. A word is looked up as a saved connection name
 * first, and only otherwise parsed as HOST[:PORT]. A saved connection with an unusable port is
 * still kept, with problem set, so that only that controller fails later in Session.
 */
#include "cli/targets.h"

#include <QRegularExpression>
#include <QSet>

#include "cli/exitcode.h"

namespace gantrel::cli {

namespace {

std::optional<int> portOf(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    // Text that is not a number, or outside 1 to 65535, is rejected: "0", "70000" and "12a" all
    // give nullopt.
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return port;
}

Target saved(const QString& name, const Connection& c) {
    Target t;
    t.label = name;
    t.address = c.address.trimmed();
    if (auto port = portOf(c.port.trimmed())) {
        t.port = *port;
    } else {
        t.problem = QStringLiteral("the saved port '%1' is not a port number").arg(c.port);
    }
    return t;
}

}  // namespace

std::optional<Target> parseHostPort(const QString& text) {
    // Host names and IPv4 addresses; IPv6 in brackets. ServiceClient checks
    // the address again before it becomes part of a URL.
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9._-]+))(?::([0-9]{1,5}))?$)"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    Target t;
    t.address = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    t.port = kDefaultPort;
    if (m.hasCaptured(3) && !m.captured(3).isEmpty()) {
        auto port = portOf(m.captured(3));
        if (!port) return std::nullopt;
        t.port = *port;
    }
    // The label is the text exactly as typed. So "plc" and "plc:55123" count as two different
    // words, and the same controller is then worked on twice.
    t.label = text;
    return t;
}

std::vector<Target> resolveTargets(const QStringList& asked, bool all, const ConnectionTable& table) {
    std::vector<Target> out;
    if (all) {
        // With --all, the -c words are ignored and every saved connection is used.
        if (table.empty()) throw UsageError("--all: there are no saved connections");
        for (const QString& name : sortedConnectionNames(table)) out.push_back(saved(name, table.at(name)));
        return out;
    }
    QSet<QString> seen;
    for (const QString& word : asked) {
        // Duplicates are detected by comparing the exact words.
        if (seen.contains(word)) continue;
        seen.insert(word);
        if (auto it = table.find(word); it != table.end()) {
            out.push_back(saved(word, it->second));
        } else if (auto t = parseHostPort(word)) {
            out.push_back(*t);
        } else {
            throw UsageError(QStringLiteral("'%1' is neither a saved connection nor HOST[:PORT]")
                                 .arg(word)
                                 .toStdString());
        }
    }
    return out;
}

}  // namespace gantrel::cli
