#pragma once
// What the info window asks of the service: its version text and a list,
// the program folder's files or, in the extended mode, every remote method.
// Each part is read on its own: one failing leaves the other as it came.

#include <optional>
#include <string>
#include <vector>

#include "service/deviceservice.h"

namespace gantrel::device {

struct ServiceInfo {
    // version, as sent; nullopt when the call failed.
    std::optional<std::string> version;
    std::string versionFailure;
    // The files (normal mode; empty when the service has no get_filelist)
    // or the methods (extended mode), in the order received; empty when a
    // call failed.
    std::vector<std::string> entries;
    // The method that failed ("" when none) and why.
    std::string entriesMethod;
    std::string entriesFailure;
};

// version, then system.listMethods, then (normal mode, when listed)
// get_filelist. Never throws for a failed call: the failure is kept.
ServiceInfo readServiceInfo(DeviceService& s, bool extended);

}  // namespace gantrel::device
