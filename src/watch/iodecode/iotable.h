#pragma once
// The device list, the two IO tables and the decoding of one IO from the
// process image. Everything here comes from the device and is treated as
// hostile: every shape is checked, addresses and lengths may be negative or
// huge, and nothing is allocated or indexed from them unchecked.
//
// Nothing here knows widgets or the wire: the tables arrive as the stored
// objects' bytes, so the same code runs in the panel and under the fuzzer.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "storage/pyvalue.h"

namespace gantrel {

// The tables cannot be used: a wrong shape, a byte order that does not
// exist, a device missing from a table, more devices or entries than bounded.
class IoTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An entry longer than this is not decoded: no real module has one, and a
// length from the device must not make us build numbers of any size. The
// entry keeps its row and shows that it is unavailable; its table stays usable.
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
    // False for an entry longer than kMaxIoBytes: it has no value to show.
    bool decodable() const { return length <= kMaxIoBytes; }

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

// Nothing for an entry that is not decodable.
std::optional<IoValue> decodeIo(const IoEntry& entry, std::string_view image);
// The same into `out`, reusing its storage (a refresh decodes thousands);
// false, and `out` untouched, for an entry that is not decodable.
bool decodeIo(const IoEntry& entry, std::string_view image, IoValue& out);
BigInt minint(const IoEntry& entry);
BigInt maxint(const IoEntry& entry);

// A whole value as typed: an optional sign, then ASCII digits, nothing else
// (blanks around it are the caller's to remove). nullopt otherwise.
std::optional<BigInt> parseWholeValue(std::string_view text);

// Whether a write can carry the value: XML-RPC integers are signed 32 bits.
bool fitsWire(const IoEntry& entry, const IoValue& value);
inline constexpr std::int64_t kWireMin = -2147483648LL;
inline constexpr std::int64_t kWireMax = 2147483647LL;

// One device's inputs and outputs in table order.
struct DeviceIos {
    std::vector<IoEntry> inputs;
    std::vector<IoEntry> outputs;
};

// Both tables for every device of the list, in device-list order, from the
// stored objects that ps_inps and ps_outs send, read by the restricted
// reader; a device missing from either table is an error.
std::vector<DeviceIos> readIoTables(const DeviceTable& devices, std::string_view inputsPickle,
                                    std::string_view outputsPickle);  // throws IoTableError

}  // namespace gantrel
