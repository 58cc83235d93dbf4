#pragma once
// The table of gantrelctl's commands: each one's shape (for the parser and
// the usage text), an optional check of its words before any controller is
// asked, and its work on one controller.

#include <functional>
#include <vector>

#include "cli/invocation.h"
#include "cli/session.h"

namespace gantrel::cli {

struct Command {
    CommandShape shape;
    // Throws UsageError for words that cannot work on any controller.
    std::function<void(const Invocation&)> check;
    std::function<void(Session&, const Invocation&, Outcome&)> run;
    // Repeats once a second until interrupted when this flag is given.
    QString repeatFlag;
    // Stops between files at the first Ctrl-C (uploads).
    bool stopsBetweenFiles = false;
};

const std::vector<Command>& commandTable();
const Command* findCommand(const QString& name);

// Each command family's entries (one file each).
void addControlCommands(std::vector<Command>& table);
void addLogCommands(std::vector<Command>& table);
void addTransferCommands(std::vector<Command>& table);
void addHardwareCommands(std::vector<Command>& table);
void addIoCommands(std::vector<Command>& table);
void addConfigCommands(std::vector<Command>& table);

}  // namespace gantrel::cli
