/*
 * Turns gantrelctl's argument list into work on controllers and returns the process's exit code.
 * Parsing, --help and --version, the command's check and the resolving of targets all come first,
 * inside one try block, so any UsageError there ends with exit code 2 before anything is sent.
 * Each target's work then runs through runOnTargets, one result is printed per target, and the
 * codes are folded by combinedExitCode. lookupShape and subcommandsOf adapt the command table to
 * the parser's two lookups.
 */
#include "cli/app.h"

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/printer.h"
#include "cli/runner.h"
#include "service/timeout.h"
#include "settings/mytools.h"

#ifndef GANTREL_VERSION
#define GANTREL_VERSION "0.8.0"
#endif

namespace gantrel::cli {

namespace {

const CommandShape* lookupShape(const QString& name) {
    const Command* c = findCommand(name);
    return c ? &c->shape : nullptr;
}

QStringList subcommandsOf(const QString& word) {
    QStringList out;
    for (const Command& c : commandTable()) {
        // The added space matches whole first words only, so "acl" matches "acl add" but not a
        // command named "aclx"; section(' ', 1) keeps everything after the first space, e.g.
        // "add".
        if (c.shape.name.startsWith(word + QLatin1Char(' '))) out << c.shape.name.section(QLatin1Char(' '), 1);
    }
    return out;
}

// The saved connections; without a home folder there are none, which only
// matters when a name or --all is asked for.
ConnectionTable savedConnections() {
    if (!initHomedir()) return {};
    return get_connections();
}

}  // namespace

QString usageText() {
    QString text = QStringLiteral(
        "usage: gantrelctl [-c NAME|HOST[:PORT]]... [--all] [--json] [--timeout S] [--jobs N] COMMAND ...\n"
        "\n"
        "Controllers: -c takes a saved connection's name (the desktop program's table) or\n"
        "HOST[:PORT] (port 55123 when left out); give -c several times, or --all for every\n"
        "saved connection. Up to --jobs controllers (8) are worked on at once; each gives\n"
        "one result line, or one JSON object with --json.\n"
        "\n"
        "Commands:\n");
    for (const Command& c : commandTable()) {
        text += QStringLiteral("  %1\n      %2\n").arg(c.shape.synopsis, c.shape.summary);
    }
    text += QStringLiteral("\nExit codes:\n");
    for (const ExitCodeRow& row : kExitCodes)
        text += QStringLiteral("  %1  %2\n").arg(int(row.code)).arg(QLatin1String(row.meaning));
    text += QStringLiteral(
        "With several controllers: 0 when all succeeded, the shared code when all failed\n"
        "alike, otherwise 1.\n");
    return text;
}

int runCommandLine(const QStringList& args, std::FILE* out, std::FILE* err) {
    // The printer is made from the raw words before parsing, so even a usage error is printed as
    // JSON when --json was typed.
    Printer printer(args.contains(QStringLiteral("--json")), out, err);
    Invocation inv;
    std::vector<Target> targets;
    const Command* command = nullptr;
    try {
        inv = parseArguments(args, lookupShape, subcommandsOf);
        if (inv.help) {
            const QByteArray text = usageText().toUtf8();
            std::fwrite(text.constData(), 1, std::size_t(text.size()), out);
            return int(ExitCode::Success);
        }
        if (inv.version) {
            std::fprintf(out, "gantrelctl %s\n", GANTREL_VERSION);
            return int(ExitCode::Success);
        }
        // Not null here: parseArguments set inv.command from a shape that lookupShape took from
        // this same table.
        command = findCommand(inv.command);
        if (command->check) command->check(inv);
        const ConnectionTable table =
            (inv.all || !inv.controllers.isEmpty()) ? savedConnections() : ConnectionTable{};
        targets = resolveTargets(inv.controllers, inv.all, table);
    } catch (const UsageError& e) {
        printer.error(QString::fromUtf8(e.what()));
        return int(ExitCode::Usage);
    }

    setSocketTimeout(inv.timeout);
    // Repeating commands and --follow catch every SIGINT/SIGTERM so the current round can finish;
    // upload-like commands catch only the first, so a second signal ends the process.
    const bool repeat = !command->repeatFlag.isEmpty() && inv.has(command->repeatFlag);
    if (repeat || inv.has(QStringLiteral("--follow"))) {
        catchInterrupt();
    } else if (command->stopsBetweenFiles) {
        catchInterrupt(true);
    }
    auto work = [&](Session& s, Outcome& o) { command->run(s, inv, o); };
    ExitCode code = ExitCode::Success;
    // Each round works on all targets and prints their results; with repeat it waits one second,
    // and a signal before or during that wait ends the loop with the last round's code.
    do {
        const auto outcomes = runOnTargets(targets, inv.jobs, printer, work);
        std::vector<ExitCode> codes;
        // outcomes[i] belongs to targets[i], so results print in the order the controllers were
        // given.
        for (std::size_t i = 0; i < targets.size(); ++i) {
            printer.result(targets[i], inv.command, outcomes[i]);
            codes.push_back(outcomes[i].code);
        }
        code = combinedExitCode(codes);
    } while (repeat && pause(std::chrono::seconds(1)));
    return int(code);
}

}  // namespace gantrel::cli
