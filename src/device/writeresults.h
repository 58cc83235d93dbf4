#pragma once
// Checks the answers to output writes. The service answers each ps_setvalue
// with a record [position, name, success, message]; only the boolean true
// counts as success, and anything else that comes back is reported.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "service/deviceservice.h"
#include "watch/iodecode/iotable.h"

namespace gantrel {

// What was sent, so that a record too broken to name itself, or a fault in
// a batch, can still be reported against its output.
struct WriteCall {
    std::int64_t position = 0;
    std::string name;
};

// One line per write that did not succeed, in call order, joined without a
// separator; empty when every write succeeded. `results` pairs with `calls`.
QString failedWrites(const DeviceTable& devices, const std::vector<WriteCall>& calls,
                     const std::vector<MulticallResult>& results);

// The line, in the same form, for a write that was never sent because
// XML-RPC cannot carry its value.
QString unsendableWrite(const DeviceTable& devices, const WriteCall& call, const BigInt& value);

}  // namespace gantrel
