/*
 * Sends several calls in one system.multicall request and splits the reply back into one result
 * per call, matched by position. Each call goes as a struct of methodName and params. Each reply
 * entry is either a fault struct, which becomes a Fault, or a one-element array holding the
 * result. Every result and fault is tagged with an origin naming its own method.
 */
#include <algorithm>

#include "service/deviceservice.h"

namespace gantrel {

std::vector<MulticallResult> multicall(DeviceService& service,
                                       const std::vector<MulticallItem>& calls) {
    ValueList batch;
    batch.reserve(calls.size());
    for (const auto& c : calls)
        batch.emplace_back(ValueStruct{{"methodName", Value(c.method)},
                                       {"params", Value(c.params)}});
    Value reply = service.call("system.multicall", {Value(std::move(batch))});
    const auto& items = reply.asList();
    // Results pair with calls only by position, so a count that differs cannot be paired: 3
    // results for 4 calls throws.
    if (items.size() != calls.size())
        throw ReplyError("unexpected reply: system.multicall returned " +
                         std::to_string(items.size()) + " results for " +
                         std::to_string(calls.size()) + " calls" + reply.originSuffix());
    std::vector<MulticallResult> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value& item = items[i];
        // Each entry's errors name its own method as well as the batch.
        const std::string origin = reply.origin().empty()
                                       ? calls[i].method
                                       : calls[i].method + " via " + reply.origin();
        if (item.isStruct()) {
            const Value* code = item.member("faultCode");
            const Value* text = item.member("faultString");
            if (!code || !text)
                throw ReplyError("unexpected reply: malformed multicall fault (" + origin + ")");
            out.emplace_back(Fault(code->asInt32(), text->asString(), origin));
        } else {
            // A success comes wrapped in an array of exactly one element; an entry [42] yields 42.
            const auto& one = item.asList();
            if (one.size() != 1)
                throw ReplyError(
                    "unexpected reply: multicall result is not a one-element array (" + origin +
                    ")");
            Value result = one.front();
            result.setOrigin(origin);
            out.emplace_back(std::move(result));
        }
    }
    return out;
}

bool hasMethod(const std::vector<std::string>& methods, const std::string& method) {
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

}  // namespace gantrel
