/*
 * Thin wrappers for the service's run-control and information calls, plus the probe that gathers
 * method names, access level and version. probe sends the three calls one after another;
 * probeBatched sends them in one system.multicall and falls back to probe when the multicall as a
 * whole faults. Both end in probeFrom, which checks each reply's type and requires the version to
 * be dotted whole numbers.
 */
#include "device/controller.h"

namespace gantrel::device {

std::int64_t plcExitCode(DeviceService& s) { return s.call("plcexitcode").asInt(); }

void plcStart(DeviceService& s) { s.call("plcstart"); }

void plcStop(DeviceService& s) { s.call("plcstop"); }

int accessLevel(DeviceService& s) { return s.call("xmlmodus").asInt32(); }

std::string versionText(DeviceService& s) { return s.call("version").asString(); }

std::vector<std::string> methodNames(DeviceService& s) {
    return s.call("system.listMethods").asStringList();
}

// Each dot-separated part must be 1 to 9 digits, so an int holds it: "1.20.3" gives {1, 20, 3},
// while "", "1..2", "1." and "v1.2" give nullopt.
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

namespace {

// The probe's three replies, checked.
ProbeResult probeFrom(const Value& methods, const Value& level, const Value& reply) {
    ProbeResult r;
    r.methods = methods.asStringList();
    r.level = level.asInt32();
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

}  // namespace

ProbeResult probe(DeviceService& s) {
    // Each reply is checked before the next call goes out.
    const Value methods = s.call("system.listMethods");
    methods.asStringList();
    const Value level = s.call("xmlmodus");
    level.asInt32();
    return probeFrom(methods, level, s.call("version"));
}

ProbeResult probeBatched(DeviceService& s) {
    std::vector<MulticallResult> replies;
    try {
        replies = multicall(s, {{"system.listMethods", {}}, {"xmlmodus", {}}, {"version", {}}});
    } catch (const Fault&) {
        return probe(s);
    }
    static const char* const kNames[3] = {"system.listMethods", "xmlmodus", "version"};
    const Value* values[3] = {};
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // A fault in one entry is rethrown with that method's name and the multicall given as its
        // origin.
        if (const Fault* f = std::get_if<Fault>(&replies[i]))
            throw Fault(f->code(), f->text(), std::string(kNames[i]) + " in system.multicall");
        values[i] = &std::get<Value>(replies[i]);
    }
    return probeFrom(*values[0], *values[1], *values[2]);
}

}  // namespace gantrel::device
