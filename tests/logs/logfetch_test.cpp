// The calls of one poll: where they stop, what they put in the store, and
// what ends a poll as failed.

#include <gtest/gtest.h>

#include <limits>

#include "logs/logfetch.h"
#include "logs/store/logstore.h"
#include "support/fakeservice.h"

namespace gantrel {
namespace {

using namespace std::chrono_literals;
using test::FakeService;

LogFetch::Outcome runToEnd(DeviceService& svc, LogFetch& f) {
    for (int i = 0; i < 100000; ++i) {
        const auto o = f.step(svc, 1000ms);
        if (o != LogFetch::Outcome::Running) return o;
    }
    ADD_FAILURE() << "poll never ended";
    return LogFetch::Outcome::Failed;
}

TEST(LogFetch, PastTheSigned32BitRangeAsksAtTheLimitAndStillReadsARestart) {
    // A log that always has a full block more. The wire cannot name a
    // position past 2^31 - 1: the poll asks there instead, keeps none of
    // those bytes, and says the log has gone beyond; a later poll from past
    // the limit still sees the status replies.
    const std::int64_t max = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        std::string atLimit;  // the reply to a call at the limit
        LogFetch::Outcome outcome;
    };
    const Case cases[] = {
        {"more data", std::string(kLoadBlock, 'x'), LogFetch::Outcome::Beyond},
        {"restarted", "\x19", LogFetch::Outcome::Restarted},
        {"no access", "\x16", LogFetch::Outcome::NoAccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService svc;
        svc.handle("load_plclog", [&](const ValueList& p) {
            return Value::bytes(p.at(0).asInt() == max ? c.atLimit : std::string(kLoadBlock, 'x'));
        });
        LogStore store;
        LogFetch f(device::LogKind::Service, max - 2 * kLoadBlock + 1, store);
        EXPECT_EQ(runToEnd(svc, f), c.outcome);
        ASSERT_EQ(svc.calls().size(), 3u);
        for (const auto& call : svc.calls()) {
            EXPECT_GT(call.params.at(0).asInt(), 0);
            EXPECT_LE(call.params.at(0).asInt(), max);
            EXPECT_EQ(call.params.at(1).asInt(), kLoadBlock);
        }
        EXPECT_EQ(svc.calls()[2].params.at(0).asInt(), max);
        // The two blocks before the limit are kept, and the position is past them.
        EXPECT_EQ(store.size(), 2 * kLoadBlock);
        EXPECT_EQ(f.position(), max + 1);

        // The next poll starts past the limit: it asks at the limit at once.
        svc.clearCalls();
        LogFetch next(device::LogKind::Service, f.position(), store);
        EXPECT_EQ(runToEnd(svc, next), c.outcome);
        ASSERT_EQ(svc.calls().size(), 1u);
        EXPECT_EQ(svc.calls()[0].params.at(0).asInt(), max);
        EXPECT_EQ(store.size(), 2 * kLoadBlock);
    }
}

TEST(LogFetch, StatusAfterFullBlocksEndsThePollAtThatBlock) {
    for (const char status : {'\x16', '\x19'}) {
        FakeService svc;
        int n = 0;
        svc.handle("load_applog", [&](const ValueList&) {
            return ++n < 3 ? Value::bytes(std::string(kLoadBlock, 'a'))
                           : Value::bytes(std::string(1, status));
        });
        LogStore store;
        LogFetch f(device::LogKind::Program, 100, store);
        EXPECT_EQ(runToEnd(svc, f), status == '\x16' ? LogFetch::Outcome::NoAccess
                                                : LogFetch::Outcome::Restarted);
        EXPECT_EQ(f.start(), 100);
        ASSERT_EQ(svc.calls().size(), 3u);
        EXPECT_EQ(svc.calls()[2].params.at(0).asInt(), 100 + 2 * kLoadBlock);
    }
}

TEST(LogFetch, EachBlockGoesIntoTheStoreAsItArrives) {
    FakeService svc;
    std::string file(kLoadBlock - 1, 'a');
    file += "\xE2\x82\xAC\r\n";  // the euro sign starts in the first block's last byte
    file += std::string(kLoadBlock - 5, 'b') + "\r";  // and a CR ends the second block
    file += "\nend\xE2\x82";                          // the file ends in half a character
    std::vector<std::int64_t> sizes;
    LogStore store;
    svc.handle("load_plclog", [&](const ValueList& p) {
        sizes.push_back(store.size());
        return Value::bytes(file.substr(std::size_t(p[0].asInt()), std::size_t(p[1].asInt())));
    });
    LogFetch f(device::LogKind::Service, 0, store);
    ASSERT_EQ(runToEnd(svc, f), LogFetch::Outcome::Data);
    // Before each call the blocks before it were in the store already.
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{0, kLoadBlock - 1, 2 * kLoadBlock - 2}));
    const std::string text = std::string(kLoadBlock - 1, 'a') + "\xE2\x82\xAC\n" +
                             std::string(kLoadBlock - 5, 'b') + "\nend";
    EXPECT_EQ(store.bytes(0, store.size()), text);
    // The half character is asked for again by the next poll.
    EXPECT_EQ(f.position(), std::int64_t(file.size()) - 2);
}

TEST(LogFetch, FailureKeepsTheBlocksBeforeIt) {
    FakeService svc;
    int n = 0;
    svc.handle("load_plclog", [&](const ValueList&) -> Value {
        if (++n == 3) throw TransportError(TransportError::Kind::Timeout, "timed out");
        return Value::bytes(std::string(kLoadBlock - 1, 'x') + "\xC3");
    });
    LogStore store;
    LogFetch f(device::LogKind::Service, 7, store);
    EXPECT_EQ(runToEnd(svc, f), LogFetch::Outcome::Failed);
    EXPECT_NE(f.error().find("timed out"), std::string::npos);
    // Two blocks came; the lead byte that ends the second waits for the next
    // poll, the one that was followed by more text shows as U+FFFD.
    EXPECT_EQ(f.position(), 7 + 2 * kLoadBlock - 1);
    EXPECT_EQ(store.bytes(0, store.size()),
              std::string(kLoadBlock - 1, 'x') + "\xEF\xBF\xBD" + std::string(kLoadBlock - 1, 'x'));
}

TEST(LogFetch, DiscardedRestIsReadButNotKept) {
    FakeService svc;
    const std::string file = std::string(3 * kLoadBlock, 'r') + "tail\n";
    svc.handle("load_plclog", [&](const ValueList& p) {
        return Value::bytes(file.substr(std::size_t(p[0].asInt()), std::size_t(p[1].asInt())));
    });
    LogStore store;
    LogFetch f(device::LogKind::Service, 0, store);
    ASSERT_EQ(f.step(svc, 0ms), LogFetch::Outcome::Running);
    f.discardRest();
    EXPECT_EQ(runToEnd(svc, f), LogFetch::Outcome::Data);
    EXPECT_EQ(store.size(), kLoadBlock);
    EXPECT_EQ(f.position(), std::int64_t(file.size()));
}

}  // namespace
}  // namespace gantrel
