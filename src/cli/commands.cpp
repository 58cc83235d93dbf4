/*
 * Builds the command table once, on first use, by letting each command family append its entries,
 * and finds a command by its full name, such as "acl add".
 */
#include "cli/commands.h"

namespace gantrel::cli {

const std::vector<Command>& commandTable() {
    static const std::vector<Command> table = [] {
        std::vector<Command> t;
        addControlCommands(t);
        addLogCommands(t);
        addTransferCommands(t);
        addHardwareCommands(t);
        addIoCommands(t);
        addConfigCommands(t);
        return t;
    }();
    return table;
}

const Command* findCommand(const QString& name) {
    for (const Command& c : commandTable()) {
        if (c.shape.name == name) return &c;
    }
    return nullptr;
}

}  // namespace gantrel::cli
