#pragma once
// Watch mode's tables as the service sends them (ps_devices, ps_inps,
// ps_outs), checked into the tables the IO decoding works on, and the
// output writes (ps_setvalue, alone or as one batch).

#include <cstdint>
#include <string>
#include <vector>

#include "service/deviceservice.h"
#include "watch/iodecode/iotable.h"

namespace gantrel::device {

// The reply of ps_devices: pairs of (position, name).
DeviceTable readDeviceList(const Value& reply);  // throws IoTableError

// The replies of ps_inps and ps_outs, byte strings holding the tables.
std::vector<DeviceIos> readIoTables(const DeviceTable& devices, const Value& inputsReply,
                                    const Value& outputsReply);  // throws IoTableError

struct WatchTables {
    DeviceTable devices;
    std::vector<DeviceIos> ios;  // one per device, in device-list order
};

// ps_devices, then ps_inps, then ps_outs, checked. Throws CallError when a
// call fails, IoTableError when a reply cannot be used.
WatchTables readWatchTables(DeviceService& s);

// The XML-RPC integer a write sends; outside signed 32 bits the write cannot
// be sent and fails here, before anything goes out.
Value wireValue(const IoEntry& entry, const IoValue& value);  // throws TransportError

struct OutputWrite {
    std::int64_t position = 0;
    std::string name;
    Value value;  // from wireValue
};

// ps_setvalue: the service's record for the write, to be checked by the
// caller against what it sent.
Value writeOutput(DeviceService& s, const OutputWrite& write);
// The writes as one system.multicall, the results in call order.
std::vector<MulticallResult> writeOutputs(DeviceService& s, const std::vector<OutputWrite>& writes);

}  // namespace gantrel::device
