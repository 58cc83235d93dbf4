// The calls of one poll: where they stop, and what ends a poll as failed.

#include <gtest/gtest.h>

#include <limits>

#include "logs/logfetch.h"
#include "support/fakeservice.h"

namespace gantrel {
namespace {

using namespace std::chrono_literals;
using test::FakeService;

LogFetch::Outcome runToEnd(LogFetch& f) {
    for (int i = 0; i < 100000; ++i) {
        const auto o = f.step(1000ms);
        if (o != LogFetch::Outcome::Running) return o;
    }
    ADD_FAILURE() << "poll never ended";
    return LogFetch::Outcome::Failed;
}

TEST(LogFetch, NeverAsksBeyondTheSigned32BitRange) {
    // A service that always has a full block more: the poll must end with a
    // failure at the limit of the wire, not wrap to a negative position.
    FakeService svc;
    svc.handle("load_plclog", [](const ValueList&) {
        return Value::bytes(std::string(kLoadBlock, 'x'));
    });
    const std::int64_t max = std::numeric_limits<std::int32_t>::max();
    LogFetch f(svc, "load_plclog", max - 2 * kLoadBlock + 1);
    EXPECT_EQ(runToEnd(f), LogFetch::Outcome::Failed);
    ASSERT_EQ(svc.calls().size(), 2u);
    for (const auto& c : svc.calls()) {
        EXPECT_GT(c.params.at(0).asInt(), 0);
        EXPECT_LE(c.params.at(0).asInt(), max);
        EXPECT_EQ(c.params.at(1).asInt(), kLoadBlock);
    }
    EXPECT_NE(f.error().find("position"), std::string::npos);
}

TEST(LogFetch, StatusAfterFullBlocksDropsThemAndKeepsTheStart) {
    for (const char status : {'\x16', '\x19'}) {
        FakeService svc;
        int n = 0;
        svc.handle("load_applog", [&](const ValueList&) {
            return ++n < 3 ? Value::bytes(std::string(kLoadBlock, 'a'))
                           : Value::bytes(std::string(1, status));
        });
        LogFetch f(svc, "load_applog", 100);
        EXPECT_EQ(runToEnd(f), status == '\x16' ? LogFetch::Outcome::NoAccess
                                                : LogFetch::Outcome::Restarted);
        EXPECT_EQ(f.start(), 100);
        EXPECT_TRUE(f.takeText().isEmpty());
        ASSERT_EQ(svc.calls().size(), 3u);
        EXPECT_EQ(svc.calls()[2].params.at(0).asInt(), 100 + 2 * kLoadBlock);
    }
}

TEST(LogFetch, CharacterAcrossTwoBlocksOfOnePollDecodesWhole) {
    FakeService svc;
    std::string file(kLoadBlock - 1, 'a');
    file += "\xE2\x82\xAC\n";  // the euro sign starts in the first block's last byte
    svc.handle("load_plclog", [&](const ValueList& p) {
        return Value::bytes(file.substr(std::size_t(p[0].asInt()), std::size_t(p[1].asInt())));
    });
    LogFetch f(svc, "load_plclog", 0);
    ASSERT_EQ(runToEnd(f), LogFetch::Outcome::Data);
    EXPECT_EQ(f.takeText().join(QString()), QString::fromUtf8(file));
    EXPECT_EQ(f.position(), std::int64_t(file.size()));
}

}  // namespace
}  // namespace gantrel
