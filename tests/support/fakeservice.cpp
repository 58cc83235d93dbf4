/*
 * Answers device calls inside the test process from a map of per-method handlers, and logs every
 * call. reply, handle, failTransport and fault each overwrite the method's handler, so the last
 * scripting of a method wins. call() logs the call first, then fails everything while offline,
 * then runs the handler. An unscripted system.listMethods lists scriptedMethods(); any other
 * unscripted method throws Fault code 1.
 */
#include "support/fakeservice.h"

#include <algorithm>

namespace gantrel::test {

Value FakeService::call(const std::string& method, const ValueList& params) {
    // The call is logged before the offline check, so refused calls still show in count() and
    // methodsCalled().
    calls_.push_back({method, params});
    if (offline_)
        throw TransportError(TransportError::Kind::Refused, "fake: device offline");
    auto it = handlers_.find(method);
    // A scripted handler takes precedence, system.listMethods included.
    if (it != handlers_.end()) return it->second(params);
    if (method == "system.listMethods") {
        ValueList names;
        for (const auto& m : scriptedMethods()) names.emplace_back(m);
        return Value(std::move(names));
    }
    throw Fault(1, "fake: method '" + method + "' is not supported");
}

void FakeService::reply(const std::string& method, Value value) {
    handlers_[method] = [value](const ValueList&) { return value; };
}

void FakeService::handle(const std::string& method, Handler handler) {
    handlers_[method] = std::move(handler);
}

void FakeService::failTransport(const std::string& method) {
    handlers_[method] = [method](const ValueList&) -> Value {
        throw TransportError(TransportError::Kind::Timeout, "fake: " + method + " timed out");
    };
}

void FakeService::fault(const std::string& method, int code, const std::string& text) {
    handlers_[method] = [code, text](const ValueList&) -> Value { throw Fault(code, text); };
}

std::vector<std::string> FakeService::scriptedMethods() const {
    std::vector<std::string> names;
    // Names come out in the map's sorted order, with the two defaults appended after: handlers for
    // "b" and "a" give a, b, system.listMethods, system.multicall.
    for (const auto& [name, h] : handlers_) names.push_back(name);
    for (const char* sys : {"system.listMethods", "system.multicall"})
        if (std::find(names.begin(), names.end(), sys) == names.end()) names.emplace_back(sys);
    return names;
}

int FakeService::count(const std::string& method) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const Call& c) { return c.method == method; }));
}

std::vector<std::string> FakeService::methodsCalled() const {
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.method);
    return out;
}

}  // namespace gantrel::test
