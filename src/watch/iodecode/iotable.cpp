/*
 * Reads the device IO tables, which arrive as pickles. loadTable unpickles each table into a
 * dictionary keyed by device position. deviceEntries takes one device's list, drawing on a budget
 * of kMaxIosPerTable entries shared by all devices of that table, and IoEntry::fromPy turns each
 * entry into a name, length, address, bit, byte order and signedness. decodeIo reads an entry's
 * value from a process image, treating bytes outside the image as missing. minint and maxint give
 * the range an entry may be set to, and fitsWire checks a number against the wire bounds. Each
 * malformed input ends in an IoTableError thrown by refuse.
 */
#include "watch/iodecode/iotable.h"

#include <algorithm>

#include "storage/pickle.h"

namespace gantrel {

namespace {

// Far outside any image, yet far from overflow when a length is added.
constexpr std::int64_t kAddressLimit = std::int64_t{1} << 62;
// Any bit index at or past the last bit of the longest entry reads the same.
constexpr std::int64_t kBitLimit = std::int64_t{1} << 40;

// Integers beyond int64 become the limit with their sign; the rest are clamped, so 2^70 becomes
// 2^62.
std::int64_t clampedInt(const PyValue& v, std::int64_t limit) {
    if (auto i = v.asInt64()) return std::clamp(*i, -limit, limit);
    return v.asBigInt() < 0 ? -limit : limit;
}

bool isPlainInt(const PyValue& v) { return v.isInt(); }  // a boolean is not an int here

[[noreturn]] void refuse(const std::string& why) { throw IoTableError("IO table: " + why); }

}  // namespace

// --- device list ---------------------------------------------------------------

void DeviceTable::add(std::int64_t position, std::string name) {
    // A position added again keeps its place in the order and only takes the new name.
    for (Device& d : devices_)
        if (d.position == position) {
            d.name = std::move(name);
            return;
        }
    devices_.push_back({position, std::move(name)});
}

// The pointer addresses an element of devices_, so an add that appends may invalidate it.
const std::string* DeviceTable::name(std::int64_t position) const {
    for (const Device& d : devices_)
        if (d.position == position) return &d.name;
    return nullptr;
}

// --- one entry ---------------------------------------------------------------------

IoEntry IoEntry::fromPy(const PyValue& v) {
    if (!v.isList() && !v.isTuple()) refuse("entry is not a sequence");
    const PyList& e = v.asList();
    // The elements are name, length, address, an element 3 that is not read, and bit, then an
    // optional byte order and an optional signed flag.
    if (e.size() < 5 || e.size() > 7) refuse("entry has " + std::to_string(e.size()) + " elements");
    if (!e[0].isStr()) refuse("entry name is not a text");
    if (!isPlainInt(e[1]) || !isPlainInt(e[2]) || !isPlainInt(e[4]))
        refuse("entry '" + e[0].asStr() + "': length, address or bit is not an integer");
    IoEntry out;
    out.name = e[0].asStr();
    out.length = clampedInt(e[1], kAddressLimit);
    out.address = clampedInt(e[2], kAddressLimit);
    out.bit = clampedInt(e[4], kBitLimit);
    if (e.size() >= 6) {
        if (!e[5].isStr()) refuse("entry '" + out.name + "': byte order is not a text");
        if (e[5].asStr() == "little")
            out.order = Order::Little;
        else if (e[5].asStr() == "big")
            out.order = Order::Big;
        else
            refuse("entry '" + out.name + "': unknown byte order");
    }
    if (e.size() == 7) {
        // Decoding follows Python truthiness, but the range is signed only for a real True: a flag
        // of 1 decodes signed yet keeps an unsigned range.
        out.decodeSigned = e[6].truthy();
        out.rangeSigned = e[6].isBool() && e[6].asBool();
    }
    return out;
}

// --- decoding ------------------------------------------------------------------------

std::optional<IoValue> decodeIo(const IoEntry& entry, std::string_view image) {
    IoValue out;
    if (!decodeIo(entry, image, out)) return std::nullopt;
    return out;
}

bool decodeIo(const IoEntry& entry, std::string_view image, IoValue& out) {
    if (!entry.decodable()) return false;
    // The bytes of the image that lie inside [address, address + length);
    // bytes outside the image are missing.
    const std::int64_t size = static_cast<std::int64_t>(image.size());
    // Only the overlap with the image counts: address 10, length 4 and a 12-byte image give lo 10,
    // hi 12 and k 2.
    const std::int64_t lo = std::max<std::int64_t>(entry.address, 0);
    const std::int64_t hi =
        std::min<std::int64_t>(entry.address + std::max<std::int64_t>(entry.length, 0), size);
    const std::int64_t k = hi > lo ? hi - lo : 0;
    // With no overlap, lo may lie past the image, so the pointer stays at its start.
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.data()) + (k ? lo : 0);
    const bool little = entry.order == IoEntry::Order::Little;
    // Index 0 is the first byte for little-endian and the last byte for big-endian.
    auto byteAt = [&](std::int64_t significance) {  // 0 = least significant byte
        return bytes[little ? significance : k - 1 - significance];
    };
    // The sign is the top bit of the most significant byte present, so the big-endian bytes FF FE
    // decode signed as negative.
    const bool negative = entry.decodeSigned && k > 0 && (byteAt(k - 1) & 0x80);

