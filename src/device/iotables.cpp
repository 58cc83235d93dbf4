/*
 * Checks watch-mode replies against the shapes the IO decoding expects, and turns output writes
 * into ps_setvalue calls. Every malformed reply goes through refuse, which throws IoTableError
 * with a common prefix. readWatchTables reads the device list first, because readIoTables needs
 * the device table to decode the two byte tables. Single writes and batches share one item
 * builder, so both send the same parameters.
 */
#include "device/iotables.h"

#include "service/errors.h"

namespace gantrel::device {

namespace {

[[noreturn]] void refuse(const std::string& why) { throw IoTableError("IO table: " + why); }

// Refuses any reply that is not a byte string, naming the table in the message.
std::string_view tableBytes(const Value& reply, const char* which) {
    if (!reply.isBytes()) refuse(std::string(which) + " is not a byte string");
    return reply.asBytes();
}

// Parameters in the order ps_setvalue takes them: the position as an integer Value, the device
// name, then the value already checked by wireValue.
MulticallItem item(const OutputWrite& w) {
    return {"ps_setvalue", {Value(static_cast<long long>(w.position)), Value(w.name), w.value}};
}

}  // namespace

DeviceTable readDeviceList(const Value& reply) {
    if (!reply.isArray()) refuse("device list is not an array");
    // The length limit is checked before any pair is read, so an oversized list is refused without
    // building a partial table.
    if (reply.asList().size() > kMaxDevices) refuse("device list is too long");
    DeviceTable table;
    for (const Value& pair : reply.asList()) {
        // Each entry must be a two-element array such as [3, "io1"]; any other shape refuses the
        // whole list.
        if (!pair.isArray() || pair.asList().size() != 2) refuse("device is not a pair");
        const Value& pos = pair.asList()[0];
        const Value& name = pair.asList()[1];
        if (!pos.isInt() || !name.isString()) refuse("device is not (position, name)");
        table.add(pos.asInt(), name.asString());
    }
    return table;
}

std::vector<DeviceIos> readIoTables(const DeviceTable& devices, const Value& inputsReply,
                                    const Value& outputsReply) {
    return gantrel::readIoTables(devices, tableBytes(inputsReply, "input table"),
                                 tableBytes(outputsReply, "output table"));
}

WatchTables readWatchTables(DeviceService& s) {
    WatchTables t;
    t.devices = readDeviceList(s.call("ps_devices"));
    // Both byte tables are fetched before decoding, so both calls have completed before
    // readIoTables checks either.
    const Value inputs = s.call("ps_inps");
    const Value outputs = s.call("ps_outs");
    t.ios = readIoTables(t.devices, inputs, outputs);
    return t;
}

Value wireValue(const IoEntry& entry, const IoValue& value) {
    // Bits need no range check; only numeric entries must fit the wire's integer.
    if (entry.isBit()) return Value(value.bit);
    if (!fitsWire(entry, value))
        throw TransportError(TransportError::Kind::BadRequest,
                             "ps_setvalue: integer " + value.number.str() +
                                 " is outside the XML-RPC range (signed 32 bits)");
    return Value(static_cast<long long>(value.number));
}

Value writeOutput(DeviceService& s, const OutputWrite& write) {
    MulticallItem call = item(write);
    return s.call(call.method, call.params);
}

// Builds the batch with the same item as writeOutput; multicall returns one result per write.
std::vector<MulticallResult> writeOutputs(DeviceService& s, const std::vector<OutputWrite>& writes) {
    std::vector<MulticallItem> batch;
    batch.reserve(writes.size());
    for (const OutputWrite& w : writes) batch.push_back(item(w));
    return multicall(s, batch);
}

}  // namespace gantrel::device
