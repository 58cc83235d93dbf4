#pragma once
// Storing the service's configuration as a whole, keeping every key the
// service sent (read it with device::serviceConfig, program.h).

#include <string_view>

#include "service/deviceservice.h"

namespace gantrel::device {

// set_config(config, restart): true when stored, false when refused; a
// reply that is no truth value (a boolean, or an integer) throws ReplyError.
bool storeConfig(DeviceService& s, const ValueStruct& config, bool restart);

// The member `key`, or nullptr.
const Value* configMember(const ValueStruct& config, std::string_view key);
// Overwrites `key` in place, or appends it after the others.
void setConfigMember(ValueStruct& config, std::string_view key, Value value);

}  // namespace gantrel::device
