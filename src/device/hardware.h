#pragma once
// The hardware configuration, the process-image dump and the driver reset:
// one function per remote method with its reply checks.

#include <string>

#include "service/deviceservice.h"

namespace gantrel::device {

// get_kestrixrsc: the configuration file's bytes as the service keeps them.
std::string kestrixConfig(DeviceService& s);
// get_procimg: the process image's bytes.
std::string processImageDump(DeviceService& s);
// resetpandrel: true only for the reply 0.
bool resetDriver(DeviceService& s);

}  // namespace gantrel::device
