/*
 * Switches the service's watch mode on or off and reads the whole process image as bytes.
 */
#include "device/watchmode.h"

namespace gantrel::device {

void watchStart(DeviceService& s) { s.call("psstart"); }

void watchStop(DeviceService& s) { s.call("psstop"); }

std::string processImage(DeviceService& s) { return s.call("ps_values").asBytes(); }

}  // namespace gantrel::device
