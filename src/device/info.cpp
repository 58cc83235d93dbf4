/*
 * Reads the info window's version text and list, catching each part's CallError so that one
 * failure is stored beside the other part's result.
 */
#include "device/info.h"

#include "device/config.h"
#include "device/controller.h"

namespace gantrel::device {

ServiceInfo readServiceInfo(DeviceService& s, bool extended) {
    ServiceInfo info;
    try {
        info.version = versionText(s);
    } catch (const CallError& e) {
        info.versionFailure = e.what();
    }
    // Updated before each list call, so the catch reports whichever of the two calls threw.
    const char* method = "system.listMethods";
    try {
        const std::vector<std::string> methods = methodNames(s);
        if (extended) {
            info.entries = methods;
        } else if (hasMethod(methods, "get_filelist")) {
            method = "get_filelist";
            info.entries = programFiles(s);
        }
    } catch (const CallError& e) {
        // Keeps the rule that entries is empty whenever a list call failed.
        info.entries.clear();
        info.entriesMethod = method;
        info.entriesFailure = e.what();
    }
    return info;
}

}  // namespace gantrel::device
