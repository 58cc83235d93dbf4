#pragma once
// The seam between every window and the device: one synchronous call by
// method name. ServiceClient speaks XML-RPC over HTTP; tests use a fake.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "service/errors.h"
#include "service/value.h"

namespace gantrel {

class DeviceService {
public:
    virtual ~DeviceService() = default;
    // Returns the reply or throws a CallError (Fault, TransportError, ReplyError).
    virtual Value call(const std::string& method, const ValueList& params = {}) = 0;
    // True for a service in this process that answers at once: it needs no
    // thread of its own.
    virtual bool local() const { return false; }
    // Ends a call under way on another thread as soon as it can, and every
    // later one at once; for a connection being left. Safe from any thread.
    virtual void cancel() {}
    // Ends the call under way on another thread, if any, as soon as it can;
    // later calls run as usual. For an operator's Cancel. Safe from any
    // thread.
    virtual void interrupt() {}
};

using DeviceServicePtr = std::shared_ptr<DeviceService>;

struct MulticallItem {
    std::string method;
    ValueList params;
};

// One entry per call, in call order: the call's result or its fault.
using MulticallResult = std::variant<Value, Fault>;

// Sends the calls as one system.multicall. A reply that is not one entry per
// call, each a one-element array or a fault struct, is a ReplyError.
std::vector<MulticallResult> multicall(DeviceService& service,
                                       const std::vector<MulticallItem>& calls);

// True when the method list (from system.listMethods) holds `method`.
bool hasMethod(const std::vector<std::string>& methods, const std::string& method);

}  // namespace gantrel
