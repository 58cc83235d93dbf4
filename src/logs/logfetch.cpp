#include "logs/logfetch.h"

#include <QElapsedTimer>
#include <algorithm>
#include <limits>

#include "logs/store/logstore.h"

namespace gantrel {

namespace {

constexpr std::int64_t kLastPosition = device::kLastLogPosition;

}  // namespace

LogFetch::LogFetch(device::LogKind kind, std::int64_t start, LogStore& store)
    : kind_(kind), start_(start), received_(start), store_(store) {}

LogFetch::Outcome LogFetch::fail(std::string why) {
    error_ = std::move(why);
    return Outcome::Failed;
}

std::int64_t LogFetch::nextPosition() const {
    // Past the last position a call can name, the poll still asks there:
    // the status replies come all the same, so a restarted file is read
    // again, while the bytes, which the pane has had already, are not kept.
    return std::min(received_, kLastPosition);
}

LogFetch::Outcome LogFetch::take(const std::string& block) {
    const bool beyond = received_ > kLastPosition;
    if (block.size() > std::size_t(kLoadBlock))
        return fail(std::to_string(block.size()) + " bytes of log returned where at most " +
                    std::to_string(kLoadBlock) + " were asked for");
    const bool last = block.size() < std::size_t(kLoadBlock);
    switch (device::logBlockKind(block, kLoadBlock)) {
    case device::LogBlock::NoAccess: return Outcome::NoAccess;
    case device::LogBlock::Restarted: return Outcome::Restarted;
    case device::LogBlock::Data: break;
    }
    if (beyond) return Outcome::Beyond;
    received_ += std::int64_t(block.size());
    decoded_.clear();
    decoder_.feed(block, decoded_);
    if (!discard_) store_.append(decoded_);
    return last ? Outcome::Data : Outcome::Running;
}

LogFetch::Outcome LogFetch::step(DeviceService& service, std::chrono::milliseconds budget) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        std::string block;
        try {
            block = device::logChunk(service, kind_, nextPosition(), kLoadBlock);
        } catch (const CallError& e) {
            return fail(e.what());
        }
        const Outcome o = take(block);
        if (o != Outcome::Running) return o;
        if (clock.elapsed() >= budget.count()) return Outcome::Running;
    }
}

}  // namespace gantrel
