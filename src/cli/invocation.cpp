/*
 * Parses the command line in two passes: each argument is first sorted into words, global options
 * and --flags, then the first one or two words are matched to a command shape, against which the
 * flags, the argument count and the choice of controllers are checked. Every problem throws
 * UsageError with a one-line message. --help and --version skip the second pass, keeping only the
 * first word as the command.
 */
#include "cli/invocation.h"

#include "cli/exitcode.h"

namespace gantrel::cli {

namespace {

[[noreturn]] void usage(const QString& text) { throw UsageError(text.toStdString()); }

// Base 10 only, range inclusive: --jobs 0 or --jobs 65 fails, --timeout 30 gives 30.
int wholeNumber(const QString& option, const QString& text, int min, int max) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < min || value > max) {
        usage(QStringLiteral("%1 takes a whole number from %2 to %3, not '%4'")
                  .arg(option)
                  .arg(min)
                  .arg(max)
                  .arg(text));
    }
    return value;
}

// A lone "-" counts as a word, like any argument not starting with '-'.
bool isWord(const QString& a) { return !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-"); }

}  // namespace

Invocation parseArguments(const QStringList& argv, const ShapeLookup& lookup, const WordLookup& subcommands) {
    Invocation inv;
    QStringList words;
    QStringList commandFlags;  // checked once the command is known
    bool optionsEnded = false;
    for (int i = 0; i < argv.size(); ++i) {
        const QString& a = argv[i];
        // After "--" every argument is a word, even one starting with '-'.
        if (optionsEnded || isWord(a)) {
            words << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = a;
        QString value;
        bool hasValue = false;
        // Long options may carry "=VALUE"; "-cNAME" is the short form with its value attached, so
        // "-cplant" names the controller plant.
        if (a.startsWith(QLatin1String("--"))) {
            const int eq = int(a.indexOf(QLatin1Char('=')));
            if (eq > 0) {
                name = a.left(eq);
                value = a.mid(eq + 1);
                hasValue = true;
            }
        } else if (a.size() > 2 && a.startsWith(QLatin1String("-c"))) {
            name = QStringLiteral("-c");
            value = a.mid(2);
            hasValue = true;
        }
        auto takeValue = [&]() -> QString {
            if (hasValue) return value;
            if (i + 1 >= argv.size()) usage(QStringLiteral("%1 needs a value").arg(name));
            return argv[++i];
        };
        const bool valueTaking = name == QLatin1String("-c") || name == QLatin1String("--controller") ||
                                 name == QLatin1String("--timeout") || name == QLatin1String("--jobs");
        // Only the four value-taking options accept an attached value; --all=1 is refused.
        if (hasValue && !valueTaking) usage(QStringLiteral("%1 takes no value").arg(name));
        if (name == QLatin1String("-c") || name == QLatin1String("--controller")) {
            const QString target = takeValue();
            if (target.isEmpty()) usage(QStringLiteral("-c needs a controller name or HOST[:PORT]"));
            inv.controllers << target;
        } else if (name == QLatin1String("--timeout")) {
            inv.timeout = wholeNumber(name, takeValue(), 1, 3600);
        } else if (name == QLatin1String("--jobs")) {
            inv.jobs = wholeNumber(name, takeValue(), 1, 64);
        } else if (name == QLatin1String("--all")) {
            inv.all = true;
        } else if (name == QLatin1String("--json")) {
            inv.json = true;
        } else if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            inv.help = true;
        } else if (name == QLatin1String("--version")) {
            inv.version = true;
        } else if (name.startsWith(QLatin1String("--"))) {
            commandFlags << name;
        } else {
            usage(QStringLiteral("unknown option %1").arg(a));
        }
    }
    if (inv.help || inv.version) {
        if (!words.isEmpty()) inv.command = words.first();
        return inv;
    }
    if (words.isEmpty()) usage(QStringLiteral("no command given (see gantrelctl --help)"));

    const CommandShape* shape = nullptr;
    int used = 1;
    // Two words are tried as a command first, so "acl add xmlrpc" uses two words and leaves
    // "xmlrpc" as an argument; otherwise the first word alone.
    if (words.size() >= 2 && (shape = lookup(words[0] + QLatin1Char(' ') + words[1]))) used = 2;
    if (!shape) shape = lookup(words[0]);
    // When the first word only starts two-word commands, the message lists their second words
    // rather than calling the command unknown.
    if (!shape && subcommands) {
        const QStringList second = subcommands(words[0]);
        if (!second.isEmpty())
            usage(QStringLiteral("%1 takes one of: %2").arg(words[0], second.join(QStringLiteral(", "))));
    }
    if (!shape) usage(QStringLiteral("unknown command '%1' (see gantrelctl --help)").arg(words[0]));
    inv.command = shape->name;

    for (const QString& flag : commandFlags) {
        if (!shape->flags.contains(flag))
            usage(QStringLiteral("%1 does not take %2").arg(shape->name, flag));
        inv.flags.insert(flag);
    }
    inv.args = words.mid(used);
    const int n = int(inv.args.size());
    // maxArgs below 0 means no upper limit.
    if (n < shape->minArgs || (shape->maxArgs >= 0 && n > shape->maxArgs))
        usage(QStringLiteral("usage: gantrelctl %1").arg(shape->synopsis));
    if (inv.all && !inv.controllers.isEmpty()) usage(QStringLiteral("give either -c or --all, not both"));
    if (!inv.all && inv.controllers.isEmpty())
        usage(QStringLiteral("no controller given: use -c NAME, -c HOST[:PORT] or --all"));
    // A one-controller command refuses --all even when only one connection is saved, since targets
    // are not resolved yet.
    if (shape->oneController && (inv.all || inv.controllers.size() > 1))
        usage(QStringLiteral("%1 works on one controller at a time").arg(shape->name));
    return inv;
}

}  // namespace gantrel::cli
