// The typed device functions against replies of every wrong shape: each one
// is a failed call (a CallError, or IoTableError for the watch tables), never
// a crash and never a success; and the calls go out in their order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/config.h"
#include "device/info.h"
#include "device/iotables.h"
#include "storage/pickle.h"
#include "support/fakeservice.h"

using namespace gantrel;
using gantrel::test::FakeService;

namespace {

// One value of each kind: null, bool, int, double, text, bytes, an empty list and a struct; each
// test skips the kinds its function accepts.
const Value kWrongShapes[] = {Value(),           Value(true),
                              Value(7),          Value(2.5),
                              Value("text"),     Value::bytes("raw"),
                              Value(ValueList{}), Value(ValueStruct{{"k", Value(1)}})};

bool isType(const Value& v, Value::Type t) { return v.type() == t; }

TEST(ConfigReplies, TheConfigurationMustBeAMappingAndKeepsItsOrder) {
    for (const Value& reply : kWrongShapes) {
        // A struct is the one accepted shape, so every other kind must fail both readers of
        // get_config.
        if (isType(reply, Value::Type::Struct)) continue;
        FakeService fake;
        fake.reply("get_config", reply);
        EXPECT_THROW(device::readConfig(fake), CallError) << reply.describe();
        EXPECT_THROW(device::startProgram(fake), CallError) << reply.describe();
    }
    FakeService fake;
    // The keys are deliberately not in sorted order, so the checks below prove the reply's order
    // is kept rather than sorted.
    fake.reply("get_config", Value(ValueStruct{{"zeta", Value(1)}, {"plcprogram", Value("a.py")},
                                              {"alpha", Value("x")}}));
    const device::ServiceConfig c = device::readConfig(fake);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].first, "zeta");
    EXPECT_EQ(c[2].first, "alpha");
}

TEST(ConfigReplies, TheStartProgramIsATextOrNonePyWhenAbsent) {
    // An empty configuration has no plcprogram, so the default name comes back.
    EXPECT_EQ(device::startProgram(device::ServiceConfig{}), "none.py");
    EXPECT_EQ(device::startProgram(device::ServiceConfig{{"plcprogram", Value("main.py")}}),
              "main.py");
    // An empty text is a text, so it is returned as it is and not replaced by the default.
    EXPECT_EQ(device::startProgram(device::ServiceConfig{{"plcprogram", Value("")}}), "");
    for (const Value& v : kWrongShapes) {
        // Text is the only accepted kind; null, numbers, bytes, lists and structs all throw.
        if (isType(v, Value::Type::String)) continue;
        EXPECT_THROW(device::startProgram(device::ServiceConfig{{"plcprogram", v}}), ReplyError)
            << v.describe();
    }
}

TEST(ConfigReplies, ASaveIsStoredOnlyOnATrueTruthValue) {
    struct Case {
        Value reply;
        int outcome;  // 1 stored, 0 refused, -1 failed call
    };
    // Booleans and integers are read by truth, so 1 and -3 store and 0 refuses; text, a double of
    // 1.0, null, a list and bytes are failed calls.
    const Case cases[] = {{Value(true), 1},       {Value(false), 0},  {Value(1), 1},
                          {Value(0), 0},          {Value(-3), 1},     {Value("1"), -1},
                          {Value("true"), -1},    {Value(1.0), -1},   {Value(), -1},
                          {Value(ValueList{Value(true)}), -1},        {Value::bytes("\x01"), -1}};
    for (const Case& c : cases) {
        FakeService fake;
        fake.reply("set_config", c.reply);
        // An unknown key is included to show the mapping is not filtered before it is sent.
        const device::ServiceConfig sent{{"unknown", Value("kept")}, {"autostart", Value(1)}};
        if (c.outcome < 0) {
            // The flag passed differs between branches; the params check below shows it travels as
            // the second parameter.
            EXPECT_THROW(device::writeConfig(fake, sent, true), ReplyError) << c.reply.describe();
            continue;
        }
        EXPECT_EQ(device::writeConfig(fake, sent, false), c.outcome == 1) << c.reply.describe();
        ASSERT_EQ(fake.calls().size(), 1u);
        // The whole mapping goes back as it stands, unknown keys included.
        EXPECT_EQ(fake.calls()[0].params,
                  (ValueList{Value(ValueStruct(sent)), Value(false)}));
    }
}

