#pragma once
// One IO as the watch panel keeps it: the entry from the table, the value
// holder behind its control, and the control once its row is built.

#include <QPointer>
#include <QWidget>
#include <cstddef>

#include "watch/iodecode/iotable.h"

namespace gantrel {

struct IoSlot {
    IoEntry entry;
    IoValue holder;        // the displayed value, which is also what a write sends
    bool output = false;
    std::size_t device = 0;  // index in the device list
    QPointer<QWidget> control;  // null until the device window is first shown
    BigInt lo, hi;              // the range of a whole-value IO
};

}  // namespace gantrel
