/*
 * Turns the PLC program's exit code into the status text and colour shown.
 */
#include "device/runstate.h"

namespace gantrel {

PlcStatus plcStatus(std::int64_t exitcode) {
    // Only -1 is green; every other code, including 0, is red.
    const QString colour = exitcode == -1 ? QStringLiteral("green") : QStringLiteral("red");
    switch (exitcode) {
    case -1: return {QStringLiteral("RUNNING"), colour};
    case -2: return {QStringLiteral("FILE NOT FOUND"), colour};
    case -3: return {QStringLiteral("NOT RUNNING (NO STATUS)"), colour};
    case -9: return {QStringLiteral("PROGRAM KILLED"), colour};
    case -15: return {QStringLiteral("PROGRAM TERMED"), colour};
    case 0: return {QStringLiteral("NOT RUNNING"), colour};
    // Any other code, such as 3, shows as its digits, "3".
    default: return {QString::number(exitcode), colour};
    }
}

}  // namespace gantrel
