#pragma once
// The run state and identity of the service: one function per remote method
// with its reply checks, and the probe that checks a service before it
// becomes the active connection. Remote method names live in this folder
// only; callers decide what to show.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/deviceservice.h"

namespace gantrel::device {

// plcexitcode: the PLC program's exit code, -1 while it runs.
std::int64_t plcExitCode(DeviceService& s);
// plcstart, plcstop: their results carry nothing the caller uses.
void plcStart(DeviceService& s);
void plcStop(DeviceService& s);
// xmlmodus: this client's access level.
int accessLevel(DeviceService& s);
// version: the service's version text, as sent.
std::string versionText(DeviceService& s);
// system.listMethods: the names of the remote methods.
std::vector<std::string> methodNames(DeviceService& s);

// "0.5.9" -> {0, 5, 9}. Every part between dots must be a whole number
// ("0.9.0rc1", "1..0" and "" are refused).
std::optional<std::vector<int>> parseServiceVersion(const std::string& text);

struct ProbeResult {
    std::vector<std::string> methods;  // system.listMethods
    int level = 0;                     // xmlmodus, the access level
    std::vector<int> version;          // version, split and checked
};

// The three probe calls, in the order system.listMethods, xmlmodus,
// version. Throws CallError when a call fails, a reply has the wrong type or
// the version is not dotted whole numbers.
ProbeResult probe(DeviceService& s);

// The same three calls as one system.multicall request, for a client that
// probes many controllers at once and pays for every round trip; a service
// whose system.multicall fails with a fault gets the three calls one by one.
// A fault of one of the three fails the probe as that call would.
ProbeResult probeBatched(DeviceService& s);

}  // namespace gantrel::device
