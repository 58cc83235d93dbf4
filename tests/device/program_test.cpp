// The send loop every upload runs: where it stops, what it counts as sent,
// and that a Cancel is heard between files and while one is read.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "device/config.h"
#include "device/program.h"
#include "support/fakeservice.h"

namespace gantrel {
namespace {

using End = device::SendOutcome::End;
using test::FakeService;

// The sizes add up to 60 bytes (10 + 20 + 30), which the first progress report must give as
// bytesTotal; the middle file carries a directory in its path.
const std::vector<device::FileToSend> kFiles = {{"a.py", 10}, {"lib/b.py", 20}, {"c.py", 30}};

// One send scenario: readFailsAt and cancelAt are indexes into kFiles, sent is how many files must
// count as stored, and calls is how many plcupload calls the fake must have seen.
struct Case {
    const char* what;
    std::function<void(FakeService&)> script;
    int readFailsAt;   // -1: never
    int cancelAt;      // the read of this file sets the cancel flag; -1: never
    End end;
    std::size_t sent;
    // Can exceed sent: a refused file was still called for, so "refused" stores one file after two
    // calls.
    std::size_t calls;
};

class SendFiles : public ::testing::TestWithParam<Case> {};

TEST_P(SendFiles, StopsAtTheFirstFileNotStoredAndCountsOnlyStoredOnes) {
    const Case& c = GetParam();
    FakeService fake;
    c.script(fake);
    std::atomic<bool> cancel{false};
    std::vector<device::SendProgress> seen;
    const auto out = device::sendFiles(
        fake, kFiles,
        [&](std::size_t i) -> std::string {
            // The flag is set before the throw, so a file that both cancels and fails ends as
            // Cancelled, not ReadFailed, as the last case checks.
            if (int(i) == c.cancelAt) cancel = true;
            if (int(i) == c.readFailsAt) throw std::runtime_error("gone");
            // Only the index shapes this content; the fake accepts any text.
            return "gz" + std::to_string(i);
        },
        [&](const device::SendProgress& p) { seen.push_back(p); }, &cancel);
    EXPECT_EQ(out.end, c.end);
    EXPECT_EQ(out.sent, c.sent);
    EXPECT_EQ(fake.count("plcupload"), c.calls);
    // why is empty exactly when the send ended Done, and is printed when that fails.
    EXPECT_EQ(out.end == End::Done, out.why.empty()) << out.why;
    EXPECT_EQ(bool(out.readError), c.end == End::ReadFailed);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().bytesTotal, 60u);
    // The last report must agree with the outcome's count, even when the send stopped early.
    EXPECT_EQ(seen.back().filesDone, c.sent);
    if (c.end == End::Done) {
        EXPECT_EQ(seen.back().bytesDone, 60u);
        EXPECT_TRUE(seen.back().current.empty());
    }
}

// Tracing cancelWhileReading: files 0 and 1 are stored, then reading file 2 sets the flag, so no
// third call goes out and both sent and calls are 2; in readFails, file 0 is stored and the read
// of file 1 throws, so one call.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendFiles,
    ::testing::Values(
        Case{"allStored", [](FakeService& s) { s.reply("plcupload", true); }, -1, -1, End::Done, 3, 3},
        Case{"refused",
             [](FakeService& s) {
                 int n = 0;
                 // n is captured by value into a mutable lambda, so the count lives in the
                 // handler: the first call gives ++n = 1 < 2, true; the second gives 2 < 2, false,
                 // and the send stops there.
                 s.handle("plcupload", [n](const ValueList&) mutable { return Value(++n < 2); });
             },
             -1, -1, End::Refused, 1, 2},
        // Only boolean true is stored: 1 is a reply of the wrong type.
        Case{"truthyOne", [](FakeService& s) { s.reply("plcupload", 1); }, -1, -1, End::CallFailed, 0, 1},
        Case{"transport", [](FakeService& s) { s.failTransport("plcupload"); }, -1, -1, End::CallFailed, 0, 1},
        Case{"readFails", [](FakeService& s) { s.reply("plcupload", true); }, 1, -1, End::ReadFailed, 1, 1},
        Case{"cancelWhileReading", [](FakeService& s) { s.reply("plcupload", true); }, -1, 2,
             End::Cancelled, 2, 2},
        Case{"cancelWhileReadingFails", [](FakeService& s) { s.reply("plcupload", true); }, 0, 0,
             End::Cancelled, 0, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// Each reply here is the wrong kind for its function, so the call must throw rather than return a
// guess.
TEST(DeviceProgram, RepliesOfTheWrongShapeAreFailedCalls) {
    FakeService fake;
    fake.reply("plcuploadclean", 1);
    fake.reply("get_kestrixrsc", "text, not bytes");
    fake.reply("set_kestrixrsc", true);
    fake.reply("get_config", ValueList{});
    EXPECT_THROW(device::uploadClean(fake), ReplyError);
    EXPECT_THROW(device::kestrixConfig(fake), ReplyError);
    EXPECT_THROW(device::sendKestrixConfig(fake, "x", false), ReplyError);
    EXPECT_THROW(device::startProgram(fake), ReplyError);
    // The driver reset succeeds on the integer 0 only.
    for (const Value& v : {Value(0), Value(false), Value(1), Value("0")}) {
        fake.reply("resetpandrel", v);
        // Only Value(0) yields true; false, 1 and the text "0" yield false without throwing.
        EXPECT_EQ(device::resetDriver(fake), v == Value(0)) << v.describe();
    }
    // A mapping without plcprogram falls back to "none.py".
    fake.reply("get_config", Value(ValueStruct{{"autostart", Value(1)}}));
    EXPECT_EQ(device::startProgram(fake), "none.py");
}

}  // namespace
}  // namespace gantrel
