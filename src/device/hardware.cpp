/*
 * Each function makes one remote call: the two dumps return the reply's bytes, and the reset
 * checks the reply.
 */
#include "device/hardware.h"

namespace gantrel::device {

std::string kestrixConfig(DeviceService& s) { return s.call("get_kestrixrsc").asBytes(); }

std::string processImageDump(DeviceService& s) { return s.call("get_procimg").asBytes(); }

bool resetDriver(DeviceService& s) {
    const Value reply = s.call("resetpandrel");
    // A reply that is not an integer counts as a failed reset rather than throwing.
    return reply.isInt() && reply.asInt() == 0;
}

}  // namespace gantrel::device
