/*
 * Stores a whole configuration on the service and finds or edits its members in place, keeping the
 * order the service gave.
 */
#include "device/configstore.h"

namespace gantrel::device {

bool storeConfig(DeviceService& s, const ValueStruct& config, bool restart) {
    const Value reply = s.call("set_config", {Value(config), Value(restart)});
    // A boolean reply is used as it is; any other reply is read as an integer, true when not 0.
    if (reply.isBool()) return reply.asBool();
    return reply.asInt() != 0;
}

const Value* configMember(const ValueStruct& config, std::string_view key) {
    for (const auto& [name, value] : config) {
        if (name == key) return &value;
    }
    return nullptr;
}

void setConfigMember(ValueStruct& config, std::string_view key, Value value) {
    for (auto& [name, v] : config) {
        if (name == key) {
            v = std::move(value);
            return;
        }
    }
    config.emplace_back(std::string(key), std::move(value));
}

}  // namespace gantrel::device