TEST(ConfigReplies, RunningStatesAreTruthValuesAndFilesAListOfTexts) {
    using Read = std::function<bool(DeviceService&)>;
    // Each method is paired with its reader so both go through the same checks.
    const std::pair<const char*, Read> states[] = {{"plcslaverunning", device::slaveRunning},
                                                   {"mqttrunning", device::mqttRunning}};
    for (const auto& [method, read] : states) {
        for (const Value& reply : kWrongShapes) {
            FakeService fake;
            fake.reply(method, reply);
            // Among the wrong shapes, true and 7 are the bool and int, both nonzero, so both read
            // as running.
            if (isType(reply, Value::Type::Bool) || isType(reply, Value::Type::Int))
                EXPECT_TRUE(read(fake)) << method;
            else
                EXPECT_THROW(read(fake), ReplyError) << method << reply.describe();
        }
        FakeService fake;
        fake.reply(method, Value(0));
        // Zero is the only integer checked to read as not running.
        EXPECT_FALSE(read(fake));
        // A transport failure is a CallError whatever reply was scripted before it.
        fake.failTransport(method);
        EXPECT_THROW(read(fake), CallError);
    }

    // A bare text, a list holding a number, a list of bytes and a struct: each must fail the whole
    // read, not yield a partial list.
    const Value badLists[] = {Value("a.py"), Value(ValueList{Value("a.py"), Value(3)}),
                              Value(ValueList{Value::bytes("a.py")}),
                              Value(ValueStruct{{"a.py", Value(1)}})};
    for (const Value& reply : badLists) {
        FakeService fake;
        fake.reply("get_filelist", reply);
        EXPECT_THROW(device::programFiles(fake), CallError) << reply.describe();
    }
    FakeService fake;
    // The order is kept and a name starting with a dot is not filtered out.
    fake.reply("get_filelist", Value(ValueList{Value("b.py"), Value(".placeholder")}));
    EXPECT_EQ(device::programFiles(fake), (std::vector<std::string>{"b.py", ".placeholder"}));
}

// Builds what ps_inps and ps_outs answer: a pickled dict from device position to its list of
// entries, wrapped as bytes.
Value pickledTable(std::vector<std::pair<int, PyList>> devices) {
    PyDict d;
    for (auto& [pos, entries] : devices)
        d.emplace_back(PyValue::integer(pos), PyValue::list(std::move(entries)));
    return Value::bytes(pickleDumps(PyValue::dict(std::move(d))));
}

TEST(WatchReplies, TablesOfTheWrongShapeAreRefusedAndTheCallsKeepTheirOrder) {
    // One device: position 1 as an integer, then its name as text.
    const Value devices(ValueList{Value(ValueList{Value(1), Value("DIO")})});
    // A five-item entry, name first; its other items are only carried through.
    const PyValue entry = PyValue::list({PyValue::str("O1"), PyValue::integer(1),
                                         PyValue::integer(4), PyValue::boolean(true),
                                         PyValue::integer(0)});
    // The same table serves as inputs and outputs, with entries at position 1 matching the device
    // list.
    const Value table = pickledTable({{1, {entry}}});

    FakeService good;
    good.reply("ps_devices", devices);
    good.reply("ps_inps", table);
    good.reply("ps_outs", table);
    const device::WatchTables t = device::readWatchTables(good);
    ASSERT_EQ(t.devices.devices().size(), 1u);
    ASSERT_EQ(t.ios.size(), 1u);
    EXPECT_EQ(t.ios[0].outputs.at(0).name, "O1");
    // The three reads must go out in this order.
    EXPECT_EQ(good.methodsCalled(), (std::vector<std::string>{"ps_devices", "ps_inps", "ps_outs"}));

    struct Case {
        const char* what;
        const char* method;
        Value reply;
    };
    const Case cases[] = {
        {"devices as text", "ps_devices", Value("DIO")},
        {"a device without its name", "ps_devices", Value(ValueList{Value(ValueList{Value(1)})})},
        {"a position as text", "ps_devices",
         Value(ValueList{Value(ValueList{Value("1"), Value("DIO")})})},
        {"inputs as a list", "ps_inps", Value(ValueList{})},
        {"outputs as text", "ps_outs", Value("table")},
        {"outputs as bytes that are no table", "ps_outs", Value::bytes("not a pickle")},
        {"outputs without the device", "ps_outs", pickledTable({{2, {}}})},
    };
    // Each case starts from the good replies and then rescripts one method, so only that method
    // answers wrongly.
    for (const Case& c : cases) {
        FakeService fake;
        fake.reply("ps_devices", devices);
        fake.reply("ps_inps", table);
        fake.reply("ps_outs", table);
        fake.reply(c.method, c.reply);
        EXPECT_THROW(device::readWatchTables(fake), IoTableError) << c.what;
    }
    // A transport failure at ps_inps is a CallError, not an IoTableError, and ps_outs is never
    // scripted.
    FakeService lost;
    lost.reply("ps_devices", devices);
    lost.failTransport("ps_inps");
    EXPECT_THROW(device::readWatchTables(lost), CallError);
}

