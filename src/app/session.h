#pragma once
// The active connection: the client of one device service and what the
// service reported about itself when it was connected, and the gates that
// decide from these alone which windows may open.

#include <QString>
#include <string>
#include <vector>

#include "app/serviceprobe.h"
#include "device/devicelink.h"
#include "service/deviceservice.h"

namespace gantrel {

// What the service's `xmlmodus` grants this client. Each level adds to the
// one below. The service may report any integer; one above the highest
// grants everything, one below the lowest grants only what Control does.
enum class AccessLevel : int {
    Control = 0,           // start and stop the PLC program, read logs
    ReadIo = 1,            // watch inputs and outputs
    ReadProperties = 2,    // the service's properties, program download
    Upload = 3,            // program and configuration upload, writing outputs
    ChangeProperties = 4,  // change the service's properties
};

// The windows that open behind a gate.
enum class GatedWindow { Logs, Options, Program, Developer, Watch };

enum class GateVerdict {
    Open,               // open it (the current options dialog, for Options)
    OpenLegacy,         // Options only: the dialog for services before 0.6
    LevelTooLow,        // the access level does not allow it
    ServiceTooOld,      // the service lacks the method the window needs
};

// Which window may open for a service of this level, version and method
// list. Depends on nothing else, so it is tested without any window.
GateVerdict gate(GatedWindow window, AccessLevel level, const std::vector<int>& version,
                 const std::vector<std::string>& methods);

class Session {
public:
    // A new connection replaces everything; the link must not be null.
    void connect(DeviceLinkPtr link, const QString& name, ProbeResult probe);
    // Drops the link. What the service reported stays readable until the
    // next connection overwrites it, though nothing needs it meanwhile.
    void disconnect() { link_.reset(); }

    bool connected() const { return link_ != nullptr; }
    // The connection's calls, in order, on its own thread.
    const DeviceLinkPtr& link() const { return link_; }
    // The same, for windows that still wait for each call.
    DeviceServicePtr client() const { return link_; }
    const QString& name() const { return name_; }
    const std::vector<std::string>& methods() const { return methods_; }
    AccessLevel level() const { return level_; }
    const std::vector<int>& version() const { return version_; }

    GateVerdict gate(GatedWindow window) const {
        return gantrel::gate(window, level_, version_, methods_);
    }

private:
    DeviceLinkPtr link_;
    QString name_;
    std::vector<std::string> methods_;
    AccessLevel level_ = AccessLevel::Control;
    std::vector<int> version_{0, 0, 0};
};

}  // namespace gantrel
