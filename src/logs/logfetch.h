#pragma once
// The calls of one poll of a log file: blocks of `kLoadBlock` bytes from a
// start position until a short block ends the file. Each block goes into the
// pane's store as it arrives, decoded; a long poll (the first load of a
// large log) runs in slices, so that the window can go on between them. No
// widgets: the feed decides what the outcome means for the pane.

#include <chrono>
#include <cstdint>
#include <string>

#include "device/logs.h"
#include "logs/store/logtext.h"
#include "service/deviceservice.h"

namespace gantrel {

class LogStore;

inline constexpr int kLoadBlock = device::kLogBlock;

class LogFetch {
public:
    enum class Outcome {
        Running,    // more blocks to fetch: call step() again
        Data,       // the file's end was reached
        NoAccess,   // status reply 0x16: the service cannot read the file
        Restarted,  // status reply 0x19: the file must be read again from 0
        Beyond,     // the file goes on past the last position a call can name
        Failed      // a call failed or its reply was unusable: error()
    };

    LogFetch(device::LogKind kind, std::int64_t start, LogStore& store);

    // Makes calls until the poll ends or `budget` has passed; at least one.
    // For callers that may wait on the device (not the window thread).
    Outcome step(DeviceService& service, std::chrono::milliseconds budget);

    // One block at a time, for a caller that makes the call elsewhere: the
    // position to ask for next, then the block that came (or the failure).
    std::int64_t nextPosition() const;
    Outcome take(const std::string& block);
    Outcome failed(std::string why) { return fail(std::move(why)); }
    device::LogKind kind() const { return kind_; }

    // From now on the blocks are read but not kept: the pane was cleared,
    // and only what is added to the file afterwards is to appear.
    void discardRest() { discard_ = true; }

    // The position up to which the blocks received are in the store (or
    // were dropped after discardRest()). Bytes of a character that is not
    // complete yet, of a CR whose LF may follow, or of a control sequence
    // not ended yet, are not part of it: the next poll asks for them again. After Failed, the position past the
    // blocks that came before the failure.
    std::int64_t position() const { return received_ - std::int64_t(decoder_.held()); }
    std::int64_t start() const { return start_; }
    const std::string& error() const { return error_; }

private:
    Outcome fail(std::string why);

    device::LogKind kind_;
    std::int64_t start_;
    std::int64_t received_;
    LogStore& store_;
    LogText decoder_;
    std::string decoded_;  // one block's text, reused
    bool discard_ = false;
    std::string error_;
};

}  // namespace gantrel
