/*
 * Reads and edits the service's configuration as an ordered list of key/value pairs, and wraps the
 * remote calls that report program files and service states. Lookups and edits search the list
 * linearly and keep the service's key order. A configuration read with readConfig, changed with
 * setConfigValue and sent with writeConfig therefore keeps keys this program does not know.
 * truthValue is the shared check for every yes/no reply.
 */
#include "device/config.h"

namespace gantrel::device {

namespace {

const char* const kNoProgram = "none.py";

}  // namespace

// The first matching pair wins if a key appears twice.
const Value* configValue(const ServiceConfig& config, std::string_view key) {
    for (const auto& [name, value] : config)
        if (name == key) return &value;
    return nullptr;
}

void setConfigValue(ServiceConfig& config, std::string_view key, Value value) {
    for (auto& [name, stored] : config) {
        if (name == key) {
            stored = std::move(value);
            return;
        }
    }
    config.emplace_back(std::string(key), std::move(value));
}

bool truthValue(const Value& reply) {
    // An integer counts as true when it is not 0: 2 reads as true, 0 as false.
    if (reply.isBool()) return reply.asBool();
    if (reply.isInt()) return reply.asInt() != 0;
    throw ReplyError(std::string("unexpected reply: expected a truth value, got ") +
                     Value::typeName(reply.type()) + reply.originSuffix());
}

ServiceConfig readConfig(DeviceService& s) { return s.call("get_config").asStruct(); }

bool writeConfig(DeviceService& s, const ServiceConfig& config, bool restart) {
    return truthValue(s.call("set_config", {Value(config), Value(restart)}));
}

std::vector<std::string> programFiles(DeviceService& s) {
    return s.call("get_filelist").asStringList();
}

bool slaveRunning(DeviceService& s) { return truthValue(s.call("plcslaverunning")); }

bool mqttRunning(DeviceService& s) { return truthValue(s.call("mqttrunning")); }

std::string startProgram(const ServiceConfig& config) {
    const Value* program = configValue(config, "plcprogram");
    // An absent key gives "none.py" rather than an error; a present key of another kind throws.
    if (!program) return kNoProgram;
    if (!program->isString())
        throw ReplyError(std::string("unexpected reply: plcprogram is ") +
                         Value::typeName(program->type()) + ", not a text" +
                         program->originSuffix());
    return program->asString();
}

std::string startProgram(DeviceService& s) { return startProgram(readConfig(s)); }

}  // namespace gantrel::device
