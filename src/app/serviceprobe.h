#pragma once
// What the main window needs to connect: a client for an address, the port
// text of a connection, and the version rule of the options dialogs. The
// probe calls themselves are the device layer's (device/controller.h).

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/controller.h"
#include "service/deviceservice.h"

namespace gantrel {

using device::ProbeResult;
using device::parseServiceVersion;

// Makes a client for one service. The program's own makes a ServiceClient,
// which refuses an address that is not a host name or an IP address.
using ClientFactory = std::function<DeviceServicePtr(const std::string& address, int port)>;
ClientFactory defaultClientFactory();

// The port text as typed: a whole number from 1 to 65535 ("055123" is
// 55123). Surrounding blanks are allowed; anything else is refused.
std::optional<int> parsePort(const QString& text);

// The legacy options dialog serves services before 0.6.
bool isLegacyService(const std::vector<int>& version);

}  // namespace gantrel
