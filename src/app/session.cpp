#include "app/session.h"

#include <optional>
#include <utility>

namespace gantrel {

namespace {

// The level a window needs, if any. The log window and watch mode need
// none: a service lets every client read them, whatever level it reports
// (one below the lowest grants what Control does), and only the method list
// tells whether it can.
std::optional<AccessLevel> needed(GatedWindow window) {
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
    return std::nullopt;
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
    if (const auto least = needed(window);
        least && static_cast<int>(level) < static_cast<int>(*least))
        return GateVerdict::LevelTooLow;
    if (const char* method = requiredMethod(window); method && !hasMethod(methods, method))
        return GateVerdict::ServiceTooOld;
    if (window == GatedWindow::Options && isLegacyService(version)) return GateVerdict::OpenLegacy;
    return GateVerdict::Open;
}

void Session::connect(DeviceLinkPtr link, const QString& name, ProbeResult probe) {
    link_ = std::move(link);
    name_ = name;
    methods_ = std::move(probe.methods);
    level_ = static_cast<AccessLevel>(probe.level);
    version_ = std::move(probe.version);
}

}  // namespace gantrel
