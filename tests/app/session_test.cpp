// The gates: which window opens for which access level, service version and
// method list. Pure data in, a verdict out; no window is built.
#include <gtest/gtest.h>

#include "app/session.h"
#include "support/fakeservice.h"

namespace gantrel::test {
namespace {

using V = GateVerdict;
using W = GatedWindow;

const std::vector<std::string> kAllMethods{"load_plclog", "psstart", "psstop", "plcexitcode"};
const std::vector<int> kCurrent{1, 0, 0};
const std::vector<int> kLegacy{0, 5, 9};

struct GateCase {
    const char* what;
    W window;
    int level;
    std::vector<int> version;
    std::vector<std::string> methods;
    V verdict;
};

TEST(GateTest, EachWindowOpensFromItsLevelAndMethod) {
    const std::vector<GateCase> cases = {
        // The log window needs no level, only load_plclog.
        {"logs at 0", W::Logs, 0, kCurrent, kAllMethods, V::Open},
        {"logs, method missing", W::Logs, 4, kCurrent, {"psstart"}, V::ServiceTooOld},
        // Options and program: level 2.
        {"options at 1", W::Options, 1, kCurrent, kAllMethods, V::LevelTooLow},
        {"options at 2", W::Options, 2, kCurrent, kAllMethods, V::Open},
        {"options 0.5.9", W::Options, 4, kLegacy, kAllMethods, V::OpenLegacy},
        {"options 0.6.0", W::Options, 4, {0, 6, 0}, kAllMethods, V::Open},
        {"options 1.0.0", W::Options, 4, {1, 0, 0}, kAllMethods, V::Open},
        {"options 0.5.9 at 1", W::Options, 1, kLegacy, kAllMethods, V::LevelTooLow},
        {"program at 1", W::Program, 1, kCurrent, kAllMethods, V::LevelTooLow},
        {"program at 2", W::Program, 2, kLegacy, kAllMethods, V::Open},
        // The developer panel: level 3.
        {"developer at 2", W::Developer, 2, kCurrent, kAllMethods, V::LevelTooLow},
        {"developer at 3", W::Developer, 3, kCurrent, kAllMethods, V::Open},
        // Watch mode: any level, but psstart must be listed.
        {"watch at 0", W::Watch, 0, kCurrent, kAllMethods, V::Open},
        {"watch, method missing", W::Watch, 4, kCurrent, {"load_plclog"}, V::ServiceTooOld},
        {"watch, no methods", W::Watch, 4, kCurrent, {}, V::ServiceTooOld},
        // A level the service should not report still compares as a number.
        {"negative level", W::Options, -1, kCurrent, kAllMethods, V::LevelTooLow},
        {"level above 4", W::Developer, 99, kCurrent, kAllMethods, V::Open},
        {"logs: level 0 is enough even with no methods", W::Logs, 0, kCurrent, {}, V::ServiceTooOld},
        // Below the lowest level a client may still do what Control allows:
        // start, stop, read logs; and watch mode asks only for its method.
        {"logs at -1", W::Logs, -1, kCurrent, kAllMethods, V::Open},
        {"watch at -1", W::Watch, -1, kCurrent, kAllMethods, V::Open},
        // Only the method decides here: a level checked first would refuse
        // it for the level instead.
        {"watch at -1, method missing", W::Watch, -1, kCurrent, {"load_plclog"}, V::ServiceTooOld},
        {"logs at -7, method missing", W::Logs, -7, kCurrent, {}, V::ServiceTooOld},
        {"developer at -1", W::Developer, -1, kCurrent, kAllMethods, V::LevelTooLow},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gate(c.window, static_cast<AccessLevel>(c.level), c.version, c.methods), c.verdict);
    }
}

TEST(SessionTest, ConnectKeepsWhatTheServiceReportedAndDisconnectOnlyDropsTheClient) {
    Session s;
    EXPECT_FALSE(s.connected());
    EXPECT_EQ(s.level(), AccessLevel::Control);
    EXPECT_EQ(s.gate(W::Options), V::LevelTooLow);

    ProbeResult probe;
    probe.methods = {"psstart"};
    probe.level = 3;
    probe.version = {0, 5, 9};
    s.connect(std::make_shared<DeviceLink>(std::make_shared<FakeService>()), "plant7", probe);
    EXPECT_TRUE(s.connected());
    EXPECT_EQ(s.name(), "plant7");
    EXPECT_EQ(s.level(), AccessLevel::Upload);
    EXPECT_EQ(s.gate(W::Options), V::OpenLegacy);
    EXPECT_EQ(s.gate(W::Logs), V::ServiceTooOld);
    EXPECT_EQ(s.gate(W::Developer), V::Open);

    s.disconnect();
    EXPECT_FALSE(s.connected());
    EXPECT_EQ(s.name(), "plant7");
    EXPECT_EQ(s.level(), AccessLevel::Upload);
}

}  // namespace
}  // namespace gantrel::test
