#pragma once
// In-process stand-in for the device service: records every call and answers
// from scripted replies. For tests of one window; tests of the device itself
// use the simulator.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "service/deviceservice.h"

namespace gantrel::test {

class FakeService : public DeviceService {
public:
    using Handler = std::function<Value(const ValueList&)>;

    Value call(const std::string& method, const ValueList& params = {}) override;
    // Answers at once, in this process: a link runs its calls inline.
    bool local() const override { return true; }

    // Fixed reply for a method.
    void reply(const std::string& method, Value value);
    // Computed reply (may throw any CallError).
    void handle(const std::string& method, Handler handler);
    // Fails with a transport error (the default for unscripted methods).
    void failTransport(const std::string& method);
    void fault(const std::string& method, int code, const std::string& text);
    // Every method fails, as a lost device does; false restores the script.
    void setOffline(bool offline) { offline_ = offline; }

    // system.listMethods answers with every scripted method plus these
    // defaults unless scripted explicitly.
    std::vector<std::string> scriptedMethods() const;

    struct Call {
        std::string method;
        ValueList params;
    };
    const std::vector<Call>& calls() const { return calls_; }
    int count(const std::string& method) const;
    std::vector<std::string> methodsCalled() const;
    void clearCalls() { calls_.clear(); }

private:
    std::map<std::string, Handler> handlers_;
    std::vector<Call> calls_;
    bool offline_ = false;
};

}  // namespace gantrel::test
