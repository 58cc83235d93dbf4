#pragma once
// The service's configuration and what the options windows read beside it:
// one function per remote method with its reply checks. The configuration
// travels whole: a caller edits a copy of what get_config sent and sends
// that copy back, so keys this program does not know go back unchanged.

#include <string>
#include <string_view>
#include <vector>

#include "service/deviceservice.h"

namespace gantrel::device {

// Text keys in the order the service sent them, each mapped to a number or
// a text.
using ServiceConfig = ValueStruct;

// The member `key`, or nullptr when the service did not send it.
const Value* configValue(const ServiceConfig& config, std::string_view key);
// Overwrites `key` in place, or appends it after the keys already there.
void setConfigValue(ServiceConfig& config, std::string_view key, Value value);

// A reply that promises a truth value: a boolean, or an integer that is true
// when not 0. Any other kind throws ReplyError, as a failed call.
bool truthValue(const Value& reply);

// get_config, checked to be a mapping.
ServiceConfig readConfig(DeviceService& s);

// set_config(config, restart): true when the service stored it, false when
// it refused. A reply that is no truth value throws ReplyError: whether the
// settings were stored is then unknown.
bool writeConfig(DeviceService& s, const ServiceConfig& config, bool restart);

// get_filelist, checked to be a list of texts.
std::vector<std::string> programFiles(DeviceService& s);

// plcslaverunning, mqttrunning: truth values. A service without an MQTT
// publisher fails mqttrunning.
bool slaveRunning(DeviceService& s);
bool mqttRunning(DeviceService& s);

// The program the service starts: the configuration's "plcprogram", or
// "none.py" when it has none. A "plcprogram" that is no text throws
// ReplyError.
std::string startProgram(const ServiceConfig& config);
// get_config, read for its start program.
std::string startProgram(DeviceService& s);

}  // namespace gantrel::device
