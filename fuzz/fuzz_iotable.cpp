// The IO tables and the process image come from the device: whatever their
// bytes, reading the tables either refuses them with IoTableError or gives
// entries whose values decode from the image's own bytes only, match a plain
// reading of those bytes, and stay within what their length allows.
//
// Input: [u8 n][n x i16 LE device positions]
//        [u32 LE size][input table pickle][u32 LE size][output table pickle]
//        [the rest: the process image]
// A size larger than what is left takes what is left.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "watch/iodecode/iotable.h"

namespace {

using gantrel::BigInt;
using gantrel::IoEntry;
using gantrel::IoValue;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}

    std::uint64_t number(int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes && left_ > 0; ++i, ++p_, --left_)
            v |= std::uint64_t{*p_} << (8 * i);
        return v;
    }
    std::string_view take(std::uint64_t n) {
        n = std::min<std::uint64_t>(n, left_);
        std::string_view out(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        left_ -= n;
        return out;
    }
    std::string_view rest() { return take(left_); }

private:
    const std::uint8_t* p_;
    std::size_t left_;
};

[[noreturn]] void fail(const IoEntry& e, const char* what) {
    std::fprintf(stderr, "entry '%s' length %lld address %lld bit %lld: %s\n", e.name.c_str(),
                 static_cast<long long>(e.length), static_cast<long long>(e.address),
                 static_cast<long long>(e.bit), what);
    std::abort();
}

// The value read the slow, obvious way: byte by byte from the slice of the
// image that lies inside [address, address + length).
IoValue plainReading(const IoEntry& e, std::string_view image) {
    BigInt v = 0;
    std::int64_t count = 0;
    const std::int64_t size = static_cast<std::int64_t>(image.size());
    const std::int64_t first = std::max<std::int64_t>(e.address, 0);
    const std::int64_t end = std::min<std::int64_t>(e.address + std::max<std::int64_t>(e.length, 0), size);
    for (std::int64_t i = first; i < end; ++i, ++count) {
        const auto byte = static_cast<unsigned char>(image[static_cast<std::size_t>(i)]);
        if (e.order == IoEntry::Order::Big)
            v = (v << 8) | byte;
        else
            v |= BigInt(byte) << (8 * count);
    }
    if (e.decodeSigned && count > 0 && bit_test(v, static_cast<unsigned>(8 * count - 1)))
        v -= BigInt(1) << (8 * count);
    IoValue out;
    if (e.isBit()) {
        // A bit past the bytes reads the sign, as Python's shift does.
        out.bit = e.bit < 8 * count ? bit_test(v < 0 ? v + (BigInt(1) << (8 * count)) : v,
                                               static_cast<unsigned>(e.bit))
                                    : v < 0;
        return out;
    }
    out.number = v;
    return out;
}

void check(const IoEntry& e, std::string_view image, IoValue& scratch) {
    const BigInt lo = gantrel::minint(e);
    const BigInt hi = gantrel::maxint(e);
    if (lo > hi) fail(e, "range upside down");
    if (e.length > gantrel::kMaxRangedIoBytes && (lo != 0 || hi != 0)) fail(e, "range past 22 bytes");

    if (!gantrel::decodeIo(e, image, scratch)) {
        if (e.decodable()) fail(e, "a decodable entry was not decoded");
        return;
    }
    if (!e.decodable()) fail(e, "an over-long entry was decoded");
    const IoValue want = plainReading(e, image);
    if (e.isBit() ? scratch.bit != want.bit : scratch.number != want.number)
        fail(e, "decoded value differs from the plain reading");
    if (!e.isBit()) {
        // The number never holds more bits than its bytes.
        const BigInt magnitude = abs(scratch.number);
        if (magnitude != 0 && static_cast<std::int64_t>(msb(magnitude)) >= 8 * e.length)
            fail(e, "value wider than its bytes");
        // A whole slice read the way its range says stays in that range.
        const bool inside = e.address >= 0 && e.address + e.length <= static_cast<std::int64_t>(image.size());
        if (inside && e.length > 0 && e.length <= gantrel::kMaxRangedIoBytes &&
            e.decodeSigned == e.rangeSigned && (scratch.number < lo || scratch.number > hi))
            fail(e, "value outside its range");
    }
    if (gantrel::fitsWire(e, scratch) && !e.isBit() &&
        (scratch.number < gantrel::kWireMin || scratch.number > gantrel::kWireMax))
        fail(e, "a value past 32 bits counted as sendable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    gantrel::DeviceTable devices;
    const auto count = in.number(1);
    for (std::uint64_t i = 0; i < count; ++i)
        devices.add(static_cast<std::int16_t>(in.number(2)), "device");
    const std::string_view inputs = in.take(in.number(4));
    const std::string_view outputs = in.take(in.number(4));
    const std::string_view rest = in.rest();
    // The image in a block of its own exact size, so that a read on either
    // side of it is caught.
    const auto image = std::make_unique<char[]>(rest.size());
    std::memcpy(image.get(), rest.data(), rest.size());
    const std::string_view view(image.get(), rest.size());

    std::vector<gantrel::DeviceIos> tables;
    try {
        tables = gantrel::readIoTables(devices, inputs, outputs);
    } catch (const gantrel::IoTableError&) {
        return 0;
    }
    if (tables.size() != devices.devices().size()) std::abort();
    IoValue scratch;
    for (const auto& device : tables) {
        for (const IoEntry& e : device.inputs) check(e, view, scratch);
        for (const IoEntry& e : device.outputs) check(e, view, scratch);
    }
    return 0;
}
