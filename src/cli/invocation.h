#pragma once
// What the command line asked for, checked against the table of commands
// before any controller is asked: a wrong word never reaches a device.

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace gantrel::cli {

// A command as the usage text shows it and the parser checks it.
struct CommandShape {
    QString name;          // "upload", or "hwconfig get" for a command with words
    QString synopsis;      // "upload SRC [--clean] [--restart] [--allow-skipped]"
    QString summary;       // one line
    int minArgs = 0;
    int maxArgs = 0;       // -1: any number
    QStringList flags;     // the command's own flags, e.g. "--clean"; none takes a value
    bool oneController = false;  // writes one local file or streams one log
};

struct Invocation {
    QStringList controllers;  // -c, in the order given
    bool all = false;         // --all
    bool json = false;        // --json
    int timeout = 6;          // --timeout SECONDS
    int jobs = 8;             // --jobs N: controllers worked on at once
    bool help = false;        // --help
    bool version = false;     // --version
    QString command;          // a CommandShape::name
    QStringList args;         // the words after the command
    QSet<QString> flags;      // the command's flags that were given

    bool has(const QString& flag) const { return flags.contains(flag); }
};

using ShapeLookup = std::function<const CommandShape*(const QString& name)>;
// The second words of the commands that start with `word` ("get", "set" for
// "hwconfig"); empty when none does.
using WordLookup = std::function<QStringList(const QString& word)>;

// Parses argv (without the program name). Options may stand before or after
// the command; "--" ends them. A command with words ("hwconfig get") is
// looked up by its first two words first. Throws UsageError naming what is
// wrong; --help and --version need no command.
Invocation parseArguments(const QStringList& argv, const ShapeLookup& lookup,
                          const WordLookup& subcommands = {});

}  // namespace gantrel::cli
