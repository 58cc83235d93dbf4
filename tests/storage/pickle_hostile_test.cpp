// Stored objects built to exhaust memory or time: each is refused or read
// within a bounded amount of memory, what is read writes back at about its
// size in memory, and dictionaries whose keys used to share one hash read in
// time linear in their size.

// Before any Qt header, which defines `slots` as a word of its own.
#include "storage/pyvalue_p.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <new>

#include "memorycap.h"
#include "pythonrunner.h"
#include "storage/pickle.h"

namespace gantrel {
namespace {

using test::MemoryCap;
using testing::runPython;

constexpr std::size_t kCap = std::size_t{256} << 20;

// Runs `body` (Python, with `out(name, data)` to write one file) and returns
// the files it wrote, with their names.
std::vector<std::pair<std::string, std::string>> generate(const std::string& body) {
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const auto names = testing::splitLines(runPython(
        "import pickle, struct, sys, os\n"
        "count = 0\n"
        "def out(name, data):\n"
        "    global count\n"
        "    count += 1\n"
        "    with open(os.path.join(sys.argv[1], str(count)), 'wb') as f:\n"
        "        f.write(data)\n"
        "    print(name)\n" +
            body,
        "", {dir.path()}));
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < names.size(); ++i) {
        QFile f(QDir(dir.path()).filePath(QString::number(i + 1)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << names[i];
        files.emplace_back(names[i], f.readAll().toStdString());
    }
    return files;
}

struct Outcome {
    bool refused = false;
    bool outOfMemory = false;
    std::string message;
    std::size_t written = 0;  // bytes the writer made of what was read
    std::size_t peak = 0;
};

Outcome readAndWrite(const std::string& data) {
    Outcome o;
    MemoryCap cap(kCap);
    try {
        const PyValue v = pickleLoads(data);
        o.written = pickleDumps(v).size();
    } catch (const PickleError& e) {
        o.refused = true;
        o.message = e.what();
    } catch (const std::bad_alloc&) {
        o.outOfMemory = true;
    }
    o.peak = cap.peak();
    return o;
}

TEST(PickleHostile, SharedPartsAreRefusedOrReadWithinBoundedMemory) {
    // Files of about 1 MB (the last of a few hundred bytes) that unfold into
    // hundreds of gigabytes or more when every reference to a shared part
    // is a copy.
    const char* const body =
        "n = 500000\n"
        "s = 'a' * n\n"
        "text = b'X' + struct.pack('<I', n) + s.encode()\n"
        "big = b'\\x8b' + struct.pack('<i', n) + b'\\x01' * (n - 1) + b'\\x00'\n"
        "out('text through DUP in a list', b'\\x80\\x03(' + text + b'2' * n + b'l.')\n"
        "out('text through DUP on the stack only', b'\\x80\\x03' + text + b'2' * n + b'.')\n"
        "out('text through the memo (the runtime\\'s own)', pickle.dumps([s] * n, protocol=3))\n"
        "out('bytes through the memo (the runtime\\'s own)', pickle.dumps([bytes(n)] * n, protocol=3))\n"
        "out('text stored under many memo entries', b'\\x80\\x03(' + text +\n"
        "    b''.join(b'r' + struct.pack('<I', i) for i in range(n // 8)) +\n"
        "    b''.join(b'j' + struct.pack('<I', i) for i in range(n // 8)) + b'l.')\n"
        "out('big integer through DUP', b'\\x80\\x03(' + big + b'2' * n + b'l.')\n"
        "out('big integer through the memo', b'\\x80\\x03(' + big + b'q\\x01' + b'h\\x01' * (n // 2) + b'l.')\n"
        "x = [s]\n"
        "out('list of a long text, shared', pickle.dumps({'plant7': [x] * (n // 2)}, protocol=3))\n"
        "a = ['b' * 100]\n"
        "for _ in range(60): a = [a, a]\n"
        "out('lists doubling sixty times', pickle.dumps(a, protocol=4))\n";
    const auto files = generate(body);
    ASSERT_EQ(files.size(), 9u);
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name);
        const Outcome o = readAndWrite(data);
        EXPECT_FALSE(o.outOfMemory) << "peak " << o.peak;
        EXPECT_TRUE(o.refused) << "read, wrote " << o.written << " bytes";
        EXPECT_LT(o.peak, kCap);
    }
}

TEST(PickleHostile, ModestSharingReadsAndWritesBackAtItsSizeInMemory) {
    // Shared containers are written once; a text the runtime shared is
    // held once per reference and written so.
    struct Case {
        const char* name;
        std::size_t growth;  // most the written file may grow over the read one
    };
    const Case cases[] = {{"one row shared by every entry", 2},
                          {"one text in every entry", 40},
                          {"lists doubling sixteen times", 2}};
    const auto files = generate(
        "row = ('sensor', 'little', 'x' * 200)\n"
        "out('one row shared by every entry', pickle.dumps({'plant%d' % i: row for i in range(20000)}, protocol=3))\n"
        "t = 'y' * 300\n"
        "out('one text in every entry', pickle.dumps({'plant%d' % i: (t, '1') for i in range(20000)}, protocol=2))\n"
        "a = [t]\n"
        "for _ in range(16): a = [a, a]\n"
        "out('lists doubling sixteen times', pickle.dumps(a, protocol=3))\n");
    ASSERT_EQ(files.size(), std::size(cases));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [name, data] = files[i];
        SCOPED_TRACE(name);
        ASSERT_EQ(name, cases[i].name);
        const Outcome o = readAndWrite(data);
        ASSERT_FALSE(o.refused) << o.message;
        ASSERT_FALSE(o.outOfMemory);
        EXPECT_LT(o.written, data.size() * cases[i].growth + 4096) << "read " << data.size();
        EXPECT_LT(o.peak, std::size_t{64} << 20);
    }
    // What the writer makes of a shared value reads back equal, in the
    // runtime too.
    const PyValue v = pickleLoads(files[2].second);
    const std::string ours = pickleDumps(v);
    EXPECT_LT(ours.size(), 2000u);
    EXPECT_EQ(pickleLoads(ours), v);
    const auto verdict = testing::splitLines(runPython(
        "import pickle, sys\n"
        "v = pickle.loads(bytes.fromhex(sys.stdin.read()))\n"
        "t = 'y' * 300\n"
        "a = [t]\n"
        "for _ in range(16): a = [a, a]\n"
        "print('ok' if v == a else 'differs')\n",
        testing::toHex(ours)));
    EXPECT_EQ(verdict, std::vector<std::string>{"ok"});
}

