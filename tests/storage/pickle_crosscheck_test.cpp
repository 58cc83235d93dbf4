// The codec against the runtime the device service runs on: what CPython
// writes in protocols 0 to 4 reads back equal, what we write loads in CPython
// equal (and in the same order, with the same kinds), and a pickle that would
// run a command is refused before anything runs.

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "pythonrunner.h"
#include "storage/pickle.h"
#include "support/pyvalues.h"

namespace gantrel {
namespace {

using testing::fromHex;
using testing::runPython;
using testing::splitLines;
using testing::runtimeVerdicts;

using namespace pyvalues;
// Builds an integer from decimal text for values outside the 64-bit range.
PyValue Big(const char* decimal) { return PyValue::integer(BigInt(decimal)); }

struct Case {
    const char* python;  // literal the runtime evaluates
    PyValue expected;
    // Protocols below this are expected to be refused, as checked by
    // BytesBelowProtocol3AreRefusedAsAGlobalCall.
    int minProtocol;  // byte strings go through a global call below protocol 3
};

// Built afresh on each call, always in the same order, so index i names the same case here as in
// SetUpTestSuite and pickled().
std::vector<Case> cases() {
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes += static_cast<char>(i);
    PyList range2001;
    PyDict dict2001;
    for (int i = 0; i < 2001; ++i) {
        range2001.push_back(I(i));
        dict2001.emplace_back(I(i), S(std::to_string(i)));
    }
    // One list referenced three times mirrors the lambda case, where the runtime writes x once and
    // refers back to it; the expected value compares by contents.
    PyValue shared = L({I(1), I(2)});
    return {
        {"None", PyValue(), 0},
        {"True", PyValue::boolean(true), 0},
        {"False", PyValue::boolean(false), 0},
        {"[0, 1, -1, 255, 256, 65535, 65536, -129, 2**31-1, 2**31, -2**31, -2**31-1]",
         L({I(0), I(1), I(-1), I(255), I(256), I(65535), I(65536), I(-129), I(2147483647),
            I(2147483648LL), I(-2147483648LL), I(-2147483649LL)}),
         0},
        {"[2**63-1, -2**63, 2**63, -2**63-1]",
         L({I(INT64_MAX), I(INT64_MIN), Big("9223372036854775808"), Big("-9223372036854775809")}), 0},
        {"2**64", Big("18446744073709551616"), 0},
        {"-2**100", Big("-1267650600228229401496703205376"), 0},
        {"2**1000", PyValue::integer(BigInt(1) << 1000), 0},
        {"[0.0, -0.0, 1.5, 1e300, -2.5e-300, 5e-324, float('inf'), float('-inf')]",
         L({F(0.0), F(-0.0), F(1.5), F(1e300), F(-2.5e-300), F(5e-324),
            F(std::numeric_limits<double>::infinity()), F(-std::numeric_limits<double>::infinity())}),
         0},
        {"''", S(""), 0},
        {"'abc'", S("abc"), 0},
        {R"('ä€😀 é\\ back\nnl\r\x00\x1a\\u1234')",
         S("\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80 \xc3\xa9\\ back\nnl\r" + std::string(1, '\0') + "\x1a\\u1234"), 0},
        {R"('\ud800x')", S("\xed\xa0\x80x"), 0},  // a lone surrogate, as the runtime allows
        {"'x' * 300", S(std::string(300, 'x')), 0},
        {"b''", PyValue::bytes(""), 3},
        {"bytes(range(256))", PyValue::bytes(allBytes), 3},
        {R"(b'\x00\xff abc')", PyValue::bytes(std::string("\0\xff abc", 6)), 3},
        {"[[], (), {}, (1,), (1, 2), (1, 2, 3), (1, 2, 3, 4)]",
         L({L({}), T({}), D({}), T({I(1)}), T({I(1), I(2)}), T({I(1), I(2), I(3)}),
            T({I(1), I(2), I(3), I(4)})}),
         0},
        {"[1, [2, [3, []]]]", L({I(1), L({I(2), L({I(3), L({})})})}), 0},
        {"{'b': 1, 'a': 2, 'c': [True, None]}",
         D({{S("b"), I(1)}, {S("a"), I(2)}, {S("c"), L({PyValue::boolean(true), PyValue()})}}), 0},
        {"{2: 0, 1: 0, -5: 0, (1, (2, 'x')): None, 'k': 1.5}",
         D({{I(2), I(0)}, {I(1), I(0)}, {I(-5), I(0)}, {T({I(1), T({I(2), S("x")})}), PyValue()},
            {S("k"), F(1.5)}}),
         0},
        {"list(range(2001))", L(range2001), 0},
        {"{i: str(i) for i in range(2001)}", D(dict2001), 0},
        {"(lambda x: [x, x, {'k': x}])([1, 2])", L({shared, shared, D({{S("k"), shared}})}), 0},
        {"{0: [['DI_0', 1, 0, 0, 0, 'little', False], ['AO_1', 2, 1, 0, -1, 'big', True]], 1: []}",
         D({{I(0), L({L({S("DI_0"), I(1), I(0), I(0), I(0), S("little"), PyValue::boolean(false)}),
                      L({S("AO_1"), I(2), I(1), I(0), I(-1), S("big"), PyValue::boolean(true)})})},
            {I(1), L({})}}),
         0},
        {"{'conn': ('10.0.0.1', '55123'), 'x': {'paths': ['/a', '/b'], 'flag': True}}",
         D({{S("conn"), T({S("10.0.0.1"), S("55123")})},
            {S("x"), D({{S("paths"), L({S("/a"), S("/b")})}, {S("flag"), PyValue::boolean(true)}})}}),
         0},
    };
}

// Covers protocols 0 to 4; the table stores each case's pickles in this many consecutive slots.
constexpr int kProtocols = 5;

// Every case pickled by CPython in every protocol: [case][protocol].
class PickleCrossCheck : public ::testing::Test {
protected:
    // Runs CPython once for the whole suite. Each input line is a protocol, a tab and an
    // expression, and each output line is the hex of one pickle in the same order. So
    // pickles_[case * 5 + protocol] holds the pickle.
    static void SetUpTestSuite() {
        std::string input;
        for (const Case& c : cases())
            for (int p = 0; p < kProtocols; ++p)
                input += std::to_string(p) + "\t" + c.python + "\n";
        // Splitting on the first tab only leaves any tab inside an expression intact.
        const std::string out = runPython(
            "import sys, pickle\n"
            "for line in sys.stdin:\n"
            "    proto, expr = line.rstrip('\\n').split('\\t', 1)\n"
            "    print(pickle.dumps(eval(expr), protocol=int(proto)).hex())\n",
            input);
        pickles_ = splitLines(out);
    }
    // Case 3 in protocol 2 is slot 17. An index past the output gives an empty string rather than
    // reading out of range.
    static std::string pickled(std::size_t caseIndex, int protocol) {
        const std::size_t i = caseIndex * kProtocols + static_cast<std::size_t>(protocol);
        return i < pickles_.size() ? fromHex(pickles_[i]) : std::string();
    }
    // Static, so it is filled once and shared by every test in the suite.
    static inline std::vector<std::string> pickles_;
};

TEST_F(PickleCrossCheck, ReadsWhatCPythonWritesInEveryProtocol) {
    const auto table = cases();
    // A short or long output would shift every index, so the loop is skipped.
    ASSERT_EQ(pickles_.size(), table.size() * kProtocols);
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (int p = table[i].minProtocol; p < kProtocols; ++p) {
            SCOPED_TRACE(std::string(table[i].python) + " protocol " + std::to_string(p));
            // Catching here lets one refused case be reported without stopping the remaining cases
            // and protocols.
            try {
                EXPECT_EQ(pickleLoads(pickled(i, p)), table[i].expected);
            } catch (const PickleError& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
}

TEST_F(PickleCrossCheck, BytesBelowProtocol3AreRefusedAsAGlobalCall) {
    // CPython spells byte strings in protocols 0-2 as a call of a global
    // function; the restriction refuses them rather than guessing.
    const auto table = cases();
    // Only the byte-string cases have a minProtocol above 0, so this checks protocols 0 to 2 for
    // them.
    for (std::size_t i = 0; i < table.size(); ++i)
        for (int p = 0; p < table[i].minProtocol; ++p)
            EXPECT_THROW(pickleLoads(pickled(i, p)), PickleError) << table[i].python << " protocol " << p;
}

TEST_F(PickleCrossCheck, EveryTruncationOfCPythonOutputIsRefused) {
    const auto table = cases();
    // The shorter cases cover every opcode the runtime writes; the 2001-item
    // containers would only repeat them.
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (int p = table[i].minProtocol; p < kProtocols; ++p) {
            const std::string full = pickled(i, p);
            if (full.size() > 4000)
                continue;
            // Prefixes run from length 0 (empty input) up to one byte short of the full pickle, so
            // the final stop opcode is always missing.
            for (std::size_t n = 0; n < full.size(); ++n)
                EXPECT_THROW(pickleLoads(std::string_view(full).substr(0, n)), PickleError)
                    << table[i].python << " protocol " << p << " cut at " << n;
        }
    }
}

TEST(PickleWrite, CPythonLoadsOurOutputEqualWithKindsAndOrder) {
    const auto table = cases();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Case& c : table) {
        const std::string ours = pickleDumps(c.expected);
        // Every pickle the writer emits starts with the protocol 3 header, whatever the value.
        ASSERT_EQ(ours.substr(0, 2), std::string("\x80\x03", 2));
        // Checks the local round trip before asking the runtime.
        EXPECT_EQ(pickleLoads(ours), c.expected) << c.python;
        pairs.emplace_back(ours, c.python);
    }
    // The runtime answers one line per pair, in order, and says ok only when it loads our bytes
    // equal to the evaluated expression.
    const auto lines = runtimeVerdicts(pairs);
    ASSERT_EQ(lines.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(lines[i], "ok") << table[i].python;
}

TEST(PickleSecurity, CommandThroughReduceIsRefusedAndNeverRuns) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath("ran");
    // Evil's __reduce__ makes any unpickler call os.system to touch the marker file passed as the
    // first argument. Protocols 0 to 5 give six pickles.
    const std::string out = runPython(
        "import os, pickle, sys\n"
        "class Evil:\n"
        "    def __reduce__(self):\n"
        "        return (os.system, ('touch ' + sys.argv[1],))\n"
        "for p in range(6):\n"
        "    print(pickle.dumps({'ok': [1, 2], 'evil': Evil()}, protocol=p).hex())\n",
        "", {marker});
    const auto lines = splitLines(out);
    ASSERT_EQ(lines.size(), 6u);
    for (const std::string& hex : lines) {
        try {
            pickleLoads(fromHex(hex));
            ADD_FAILURE() << "accepted " << hex;
        } catch (const PickleError& e) {
            // Protocols 4 and up name the callable with STACK_GLOBAL rather than GLOBAL, and the
            // substring matches both.
            EXPECT_NE(std::string(e.what()).find("GLOBAL"), std::string::npos) << e.what();
        }
    }
    // The marker is still absent, which shows no command ran during the refused loads.
    EXPECT_FALSE(QFileInfo::exists(marker));

    // Control: the same bytes do run the command in CPython, so the refusal
    // above is what kept it from running.
    runPython("import pickle, sys\npickle.loads(bytes.fromhex(sys.stdin.read().strip()))\n", lines[0]);
    EXPECT_TRUE(QFileInfo::exists(marker));
}

}  // namespace
}  // namespace gantrel
