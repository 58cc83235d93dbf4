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
        if (value > 65535) return std::nullopt;
    }
    if (value < 1) return std::nullopt;
    return value;
}

std::optional<std::vector<int>> parseServiceVersion(const std::string& text) {
    std::vector<int> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string part =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 9) return std::nullopt;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        parts.push_back(value);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

ProbeResult probeService(const ClientFactory& factory, const std::string& address, int port) {
    // A client of the probe's own: the active connection keeps its client
    // until the probe has succeeded.
    const DeviceServicePtr client = factory(address, port);
    if (!client) throw TransportError(TransportError::Kind::Other, "no client for " + address);
    ProbeResult r;
    r.methods = client->call("system.listMethods").asStringList();
    r.level = client->call("xmlmodus").asInt32();
    const Value reply = client->call("version");
    const std::string& text = reply.asString();
    auto version = parseServiceVersion(text);
    if (!version) {
        // Only the start of the text: a device may send anything here.
        const std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
        throw ReplyError("version '" + shown + "' is not dotted whole numbers" +
                         reply.originSuffix());
    }
    r.version = std::move(*version);
    return r;
}

bool isLegacyService(const std::vector<int>& version) {
    const int major = version.empty() ? 0 : version[0];
    const int minor = version.size() < 2 ? 0 : version[1];
    return major == 0 && minor < 6;
}

}  // namespace gantrel
