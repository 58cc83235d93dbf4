/*
 * Builds service clients, reads typed port text and applies the legacy version rule.
 */
#include "app/serviceprobe.h"

#include "service/serviceclient.h"

namespace gantrel {

ClientFactory defaultClientFactory() {
    return [](const std::string& address, int port) -> DeviceServicePtr {
        return std::make_shared<ServiceClient>(address, port);
    };
}

std::optional<int> parsePort(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 12) return std::nullopt;
    int value = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // The loop stops as soon as the value passes 65535, so "70000" fails at its fifth digit
        // and no int overflows.
        if (value > 65535) return std::nullopt;
    }
    if (value < 1) return std::nullopt;
    return value;
}

bool isLegacyService(const std::vector<int>& version) {
    const int major = version.empty() ? 0 : version[0];
    const int minor = version.size() < 2 ? 0 : version[1];
    // Missing parts count as 0: {} and {0,5} are legacy, while {0,6} and {1} are not.
    return major == 0 && minor < 6;
}

}  // namespace gantrel