TEST(WatchReplies, WritesGoOutAsSentOneByOneOrAsOneBatch) {
    FakeService fake;
    // The handler echoes the position and name and adds true and an empty text, so the record can
    // be checked.
    fake.handle("ps_setvalue", [](const ValueList& p) {
        return Value(ValueList{p[0], p[1], Value(true), Value("")});
    });
    const device::OutputWrite w{5, "AO1", Value(513)};
    const Value record = device::writeOutput(fake, w);
    // Parameters go out as position, name, value, with the value unchanged.
    EXPECT_EQ(fake.calls().back().params, (ValueList{Value(5), Value("AO1"), Value(513)}));
    EXPECT_EQ(record.asList().at(2), Value(true));

    // The batch arrives as one list of calls; the handler checks each names ps_setvalue and
    // answers one result per call, so two writes give two results.
    fake.handle("system.multicall", [](const ValueList& p) {
        ValueList out;
        for (const Value& call : p.at(0).asList()) {
            EXPECT_EQ(call.member("methodName")->asString(), "ps_setvalue");
            out.push_back(Value(ValueList{Value(true)}));
        }
        return Value(out);
    });
    const auto results = device::writeOutputs(fake, {w, {1, "O1", Value(true)}});
    EXPECT_EQ(results.size(), 2u);
}

// The version is read first and fails on its own; the service list then comes from
// system.listMethods, and get_filelist is called only in normal mode and only when listed.
TEST(InfoReplies, EachPartFailsAlone) {
    struct Case {
        const char* what;
        bool extended;
        std::function<void(FakeService&)> script;
        bool version;
        std::vector<std::string> entries;
        std::string failedMethod;
        std::vector<std::string> calls;
    };
    const Value methods(ValueList{Value("version"), Value("get_filelist")});
    const Case cases[] = {
        {"the files in normal mode", false,
         [&](FakeService& f) {
             f.reply("system.listMethods", methods);
             f.reply("get_filelist", Value(ValueList{Value("a.py")}));
         },
         true, {"a.py"}, "", {"version", "system.listMethods", "get_filelist"}},
        {"the methods in extended mode", true,
         [&](FakeService& f) { f.reply("system.listMethods", methods); }, true,
         {"version", "get_filelist"}, "", {"version", "system.listMethods"}},
        {"no get_filelist: no list", false,
         [&](FakeService& f) { f.reply("system.listMethods", Value(ValueList{Value("version")})); },
         true, {}, "", {"version", "system.listMethods"}},
        {"a version that is no text", false,
         [&](FakeService& f) {
             f.reply("version", Value(6));
             f.reply("system.listMethods", methods);
             f.reply("get_filelist", Value(ValueList{Value("a.py")}));
         },
         false, {"a.py"}, "", {"version", "system.listMethods", "get_filelist"}},
        {"a file list of numbers", false,
         [&](FakeService& f) {
             f.reply("system.listMethods", methods);
             f.reply("get_filelist", Value(ValueList{Value(1)}));
         },
         true, {}, "get_filelist", {"version", "system.listMethods", "get_filelist"}},
        {"a method list that is text", true,
         [&](FakeService& f) { f.reply("system.listMethods", Value("version")); }, true, {},
         "system.listMethods", {"version", "system.listMethods"}},
    };
    for (const Case& c : cases) {
        FakeService fake;
        // Scripted before the case, so a case may replace the version reply.
        fake.reply("version", Value("1.2.0"));
        c.script(fake);
        const device::ServiceInfo info = device::readServiceInfo(fake, c.extended);
        EXPECT_EQ(info.version.has_value(), c.version) << c.what;
        // A version and a failure text never come together.
        EXPECT_EQ(info.versionFailure.empty(), c.version) << c.what;
        EXPECT_EQ(info.entries, c.entries) << c.what;
        // Names the method whose reply spoiled the list, or stays empty when none did.
        EXPECT_EQ(info.entriesMethod, c.failedMethod) << c.what;
        EXPECT_EQ(fake.methodsCalled(), c.calls) << c.what;
    }
}

}  // namespace
