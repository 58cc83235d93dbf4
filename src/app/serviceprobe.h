#pragma once
// Checking a device service before it becomes the active connection: the
// port text of a connection, the three probe calls and the version rule.

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/deviceservice.h"

namespace gantrel {

// Makes a client for one service. The program's own makes a ServiceClient,
// which refuses an address that is not a host name or an IP address.
using ClientFactory = std::function<DeviceServicePtr(const std::string& address, int port)>;
ClientFactory defaultClientFactory();

// The port text as typed: a whole number from 1 to 65535 ("055123" is
// 55123). Surrounding blanks are allowed; anything else is refused.
std::optional<int> parsePort(const QString& text);

// "0.5.9" -> {0, 5, 9}. Every part between dots must be a whole number
// ("0.9.0rc1", "1..0" and "" are refused).
std::optional<std::vector<int>> parseServiceVersion(const std::string& text);

struct ProbeResult {
    std::vector<std::string> methods;  // system.listMethods
    int level = 0;                     // xmlmodus, the access level
    std::vector<int> version;          // version, split and checked
};

// The three probe calls on one client of the probe's own, in the order
// system.listMethods, xmlmodus, version. Throws CallError when a call fails,
// a reply has the wrong type or the version is not dotted whole numbers.
ProbeResult probeService(const ClientFactory& factory, const std::string& address, int port);

// The legacy options dialog serves services before 0.6.
bool isLegacyService(const std::vector<int>& version);

}  // namespace gantrel
