#pragma once
// The watch tables as the device service sends them (ps_devices, ps_inps,
// ps_outs) and the value a write puts on the wire.

#include <vector>

#include "service/value.h"
#include "watch/iodecode/iotable.h"

namespace gantrel {

// The reply of ps_devices: pairs of (position, name).
DeviceTable readDeviceList(const Value& reply);  // throws IoTableError

// The replies of ps_inps and ps_outs, byte strings holding the tables.
std::vector<DeviceIos> readIoTables(const DeviceTable& devices, const Value& inputsReply,
                                    const Value& outputsReply);  // throws IoTableError

// The XML-RPC integer a write sends; outside signed 32 bits the write cannot
// be sent and fails here, before anything goes out.
Value wireValue(const IoEntry& entry, const IoValue& value);  // throws TransportError

}  // namespace gantrel
