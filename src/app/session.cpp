#include "app/session.h"

#include <utility>

namespace gantrel {

namespace {

AccessLevel needed(GatedWindow window) {
    switch (window) {
    case GatedWindow::Options:
    case GatedWindow::Program:
        return AccessLevel::ReadProperties;
    case GatedWindow::Developer:
        return AccessLevel::Upload;
    case GatedWindow::Logs:
    case GatedWindow::Watch:
        break;
    }
    return AccessLevel::Control;
}

// The method whose absence marks a service too old for the window.
const char* requiredMethod(GatedWindow window) {
    switch (window) {
    case GatedWindow::Logs:
        return "load_plclog";
    case GatedWindow::Watch:
        return "psstart";
    default:
        return nullptr;
    }
}

}  // namespace

GateVerdict gate(GatedWindow window, AccessLevel level, const std::vector<int>& version,
                 const std::vector<std::string>& methods) {
    if (static_cast<int>(level) < static_cast<int>(needed(window))) return GateVerdict::LevelTooLow;
    if (const char* method = requiredMethod(window); method && !hasMethod(methods, method))
        return GateVerdict::ServiceTooOld;
    if (window == GatedWindow::Options && isLegacyService(version)) return GateVerdict::OpenLegacy;
    return GateVerdict::Open;
}

void Session::connect(DeviceServicePtr client, const QString& name, ProbeResult probe) {
    client_ = std::move(client);
    name_ = name;
    methods_ = std::move(probe.methods);
    level_ = static_cast<AccessLevel>(probe.level);
    version_ = std::move(probe.version);
}

}  // namespace gantrel
