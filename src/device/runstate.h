#pragma once
// What the PLC program's exit code means to the operator: the status field
// of the main window and gantrelctl's status say the same. The texts are the
// device's own words and are shown untranslated.

#include <QString>
#include <cstdint>

namespace gantrel {

struct PlcStatus {
    QString text;
    QString colour;  // a colour name: "green" while running, else "red"
};

// -1 is "RUNNING"; the other known codes have their words; any other code
// shows as its decimal digits.
PlcStatus plcStatus(std::int64_t exitcode);

inline bool plcRunning(std::int64_t exitcode) { return exitcode == -1; }

}  // namespace gantrel
