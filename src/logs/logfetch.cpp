#include "logs/logfetch.h"

#include <QElapsedTimer>
#include <limits>

namespace gantrel {

namespace {

constexpr char kNoAccess = 0x16;
constexpr char kRestarted = 0x19;

}  // namespace

LogFetch::LogFetch(DeviceService& service, std::string method, std::int64_t start)
    : service_(service), method_(std::move(method)), start_(start), received_(start) {}

LogFetch::Outcome LogFetch::fail(std::string why) {
    error_ = std::move(why);
    text_.clear();
    return Outcome::Failed;
}

LogFetch::Outcome LogFetch::step(std::chrono::milliseconds budget) {
    QElapsedTimer clock;
    clock.start();
    // The bytes of this slice are decoded together; pieces of a character
    // cut by a block or slice boundary wait in the decoder.
    std::string slice;
    for (;;) {
        // The wire carries signed 32-bit integers; a larger position would
        // be sent as some other, wrong one.
        if (received_ > std::numeric_limits<std::int32_t>::max())
            return fail(method_ + ": position " + std::to_string(received_) +
                        " is beyond what a call can ask for");
        std::string block;
        try {
            const Value reply = service_.call(method_, {Value(received_), Value(kLoadBlock)});
            block = reply.asBytes();
        } catch (const CallError& e) {
            return fail(e.what());
        }
        if (block.size() > std::size_t(kLoadBlock))
            return fail(method_ + ": " + std::to_string(block.size()) +
                        " bytes returned where at most " + std::to_string(kLoadBlock) +
                        " were asked for");
        const bool last = block.size() < std::size_t(kLoadBlock);
        if (last && block.size() == 1 && (block[0] == kNoAccess || block[0] == kRestarted)) {
            // Blocks fetched before a status reply are never shown: the
            // position stays before them.
            text_.clear();
            return block[0] == kNoAccess ? Outcome::NoAccess : Outcome::Restarted;
        }
        received_ += std::int64_t(block.size());
        slice += block;
        if (last || clock.elapsed() >= budget.count()) {
            QString piece = decoder_.feed(slice);
            if (!piece.isEmpty()) text_.push_back(std::move(piece));
            return last ? Outcome::Data : Outcome::Running;
        }
    }
}

}  // namespace gantrel