TEST(PickleHostile, KeysThatUsedToShareOneHashReadInLinearTime) {
    // The runtime's own dumps. Each key equals no other; with one hash for
    // all, every insertion walks past all keys before it.
    struct Case {
        const char* python;  // the inner dictionary
        std::size_t keys;
    };
    const Case cases[] = {
        {"{float('nan'): None for _ in range(100000)}", 100000},
        {"{(float('nan'), 1): None for _ in range(20000)}", 20000},
        {"{2 ** 70 + i: None for i in range(30000)}", 30000},
        {"{2 ** 1100 + i: None for i in range(8000)}", 8000},
        {"{-(2 ** 1100) - i: None for i in range(8000)}", 8000},
    };
    std::string body;
    for (const Case& c : cases)
        body += std::string("out(") + "\"" + c.python + "\"" + ", pickle.dumps({'plant7': " + c.python +
                "}, protocol=3))\n";
    const auto files = generate(body);
    ASSERT_EQ(files.size(), std::size(cases));
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].python);
        const std::uint64_t before = detail::PyValueOps::keyProbes();
        const PyValue v = pickleLoads(files[i].second);
        const std::uint64_t probes = detail::PyValueOps::keyProbes() - before;
        const PyValue* inner = v.get("plant7");
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->asDict().size(), cases[i].keys);
        // A handful of slots per key; one shared hash costs keys² / 2.
        EXPECT_LT(probes, 8 * cases[i].keys);
    }
}

TEST(PickleHostile, HashesStillMeetWhereKeysAreEqual) {
    // Integers a double holds exactly match equal floats; a tuple holding
    // a NaN matches only itself, also when it is reached again.
    const PyValue big = PyValue::integer(BigInt(1) << 1000);
    const double huge = std::ldexp(1.0, 1000);
    const PyValue nanTuple = PyValue::tuple({PyValue::floating(std::nan("")), PyValue::integer(1)});
    PyValue d = PyValue::dict();
    d.set(big, PyValue::integer(1));
    d.set(PyValue::floating(huge), PyValue::integer(2));
    d.set(nanTuple, PyValue::integer(3));
    d.set(nanTuple, PyValue::integer(4));
    d.set(PyValue::tuple({nanTuple}), PyValue::integer(5));
    d.set(PyValue::tuple({nanTuple}), PyValue::integer(6));
    d.set(PyValue::tuple({PyValue::floating(std::nan("")), PyValue::integer(1)}), PyValue::integer(7));
    d.set(PyValue::floating(std::nan("")), PyValue::integer(8));
    d.set(PyValue::floating(std::nan("")), PyValue::integer(9));
    for (int i = 0; i < 20; ++i)  // past the size where look-ups use the index
        d.set(PyValue::integer((BigInt(1) << 1100) + i), PyValue::none());
    d.set(PyValue::integer((BigInt(1) << 1100) + 7), PyValue::integer(10));
    const PyDict& items = d.asDict();
    ASSERT_EQ(items.size(), 6u + 20u);
    EXPECT_EQ(items[0].first, big);  // the first key stays
    EXPECT_EQ(items[0].second, PyValue::integer(2));
    EXPECT_EQ(items[1].second, PyValue::integer(4));
    EXPECT_EQ(items[2].second, PyValue::integer(6));
    EXPECT_EQ(items[3].second, PyValue::integer(7));
    EXPECT_EQ(items[6 + 7].second, PyValue::integer(10));
    EXPECT_NE(d.get(PyValue::floating(huge)), nullptr);
    EXPECT_NE(d.get(nanTuple), nullptr);
}

}  // namespace
}  // namespace gantrel
