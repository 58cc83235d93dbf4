// What the restricted reader refuses, and the odd but valid forms it reads as
// the runtime does. Hex escapes are closed with "" "" splits so that a
// following letter is not read as another hex digit.

#include <gtest/gtest.h>

#include "pythonrunner.h"
#include "storage/pickle.h"

namespace gantrel {
namespace {

using namespace std::string_literals;
using testing::runtimeVerdicts;

// Builds n back-to-back copies of s, reserving the full size first so the string is not regrown;
// repeat("\x85", 3) gives three TUPLE1 bytes, and n = 0 gives an empty string.
std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// One input that must be refused: name labels the failure, data holds the raw pickle bytes, and
// reason is a piece of text that the PickleError message must contain.
struct Refusal {
    const char* name;
    std::string data;
    const char* reason;  // part of the message
};

// Each entry uses the s suffix or a std::string concatenation, so the embedded zero bytes in the
// data are kept rather than ending the string at the first \x00.
std::vector<Refusal> refusals() {
    return {
        // Opcodes that would look up globals or call, build or instantiate.
        {"GLOBAL", "cos\nsystem\n(S'echo'\ntR."s, "GLOBAL"},
        {"STACK_GLOBAL", "\x80\x04\x8c\x02os\x8c\x06system\x93."s, "STACK_GLOBAL"},
        {"INST", "(ios\nsystem\n."s, "INST"},
        {"EXT1", "\x82\x01."s, "EXT1"},
        {"EXT2", "\x83\x01\x00."s, "EXT2"},
        {"EXT4", "\x84\x01\x00\x00\x00."s, "EXT4"},
        {"REDUCE", "](tR."s, "REDUCE"},
        {"BUILD", "]}b."s, "BUILD"},
        {"OBJ", "(]o."s, "OBJ"},
        {"NEWOBJ", "])\x81."s, "NEWOBJ"},
        {"NEWOBJ_EX", "])}\x92."s, "NEWOBJ_EX"},
        {"PERSID", "Pid\n."s, "PERSID"},
        {"BINPERSID", "NQ."s, "BINPERSID"},
        // Data outside the plain set.
        {"EMPTY_SET", "\x8f."s, "EMPTY_SET"},
        {"ADDITEMS", "](K\x01\x90."s, "ADDITEMS"},
        {"FROZENSET", "(K\x01\x91."s, "FROZENSET"},
        {"BYTEARRAY8", "\x96\x00\x00\x00\x00\x00\x00\x00\x00."s, "BYTEARRAY8"},
        {"NEXT_BUFFER", "\x97."s, "NEXT_BUFFER"},
        {"READONLY_BUFFER", "\x97\x98."s, "NEXT_BUFFER"},
        // The whole input goes, also when the refused part comes after
        // a complete value or would be dropped again.
        {"refused after valid data", "\x80\x03]q\x00(K\x01K\x02" "e](tR."s, "REDUCE"},
        {"refused then popped", "K\x01\x8f" "0."s, "EMPTY_SET"},
        // Structure.
        {"empty input", ""s, "empty"},
        {"no STOP", "K\x01"s, "truncated"},
        {"unknown opcode", "\xff."s, "unknown opcode 0xff"},
        {"protocol 5 opcode range end", "\x99."s, "unknown opcode 0x99"},
        {"unsupported protocol", "\x80\x06N."s, "protocol 6"},
        {"STOP on empty stack", "."s, "underflow"},
        {"STOP at a mark", "K\x01(."s, "underflow"},
        {"APPEND without item", "]a."s, "underflow"},
        {"APPEND across a mark", "](K\x01" "a."s, "underflow"},
        {"TUPLE2 with one item", "K\x01\x86."s, "underflow"},
        {"SETITEM with two items", "}K\x01s."s, "underflow"},
        {"POP on empty stack", "0."s, "underflow"},
        {"DUP on empty stack", "2."s, "underflow"},
        {"MEMOIZE on empty stack", "\x94."s, "underflow"},
        {"APPENDS without MARK", "]K\x01" "e."s, "MARK"},
        {"TUPLE without MARK", "t."s, "MARK"},
        {"POP_MARK without MARK", "1."s, "MARK"},
        // Memo.
        {"BINGET never stored", "h\x00."s, "memo entry 0"},
        {"GET before its PUT", "g0\nK\x01p0\n."s, "memo entry 0"},
        {"LONG_BINGET wrong index", "K\x01q\x00j\x01\x00\x00\x00."s, "memo entry 1"},
        {"GET not a number", "K\x01p0\ngx\n."s, "memo index"},
        // Lengths beyond the data: nothing is allocated for them.
        {"BINUNICODE 2 GB in 20 bytes", "X\xff\xff\xff\x7f" + std::string(14, 'a') + ".", "truncated"},
        {"BINBYTES 4 GB", "B\xff\xff\xff\xff" "abc."s, "truncated"},
        {"BINBYTES8 huge", "\x8e\xff\xff\xff\xff\xff\xff\xff\xff" "abc."s, "truncated"},
        {"BINUNICODE8 huge", "\x8d\x00\x00\x00\x80\x00\x00\x00\x00" "abc."s, "truncated"},
        {"LONG4 2 GB", "\x8b\xff\xff\xff\x7f" "abc."s, "truncated"},
        {"BINSTRING 2 GB", "T\xff\xff\xff\x7f" "abc."s, "truncated"},
        {"BINSTRING negative", "T\xff\xff\xff\xff" "abc."s, "negative"},
        {"FRAME beyond the data", "\x80\x04\x95\xff\xff\xff\x7f\x00\x00\x00\x00K\x01."s, "truncated"},
        {"SHORT_BINUNICODE beyond the data", "\x8c\x10" "abc."s, "truncated"},
        {"line without newline", "Iabc"s, "truncated"},
        // Shapes.
        {"APPEND to a dictionary", "}K\x01" "a."s, "not a list"},
        {"APPEND to a tuple", ")K\x01" "a."s, "not a list"},
        {"SETITEM to a list", "]K\x01K\x02s."s, "not a dictionary"},
        {"odd DICT", "(K\x01" "d."s, "odd number"},
        {"odd SETITEMS", "}(K\x01u."s, "odd number"},
        {"list as key", "}]K\x01s."s, "unhashable"},
        {"dictionary as key", "}}K\x01s."s, "unhashable"},
        {"tuple holding a list as key", "}]\x85K\x01s."s, "unhashable"},
        {"list holding itself (memo)", "]\x94h\x00" "a."s, "recursive"},
        {"list holding itself (DUP)", "]2a."s, "recursive"},
        {"dictionary holding itself", "}\x94K\x01h\x00s."s, "recursive"},
        {"nesting beyond the limit (TUPLE1)", "]" + repeat("\x85", kPickleMaxDepth) + ".", "deeper"},
        {"100000 nested lists", repeat("(", 100000) + repeat("l", 100000) + ".", "deeper"},
        {"shared parts unfolding exponentially", "]" + repeat("2\x86", 100) + ".", "unfold"},
        // Text.
        {"invalid UTF-8", "X\x02\x00\x00\x00\xc3(."s, "UTF-8"},
        {"overlong UTF-8", "\x8c\x02\xc0\x80."s, "UTF-8"},
        {"UTF-8 beyond U+10FFFF", "\x8c\x04\xf4\x90\x80\x80."s, "UTF-8"},
        {"non-ASCII SHORT_BINSTRING", "U\x01\xe9."s, "ASCII"},
        {"non-ASCII STRING escape", "S'\\xe9'\n."s, "ASCII"},
        {"STRING not quoted", "S'abc\n."s, "quoted"},
        {"STRING trailing backslash", "S'a\\'\n."s, "backslash"},
        {"UNICODE truncated escape", "V\\u12\n."s, "escape"},
        {"UNICODE escape beyond range", "V\\U00110000\n."s, "U+10FFFF"},
        // Protocol-0 numbers.
        {"INT octal-looking", "I010\n."s, "leading zeros"},
        {"INT not a number", "Iabc\n."s, "decimal"},
        {"INT empty", "I\n."s, "decimal"},
        {"INT with space", "I 1\n."s, "decimal"},
        {"LONG too many digits", "L" + std::string(4301, '1') + "L\n.", "digits"},
        {"FLOAT too large", "F1e400\n."s, "too large"},
        {"FLOAT not a number", "F1.5x\n."s, "not a number"},
    };
}

// Each table entry must throw PickleError. A value that is read instead is reported with its
// printed form, and a message without the expected piece is reported with the full message.
// ADD_FAILURE and EXPECT_NE do not stop the loop, so one run lists every entry that fails.
TEST(PickleRefusal, EachFormIsRefusedWithAClearMessage) {
    for (const Refusal& r : refusals()) {
        try {
            // Any exception other than PickleError is not caught here, so it ends the whole test
            // rather than a single entry.
            const PyValue v = pickleLoads(r.data);
            ADD_FAILURE() << r.name << ": accepted as " << v;
        } catch (const PickleError& e) {
            // A substring check, so the reason can be a short word such as "underflow" while the
            // full message carries more detail.
            EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos)
                << r.name << ": " << e.what();
        }
    }
}

// Valid forms that are easy to get wrong; each is also checked against
// CPython so the expectations are the runtime's, not ours.
struct Quirk {
    // Label used in failure messages.
    const char* name;
    // Raw pickle bytes that the reader must accept.
    std::string data;
    // A Python expression whose value CPython must also produce from data, checked by both == and
    // repr().
    const char* python;
    // The value this reader must produce from data.
    PyValue expected;
};

std::vector<Quirk> quirks() {
    // Wraps an int64 as a PyValue integer.
    auto I = [](std::int64_t i) { return PyValue::integer(i); };
    return {
        {"bytes after STOP are ignored", "K\x01.garbage\xff"s, "1", I(1)},
        {"leftover stack items are ignored", "K\x01K\x02."s, "2", I(2)},
        {"POP drops a mark", "K\x01(0."s, "1", I(1)},
        {"I01 and I00 are booleans", "(I01\nI00\nI1\nI0\nI-0\nt."s, "(True, False, 1, 0, False)",
         PyValue::tuple({PyValue::boolean(true), PyValue::boolean(false), I(1), I(0), PyValue::boolean(false)})},
        {"LONG with and without L", "(L12345678901234567890L\nL-5\nL000\nt."s,
         "(12345678901234567890, -5, 0)",
         PyValue::tuple({PyValue::integer(BigInt("12345678901234567890")), I(-5), I(0)})},
        {"STRING escapes", "S'a\\x41\\101\\n\\'\\q'\n."s, R"('aAA\n\'\\q')", PyValue::str("aAA\n'\\q")},
        {"STRING in double quotes", "S\"it's\"\n."s, R"("it's")", PyValue::str("it's")},
        {"SHORT_BINSTRING and BINSTRING", "(U\x03" "abcT\x02\x00\x00\x00" "det."s, "('abc', 'de')",
         PyValue::tuple({PyValue::str("abc"), PyValue::str("de")})},
        {"UNICODE raw escapes", "V\\u0041\\\\u0042\xe9\\x\\\n."s, R"('A\\\\u0042\xe9\\x\\')",
         PyValue::str("A\\\\u0042\xc3\xa9\\x\\")},
        {"LONG1 and LONG4 two's complement", "(\x8a\x01\x80\x8a\x02\x80\x00\x8a\x00\x8b\x09\x00\x00\x00"
                                             "\x00\x00\x00\x00\x00\x00\x00\x00\xfft."s,
         "(-128, 128, 0, -2**64)",
         PyValue::tuple({I(-128), I(128), I(0), PyValue::integer(-(BigInt(1) << 64))})},
        {"FLOAT text forms", "(F1.5\nF-inf\nF1e-400\nF+2\nt."s, "(1.5, float('-inf'), 0.0, 2.0)",
         PyValue::tuple({PyValue::floating(1.5), PyValue::floating(-std::numeric_limits<double>::infinity()),
                         PyValue::floating(0.0), PyValue::floating(2.0)})},
        {"PUT and MEMOIZE mixed", "K\x07q\x03K\x08\x94h\x01h\x03\x86."s, "(8, 7)",
         PyValue::tuple({I(8), I(7)})},
        {"FRAME is skipped", "\x80\x04\x95\x03\x00\x00\x00\x00\x00\x00\x00K\x01."s, "1", I(1)},
        {"a later equal key replaces the value, the first key stays", "}(K\x01K\x0a\x88K\x0b" "G?\xf0\x00\x00\x00\x00\x00\x00K\x0cu."s,
         "{1: 12}", PyValue::dict({{I(1), I(12)}})},
        {"an empty APPENDS needs no list", "K\x01(e."s, "1", I(1)},
        {"a shared tuple may be read twice", "K\x01\x85\x94h\x00\x86."s, "((1,), (1,))",
         PyValue::tuple({PyValue::tuple({I(1)}), PyValue::tuple({I(1)})})},
        {"lone surrogate passes", "\x8c\x03\xed\xa0\x80."s, R"('\ud800')", PyValue::str("\xed\xa0\x80")},
    };
}

// Each entry is checked twice: once against this reader's expected value, and once in a single
// batched Python run that loads the same bytes and compares the result with the Python expression.
TEST(PickleQuirks, OddValidFormsReadAsTheRuntimeReadsThem) {
    const auto table = quirks();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Quirk& q : table) {
        try {
            // A mismatch here does not skip the runtime check for the same entry.
            EXPECT_EQ(pickleLoads(q.data), q.expected) << q.name;
        } catch (const PickleError& e) {
            ADD_FAILURE() << q.name << ": " << e.what();
        }
        // The pair is added even when reading failed, so the line at index i from Python still
        // belongs to table[i].
        pairs.emplace_back(q.data, q.python);
    }
    // Starts one Python process for the whole table and gets one verdict line per pair, in input
    // order.
    const auto lines = runtimeVerdicts(pairs);
    // If Python fails, runPython returns an empty string, so lines is empty. The assertion then
    // stops the test before lines[i] could be indexed out of range.
    ASSERT_EQ(lines.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(lines[i], "ok") << table[i].name;
}

// The boundary below the refusal table's "nesting beyond the limit" case: one TUPLE1 fewer than
// that case must still read. Writing the result and reading it back must give an equal value, so
// the writer accepts whatever the reader accepts at this depth.
TEST(PickleLimits, NestingUpToTheLimitReadsAndWrites) {
    // An empty list wrapped in kPickleMaxDepth - 1 one-item tuples, then STOP.
    const std::string data = "]" + repeat("\x85", kPickleMaxDepth - 1) + ".";
    const PyValue v = pickleLoads(data);
    EXPECT_EQ(pickleLoads(pickleDumps(v)), v);
}

}  // namespace
}  // namespace gantrel
