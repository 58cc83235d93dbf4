#pragma once
// Sending the Kestrix hardware configuration: the file's bytes as they are
// (not compressed) in one set_kestrixrsc call.

#include <string>

#include "service/deviceservice.h"

namespace gantrel {

// Calls set_kestrixrsc with `data`, moved into the call's arguments, never
// copied: the configuration is held once in memory. The reply as it came;
// throws CallError.
Value sendKestrix(DeviceService& service, std::string data, bool reset);

}  // namespace gantrel
