// Checking write answers: only the boolean true is a success, and every other
// answer becomes a line naming the device and the output.

#include <gtest/gtest.h>

#include "device/writeresults.h"

namespace gantrel {
namespace {

// A write answer is an array of position, name, success flag and message.
Value record(Value pos, Value name, Value ok, Value text) {
    return Value(ValueList{std::move(pos), std::move(name), std::move(ok), std::move(text)});
}

struct Case {
    const char* what;
    std::vector<MulticallResult> results;
    QString want;
};

TEST(WriteResults, EveryFailureGetsItsLineInCallOrder) {
    DeviceTable devices;
    devices.add(1, "DIO 8/8");
    // The braces check that the device name is inserted literally rather than used as a format
    // pattern.
    devices.add(2, "A{1}O");
    // Result i is matched to call i, so a reply that is short or not an array is reported under
    // the call sent at that index.
    const std::vector<WriteCall> calls = {{1, "O1"}, {2, "AO1"}, {1, "O2"}};
    const Value good1 = record(1, "O1", true, "");
    const Value good2 = record(2, "AO1", true, "");
    const Value good3 = record(1, "O2", true, "");
    // Each failure line ends with a space before its newline, and an empty string means every
    // write succeeded.
    const std::vector<Case> cases = {
        {"all succeed", {good1, good2, good3}, ""},
        {"two refused, in call order",
         {record(1, "O1", false, "too big"), good2, record(1, "O2", false, "busy")},
         "Error set value of device 'DIO 8/8' Output 'O1': too big \n"
         "Error set value of device 'DIO 8/8' Output 'O2': busy \n"},
        {"a device name is never read as a placeholder",
         {good1, record(2, "AO1", false, "{2}"), good3},
         "Error set value of device 'A{1}O' Output 'AO1': {2} \n"},
        {"unknown position shows as its number",
         {record(9, "X", false, "no"), good2, good3},
         "Error set value of device '9' Output 'X': no \n"},
        {"the integer 1 is not a success",
         {record(1, "O1", 1, ""), good2, good3},
         "Error set value of device 'DIO 8/8' Output 'O1': unexpected reply \n"},
        {"a short record names what was sent",
         {Value(ValueList{1, "O1", true}), good2, good3},
         "Error set value of device 'DIO 8/8' Output 'O1': unexpected reply \n"},
        {"a record that is not an array",
         {good1, Value(true), good3},
         "Error set value of device 'A{1}O' Output 'AO1': unexpected reply \n"},
        {"a fault gets its own line and the check goes on",
         {good1, Fault(3, "no such output"), record(1, "O2", false, "busy")},
         "Error set value of device 'A{1}O' Output 'AO1': no such output \n"
         "Error set value of device 'DIO 8/8' Output 'O2': busy \n"},
    };
    // The case's what text labels any mismatch so the failing case can be found.
    for (const auto& c : cases) EXPECT_EQ(failedWrites(devices, calls, c.results), c.want) << c.what;
}

}  // namespace
}  // namespace gantrel
