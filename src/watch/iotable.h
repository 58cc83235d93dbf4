#pragma once
// The device list, the two IO tables and the decoding of one IO from the
// process image. Everything here comes from the device and is treated as
// hostile: every shape is checked, addresses and lengths may be negative or
// huge, and nothing is allocated or indexed from them unchecked.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "service/value.h"
#include "storage/pyvalue.h"

namespace gantrel {

// The tables cannot be used: a wrong shape, an entry that cannot be decoded,
// a device missing from a table.
class IoTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An entry longer than this is refused with its table: no real module has one,
// and a length from the device must not make us build numbers of any size.
inline constexpr std::int64_t kMaxIoBytes = 4096;
// Longest whole-value IO that has a range.
inline constexpr std::int64_t kMaxRangedIoBytes = 22;

// More devices in the list, or more entries in one table (all its devices
// together), refuse the tables: each becomes widgets, and no controller has
// anywhere near as many.
inline constexpr std::size_t kMaxDevices = 4096;
inline constexpr std::size_t kMaxIosPerTable = 65536;

struct Device {
    std::int64_t position = 0;
    std::string name;
};

// The device list in its own order; a position given twice keeps its first
// place and its last name, as a dictionary built from the list would.
class DeviceTable {
public:
    static DeviceTable fromReply(const Value& reply);  // throws IoTableError
    const std::vector<Device>& devices() const { return devices_; }
    // The name of the device at `position`, or nullptr.
    const std::string* name(std::int64_t position) const;
    void add(std::int64_t position, std::string name);

private:
    std::vector<Device> devices_;
};

struct IoEntry {
    enum class Order { Little, Big };

    std::string name;
    std::int64_t length = 0;   // bytes; negative stays negative (no bytes)
    std::int64_t address = 0;  // clamped far outside any image when huge
    std::int64_t bit = -1;     // negative: a whole-value IO; clamped when huge
    Order order = Order::Little;
    bool decodeSigned = false;  // the seventh element is a true value of any kind
    bool rangeSigned = false;   // the seventh element is the boolean true

    bool isBit() const { return bit >= 0; }

    // Reads one record: five to seven elements of the documented kinds.
    static IoEntry fromPy(const PyValue& entry);  // throws IoTableError
};

// The value of one IO: a boolean for a bit IO, an integer of any size for a
// whole-value IO (a 22-byte or a negative one included).
struct IoValue {
    bool bit = false;
    BigInt number;
    bool operator==(const IoValue&) const = default;
};

IoValue decodeIo(const IoEntry& entry, std::string_view image);
// The same into `out`, reusing its storage (a refresh decodes thousands).
void decodeIo(const IoEntry& entry, std::string_view image, IoValue& out);
BigInt minint(const IoEntry& entry);
BigInt maxint(const IoEntry& entry);

// One device's inputs and outputs in table order.
struct DeviceIos {
    std::vector<IoEntry> inputs;
    std::vector<IoEntry> outputs;
};

// Both tables for every device of the list, in device-list order. The
// replies of ps_inps and ps_outs are stored objects read by the restricted
// reader; a device missing from either table is an error.
std::vector<DeviceIos> readIoTables(const DeviceTable& devices, const Value& inputsReply,
                                    const Value& outputsReply);  // throws IoTableError

// The XML-RPC integer a write sends; outside signed 32 bits the write cannot
// be sent and fails here, before anything goes out.
Value wireValue(const IoEntry& entry, const IoValue& value);  // throws TransportError

}  // namespace gantrel
