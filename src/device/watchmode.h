#pragma once
// Watch mode on the service: its image service switched on and off, and the
// process image read whole.

#include <string>

#include "service/deviceservice.h"

namespace gantrel::device {

// psstart, psstop.
void watchStart(DeviceService& s);
void watchStop(DeviceService& s);
// ps_values: the whole process image, as bytes.
std::string processImage(DeviceService& s);

}  // namespace gantrel::device
