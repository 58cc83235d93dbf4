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
    if (items.size() != calls.size())
        throw ReplyError("unexpected reply: system.multicall returned " +
                         std::to_string(items.size()) + " results for " +
                         std::to_string(calls.size()) + " calls");
    std::vector<MulticallResult> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        if (item.isStruct()) {
            const Value* code = item.member("faultCode");
            const Value* text = item.member("faultString");
            if (!code || !text) throw ReplyError("unexpected reply: malformed multicall fault");
            out.emplace_back(Fault(code->asInt32(), text->asString()));
        } else {
            const auto& one = item.asList();
            if (one.size() != 1)
                throw ReplyError("unexpected reply: multicall result is not a one-element array");
            out.emplace_back(one.front());
        }
    }
    return out;
}

bool hasMethod(const std::vector<std::string>& methods, const std::string& method) {
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

}  // namespace gantrel
