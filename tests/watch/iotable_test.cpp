// Reading the IO tables and decoding values from the process image, checked
// against CPython doing the same arithmetic (int.from_bytes and the bit test)
// over random tables pickled by CPython itself.

#include <gtest/gtest.h>

#include <sstream>

#include "service/errors.h"
#include "storage/pickle.h"
#include "support/pyvalues.h"
#include "storage/pythonrunner.h"
#include "device/iotables.h"

namespace gantrel {
namespace {

using testing::fromHex;
using testing::runPython;
using testing::splitLines;

using namespace pyvalues;

// "N" for an entry that is not decoded (longer than the bound).
std::string describe(const IoEntry& e, const std::optional<IoValue>& v) {
    if (!v) return "N";
    return e.isBit() ? std::string("B") + (v->bit ? "1" : "0") : "I" + v->number.str();
}

// Python's reading of one IO: the bytes of the image inside
// [address, address + length), an integer from them, and the bit test.
const char* const kCrossCheck = R"PY(
import pickle, random, sys
rnd = random.Random(int(sys.argv[1]))
getattr(sys, "set_int_max_str_digits", lambda n: None)(0)

def ref(e, image):
    name, length, addr, _, bit = e[:5]
    if length > 4096: return "N"
    order = e[5] if len(e) > 5 else "little"
    signed = bool(e[6]) if len(e) > 6 else False
    lo = max(addr, 0); hi = min(addr + max(length, 0), len(image))
    v = int.from_bytes(image[lo:hi] if lo < hi else b"", order, signed=signed)
    return ("B%d" % ((v >> bit) & 1)) if bit >= 0 else "I%d" % v

for case in range(int(sys.argv[2])):
    size = rnd.choice([0, 1, 3, 8, 32, 100, 4200])
    image = bytes(rnd.getrandbits(8) for _ in range(size))
    entries = []
    for i in range(24):
        length = rnd.choice([-3, 0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 22, 23, 64, 4096, 4097, 2**70])
        addr = rnd.choice([-2**70, -5, -1, 0, rnd.randrange(0, size + 5), size - 1, size, 2**70])
        bit = rnd.choice([-1, -2**80, 0, 1, 7, 8, 9, 15, 63, 64, 100, rnd.randrange(0, 300), 2**90])
        e = [f"io{i}", length, addr, rnd.choice([None, True, 0, "x"]), bit]
        kind = rnd.randrange(3)
        if kind >= 1: e.append(rnd.choice(["little", "big"]))
        if kind >= 2: e.append(rnd.choice([True, False, 1, 0, "", "y"]))
        entries.append(tuple(e) if rnd.random() < 0.5 else e)
    table = pickle.dumps({7: entries}, protocol=rnd.randrange(0, 5))
    print(table.hex(), image.hex() or "-", " ".join(ref(e, image) for e in entries))
)PY";

TEST(IoDecoding, MatchesCPythonOverRandomTablesAndImages) {
    DeviceTable devices;
    devices.add(7, "dev");
    // The script gets an empty standard input, a fixed seed and a case count. It prints one line
    // per case: the pickled table in hex, the image in hex, then one token for each entry.
    const auto lines = splitLines(runPython(kCrossCheck, "", {"20260612", "300"}));
    ASSERT_EQ(lines.size(), 300u);
    for (const std::string& l : lines) {
        std::istringstream in(l);
        std::string tableHex, imageHex;
        in >> tableHex >> imageHex;
        // The Python side prints "-" for an empty image, because an empty hex field would leave
        // nothing for the stream to read.
        const std::string image = imageHex == "-" ? std::string() : fromHex(imageHex);
        const auto ios =
            device::readIoTables(devices, Value::bytes(fromHex(tableHex)), Value::bytes(fromHex(tableHex)));
        // The pickled dictionary has only key 7, the one device in the table.
        ASSERT_EQ(ios.size(), 1u);
        // Entries keep their table order, so each one takes the next token from the line.
        for (const IoEntry& e : ios[0].inputs) {
            std::string want;
            in >> want;
            ASSERT_EQ(describe(e, decodeIo(e, image)), want)
                << e.name << " length " << e.length << " address " << e.address << " bit "
                << e.bit << " image " << image.size() << " bytes";
        }
    }
}

// Entries built by hand for the cases that matter most.
struct DecodeCase {
    const char* what;
    PyValue entry;
    std::string image;
    std::string want;  // "B0"/"B1" or "I<decimal>"
};

TEST(IoDecoding, NamedCases) {
    const std::string ff_fe("\xFF\xFE", 2);
    std::string image23(23, '\0');
    image23[22] = '\x01';
    // Entries are name, length, address, a fourth element, then bit (-1 for a whole integer), an
    // optional byte order and an optional signed flag. For FF FE, little unsigned is 0xFEFF =
    // 65279 and big is 0xFFFE = 65534. For FD 02 read little, the value is 0x02FD, whose bit 9 is
    // bit 1 of 0x02, so it is 1. Length 4 at address 1 keeps only FE, giving 254. Address -1 with
    // length 3 keeps bytes 0 and 1, which read big give 65534. FE read signed is -2, whose sign
    // bits run up without end, so bit 40 is 1.
    const std::vector<DecodeCase> cases = {
        {"five elements: little, unsigned", L({S("a"), I(2), I(0), PyValue(), I(-1)}), ff_fe, "I65279"},
        {"big, unsigned", L({S("a"), I(2), I(0), PyValue(), I(-1), S("big")}), ff_fe, "I65534"},
        {"big, signed", L({S("a"), I(2), I(0), PyValue(), I(-1), S("big"), B(true)}), ff_fe, "I-2"},
        {"integer 1 as the signed flag", L({S("a"), I(2), I(0), PyValue(), I(-1), S("big"), I(1)}), ff_fe, "I-2"},
        {"bit 9 of two little bytes is bit 1 of the second", L({S("a"), I(2), I(0), PyValue(), I(9)}), std::string("\xFD\x02", 2), "B1"},
        {"bit 9 clear", L({S("a"), I(2), I(0), PyValue(), I(9)}), std::string("\xFF\xFD", 2), "B0"},
        {"bytes past the end are missing", L({S("a"), I(4), I(1), PyValue(), I(-1)}), ff_fe, "I254"},
        {"starts past the end", L({S("a"), I(4), I(5), PyValue(), I(-1)}), ff_fe, "I0"},
        {"bit starts past the end", L({S("a"), I(1), I(5), PyValue(), I(0)}), ff_fe, "B0"},
        {"negative address: bytes before 0 are missing", L({S("a"), I(3), I(-1), PyValue(), I(-1), S("big")}), ff_fe, "I65534"},
        {"negative length reads nothing", L({S("a"), I(-4), I(0), PyValue(), I(-1)}), ff_fe, "I0"},
        {"bit past a signed negative value reads the sign", L({S("a"), I(1), I(1), PyValue(), I(40), S("little"), B(true)}), ff_fe, "B1"},
        {"bit past an unsigned value reads 0", L({S("a"), I(1), I(1), PyValue(), I(40)}), ff_fe, "B0"},
        {"huge bit index", L({S("a"), I(1), I(0), PyValue(), PyValue::integer(BigInt(1) << 100), S("big"), B(true)}), ff_fe, "B1"},
        {"huge address", L({S("a"), I(1), PyValue::integer(BigInt(1) << 100), PyValue(), I(-1)}), ff_fe, "I0"},
        {"23 bytes still decode", L({S("a"), I(23), I(0), PyValue(), I(-1), S("big")}), image23, "I1"},
        {"23 bytes little", L({S("a"), I(23), I(0), PyValue(), I(-1)}), image23, "I" + (BigInt(1) << 176).str()},
    };
    for (const auto& c : cases) {
        // Entries are built through the same fromPy as entries read from a table, so each case
        // checks that path too.
        const IoEntry e = IoEntry::fromPy(c.entry);
        EXPECT_EQ(describe(e, decodeIo(e, c.image)), c.want) << c.what;
    }
}

// A refresh decodes every IO into one reused value: nothing of the value
// before (a sign above all) may leak into the next.
TEST(IoDecoding, AReusedValueCarriesNothingOver) {
    // Bytes 2 to 10 are 01, seven zero bytes and 02, so a wide entry at address 2 sees a value on
    // both ends.
    const std::string image("\xFF\xFE\x01\x00\x00\x00\x00\x00\x00\x00\x02", 11);
    const IoEntry negative = IoEntry::fromPy(L({S("n"), I(2), I(0), PyValue(), I(-1), S("big"), B(true)}));
    const IoEntry negativeWide = IoEntry::fromPy(L({S("nw"), I(9), I(0), PyValue(), I(-1), S("big"), B(true)}));
    const IoEntry wideLittle = IoEntry::fromPy(L({S("wl"), I(9), I(2), PyValue(), I(-1)}));
    const IoEntry wideBig = IoEntry::fromPy(L({S("wb"), I(9), I(2), PyValue(), I(-1), S("big")}));
    const IoEntry bit = IoEntry::fromPy(L({S("b"), I(1), I(2), PyValue(), I(0)}));
    // Each earlier decode writes into the value first: a negative, a wide negative or a bit. Any
    // sign, width or bit flag it left behind would show in the next result.
    for (const IoEntry* before : {&negative, &negativeWide, &bit}) {
        for (const IoEntry* next : {&wideLittle, &wideBig, &negative, &bit}) {
            IoValue reused;
            // The three-argument form fills the given value and returns true when the entry
            // decodes.
            ASSERT_TRUE(decodeIo(*before, image, reused));
            ASSERT_TRUE(decodeIo(*next, image, reused));
            // The reused value must equal a fresh decode of the same entry.
            EXPECT_EQ(reused, *decodeIo(*next, image)) << before->name << " then " << next->name;
        }
    }
    // Little-endian from address 2: 01 gives 1 and 02 sits 8 bytes higher, so the value is 2 <<
    // 64, plus 1.
    EXPECT_EQ(describe(wideLittle, decodeIo(wideLittle, image)), "I" + ((BigInt(2) << 64) + 1).str());
}

struct RangeCase {
    PyValue entry;
    BigInt lo, hi;
};

TEST(IoRange, FollowsLengthAndTheBooleanSignedFlag) {
    // Builds a five-element entry of n bytes with bit -1, adding the little byte order and the
    // given signed flag only when a flag is supplied.
    auto entry = [](std::int64_t n, std::optional<PyValue> flag) {
        PyList e{S("a"), I(n), I(0), PyValue(), I(-1)};
        if (flag) {
            e.push_back(S("little"));
            e.push_back(*flag);
        }
        return L(std::move(e));
    };
    const BigInt two = 2;
    // Ranges span 2^(8n) values: unsigned 0 to 2^(8n)-1, and signed from -2^(8n-1) to 2^(8n-1)-1.
    // Length 22 still gets a range, but 23, zero or negative lengths give 0 to 0, although 23
    // bytes still decode.
    const std::vector<RangeCase> cases = {
        {entry(1, std::nullopt), 0, 255},
        {entry(1, B(true)), -128, 127},
        {entry(1, B(false)), 0, 255},
        {entry(1, I(1)), 0, 255},  // decodes signed, but the range needs the boolean
        {entry(4, std::nullopt), 0, BigInt(4294967295u)},
        {entry(22, std::nullopt), 0, (BigInt(1) << 176) - 1},
        {entry(22, B(true)), -(BigInt(1) << 175), (BigInt(1) << 175) - 1},
        {entry(23, std::nullopt), 0, 0},
        {entry(0, std::nullopt), 0, 0},
        {entry(-1, std::nullopt), 0, 0},
        {entry(-1, B(true)), 0, 0},
    };
    for (const auto& c : cases) {
        const IoEntry e = IoEntry::fromPy(c.entry);
        EXPECT_EQ(minint(e), c.lo) << c.entry;
        EXPECT_EQ(maxint(e), c.hi) << c.entry;
    }
}

TEST(IoTables, RefuseEveryShapeThatIsNotATable) {
    DeviceTable devices;
    devices.add(1, "a");
    // Wraps entries as the table of device 1 and pickles it into a bytes value.
    auto table = [](PyValue entries) {
        return Value::bytes(pickleDumps(PyValue::dict({{I(1), std::move(entries)}})));
    };
    const PyValue good = L({S("a"), I(1), I(0), PyValue(), I(-1)});
    const std::vector<std::pair<const char*, Value>> bad = {
        {"four elements", table(L({L({S("a"), I(1), I(0), PyValue()})}))},
        {"eight elements", table(L({L({S("a"), I(1), I(0), PyValue(), I(-1), S("big"), B(true), I(0)})}))},
        {"name not a text", table(L({L({I(5), I(1), I(0), PyValue(), I(-1)})}))},
        {"length a boolean", table(L({L({S("a"), B(true), I(0), PyValue(), I(-1)})}))},
        {"address a text", table(L({L({S("a"), I(1), S("0"), PyValue(), I(-1)})}))},
        {"unknown byte order", table(L({L({S("a"), I(1), I(0), PyValue(), I(-1), S("middle")})}))},
        {"signed flag in the order's place", table(L({L({S("a"), I(1), I(0), PyValue(), I(-1), B(true)})}))},
        {"entries not a list", table(S("x"))},
        {"entry not a list", table(L({S("x")}))},
        {"device missing", Value::bytes(pickleDumps(PyValue::dict({{I(2), L({good})}})))},
        {"not a dictionary", Value::bytes(pickleDumps(L({good})))},
        {"not bytes", Value(std::string("x"))},
        {"refused by the reader", Value::bytes("cos\nsystem\n(S'true'\ntR.")},
    };
    const Value ok = table(L({good}));
    // The good table passes in both places, so each failure below comes from the bad reply alone.
    EXPECT_NO_THROW(device::readIoTables(devices, ok, ok));
    for (const auto& [what, reply] : bad) {
        // Each bad shape is tried as inputs and as outputs, and either place must raise
        // IoTableError.
        EXPECT_THROW(device::readIoTables(devices, reply, ok), IoTableError) << what;
        EXPECT_THROW(device::readIoTables(devices, ok, reply), IoTableError) << what;
    }
}

// One entry too long to decode costs that entry its value, not the tables.
TEST(IoTables, AnOverLongEntryIsUndecodableOnItsOwn) {
    DeviceTable devices;
    devices.add(1, "a");
    const PyValue good = L({S("ok"), I(1), I(0), PyValue(), I(-1)});
    const std::string image("\x2A\x01", 2);
    for (const PyValue& length :
         {I(kMaxIoBytes + 1), PyValue::integer(BigInt(1) << 80)}) {
        const PyValue longWhole = L({S("long"), length, I(0), PyValue(), I(-1), S("big"), B(true)});
        const PyValue longBit = L({S("longbit"), length, I(0), PyValue(), I(3)});
        const Value t = Value::bytes(pickleDumps(PyValue::dict({{I(1), L({longWhole, good, longBit})}})));
        std::vector<DeviceIos> ios;
        // An entry longer than kMaxIoBytes, even one whose length does not fit 64 bits, must not
        // make the whole table fail.
        ASSERT_NO_THROW(ios = device::readIoTables(devices, t, t)) << length;
        ASSERT_EQ(ios[0].outputs.size(), 3u);
        for (const IoEntry* e : {&ios[0].outputs[0], &ios[0].outputs[2]}) {
            EXPECT_FALSE(e->decodable()) << e->name;
            EXPECT_EQ(decodeIo(*e, image), std::nullopt) << e->name;
            // The three-argument form must return false and leave the value exactly as given.
            IoValue untouched{true, 7};
            EXPECT_FALSE(decodeIo(*e, image, untouched));
            EXPECT_EQ(untouched, (IoValue{true, 7}));
            EXPECT_EQ(minint(*e), 0);
            EXPECT_EQ(maxint(*e), 0);
        }
        EXPECT_TRUE(ios[0].outputs[1].decodable());
        // The good entry reads the first byte 0x2A, which is 42.
        EXPECT_EQ(describe(ios[0].outputs[1], decodeIo(ios[0].outputs[1], image)), "I42");
    }
    // The longest entry that decodes, from the full image or past its end.
    const IoEntry longest =
        IoEntry::fromPy(L({S("max"), I(kMaxIoBytes), I(0), PyValue(), I(-1), S("big")}));
    EXPECT_TRUE(longest.decodable());
    // Only two bytes exist, so a big-endian read of the longest entry gives 0x2A01. Missing bytes
    // add nothing.
    EXPECT_EQ(describe(longest, decodeIo(longest, image)), "I" + BigInt(0x2A01).str());
    // A full image of 0xFF bytes gives the largest value of that width, 2^(8 * kMaxIoBytes) - 1.
    EXPECT_EQ(describe(longest, decodeIo(longest, std::string(kMaxIoBytes, '\xFF'))),
              "I" + ((BigInt(1) << (8 * kMaxIoBytes)) - 1).str());
}

TEST(IoTables, DeviceListKeepsItsOrderAndRefusesOtherShapes) {
    const DeviceTable t = device::readDeviceList(Value(ValueList{
        Value(ValueList{5, "DI 8"}), Value(ValueList{1, "DIO"}), Value(ValueList{5, "DI 8b"})}));
    // Position 5 appears twice: the later name replaces the earlier one, but the device keeps its
    // first place, so two devices remain.
    ASSERT_EQ(t.devices().size(), 2u);
    EXPECT_EQ(t.devices()[0].position, 5);
    EXPECT_EQ(t.devices()[0].name, "DI 8b");
    EXPECT_EQ(t.devices()[1].position, 1);
    // An unknown position gives a null name.
    EXPECT_EQ(t.name(2), nullptr);

    // Refused shapes include a reply that is not a list, a pair with one element, a text position,
    // a name that is not text and a triple.
    for (const Value& bad : {Value("x"), Value(ValueList{Value(ValueList{1})}),
                             Value(ValueList{Value(ValueList{"1", "a"})}),
                             Value(ValueList{Value(ValueList{1, 2})}),
                             Value(ValueList{Value(ValueList{1, "a", "b"})})})
        EXPECT_THROW(device::readDeviceList(bad), IoTableError) << bad.describe();
}

// Each device and each IO becomes widgets: a device may not make us build
// millions of them.
TEST(IoTables, RefuseMoreDevicesOrEntriesThanTheBound) {
    ValueList many;
    // Exactly kMaxDevices devices is accepted; the bound includes its own value.
    for (std::size_t i = 0; i < kMaxDevices; ++i)
        many.emplace_back(ValueList{static_cast<long long>(i), "d"});
    EXPECT_EQ(device::readDeviceList(Value(many)).devices().size(), kMaxDevices);
    // The count covers list items before duplicates are merged, so a repeated position still goes
    // past the bound.
    many.emplace_back(ValueList{0, "again"});  // even a repeated position counts
    EXPECT_THROW(device::readDeviceList(Value(many)), IoTableError);

    DeviceTable devices;
    devices.add(1, "a");
    devices.add(2, "b");
    const PyValue entry = L({S("a"), I(1), I(0), PyValue(), I(-1)});
    // Entries are counted over all devices of one table.
    auto table = [&](std::size_t first, std::size_t second) {
        // The pickled table holds first entries for device 1 and second entries for device 2.
        return Value::bytes(pickleDumps(PyValue::dict({{I(1), L(PyList(first, entry))},
                                                       {I(2), L(PyList(second, entry))}})));
    };
    // The two halves add up to kMaxIosPerTable, so full is at the bound and over is one entry past
    // it.
    const std::size_t half = kMaxIosPerTable / 2;
    const Value full = table(half, kMaxIosPerTable - half);
    const Value over = table(half, kMaxIosPerTable - half + 1);
    EXPECT_NO_THROW(device::readIoTables(devices, full, full));
    // Going over in either the input or the output table is refused.
    EXPECT_THROW(device::readIoTables(devices, over, full), IoTableError);
    EXPECT_THROW(device::readIoTables(devices, full, over), IoTableError);
}

TEST(IoWrite, OnlyValuesXmlRpcCanCarryGoOut) {
    const IoEntry four = IoEntry::fromPy(L({S("a"), I(4), I(0), PyValue(), I(-1)}));
    const IoEntry bit = IoEntry::fromPy(L({S("a"), I(1), I(0), PyValue(), I(3)}));
    // XML-RPC integers are 32-bit signed, so both ends of that range go out as integers.
    EXPECT_EQ(device::wireValue(four, {false, BigInt(2147483647)}), Value(2147483647));
    EXPECT_EQ(device::wireValue(four, {false, BigInt(-2147483648LL)}), Value(-2147483648LL));
    // One past the 32-bit maximum cannot be carried and raises TransportError; it is not
    // truncated.
    EXPECT_THROW(device::wireValue(four, {false, BigInt(2147483648LL)}), TransportError);
    EXPECT_THROW(device::wireValue(four, {false, BigInt(1) << 100}), TransportError);
    // A bit entry goes out as a boolean value.
    EXPECT_EQ(device::wireValue(bit, {true, 0}), Value(true));
}

}  // namespace
}  // namespace gantrel