    if (entry.isBit()) {
        // Past the bytes, the bit is the sign extension of the number.
        out.bit = entry.bit < 8 * k ? (byteAt(entry.bit / 8) >> (entry.bit % 8)) & 1 : negative;
        out.number = 0;
        return true;
    }
    out.bit = false;
    if (k <= 8) {
        std::uint64_t u = 0;
        // Most significant byte first: big-endian 12 34 gives 0x1234, which is 4660.
        for (std::int64_t i = k - 1; i >= 0; --i) u = (u << 8) | byteAt(i);
        // For k = 2 and 0xFFFE, filling the higher bits with ones makes the int64 value -2.
        if (negative && k < 8) u |= ~std::uint64_t{0} << (8 * k);  // sign-extend
        if (negative)
            out.number = static_cast<std::int64_t>(u);
        else
            out.number = u;
        return true;
    }
    // import_bits keeps the sign of what `out` held before (its fast path only
    // copies the magnitude), so a reused value that was negative must be
    // cleared first.
    out.number = 0;
    // The most significant byte comes first exactly when the order is big-endian.
    boost::multiprecision::import_bits(out.number, bytes, bytes + k, 8, !little);
    // Two's complement: nine bytes of FF give 2^72 - 1 - 2^72, which is -1.
    if (negative) out.number -= BigInt(1) << (8 * k);
    return true;
}

BigInt minint(const IoEntry& entry) {
    const std::int64_t n = entry.length;
    // Unsigned entries and lengths outside 1 to kMaxRangedIoBytes have a minimum of 0; a signed
    // length of 2 gives -32768.
    if (n <= 0 || n > kMaxRangedIoBytes || !entry.rangeSigned) return 0;
    return -(BigInt(1) << (8 * n - 1));
}

BigInt maxint(const IoEntry& entry) {
    const std::int64_t n = entry.length;
    if (n <= 0 || n > kMaxRangedIoBytes) return 0;
    // Length 2 gives 65535 unsigned and 32767 signed; an out-of-range length gives 0, as does the
    // minimum.
    return (BigInt(1) << (entry.rangeSigned ? 8 * n - 1 : 8 * n)) - 1;
}

bool fitsWire(const IoEntry& entry, const IoValue& value) {
    // Bits always fit; numbers must lie within kWireMin to kWireMax inclusive.
    return entry.isBit() || (kWireMin <= value.number && value.number <= kWireMax);
}

// --- tables --------------------------------------------------------------------------

namespace {

PyValue loadTable(std::string_view pickled, const char* which) {
    PyValue table;
    try {
        table = pickleLoads(pickled);
    } catch (const PickleError& e) {
        // A pickle error becomes an IoTableError that names the table.
        refuse(std::string(which) + " is unreadable: " + e.what());
    }
    if (!table.isDict()) refuse(std::string(which) + " is not a dictionary");
    return table;
}

// `budget` is what is left of the table's bound on entries.
std::vector<IoEntry> deviceEntries(const PyValue& table, std::int64_t position,
                                   const char* which, std::size_t& budget) {
    // A device missing from either table refuses the whole read.
    const PyValue* list = table.get(PyValue::integer(position));
    if (!list)
        refuse(std::string(which) + " has no device " + std::to_string(position));
    if (!list->isList() && !list->isTuple())
        refuse(std::string(which) + " of device " + std::to_string(position) + " is not a list");
    // Checked before subtracting, so the unsigned budget never wraps and one table holds at most
    // kMaxIosPerTable entries in total.
    if (list->asList().size() > budget) refuse(std::string(which) + " has too many entries");
    budget -= list->asList().size();
    std::vector<IoEntry> out;
    out.reserve(list->asList().size());
    for (const PyValue& e : list->asList()) out.push_back(IoEntry::fromPy(e));
    return out;
}

}  // namespace

std::vector<DeviceIos> readIoTables(const DeviceTable& devices, std::string_view inputsPickle,
                                    std::string_view outputsPickle) {
    const PyValue inputs = loadTable(inputsPickle, "input table");
    const PyValue outputs = loadTable(outputsPickle, "output table");
    std::vector<DeviceIos> out;
    out.reserve(devices.devices().size());
    std::size_t inputsLeft = kMaxIosPerTable;
    std::size_t outputsLeft = kMaxIosPerTable;
    // One pair per listed device, in list order; positions that appear only in the tables are
    // ignored.
    for (const Device& d : devices.devices())
        out.push_back({deviceEntries(inputs, d.position, "input table", inputsLeft),
                       deviceEntries(outputs, d.position, "output table", outputsLeft)});
    return out;
}

std::optional<BigInt> parseWholeValue(std::string_view text) {
    // One leading sign is allowed; empty text, a lone sign, spaces or any other character give
    // nothing, and "-042" gives -42.
    std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    BigInt v = 0;
    for (std::size_t j = i; j < text.size(); ++j) {
        const char c = text[j];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return text[0] == '-' ? BigInt(-v) : v;
}

}  // namespace gantrel
