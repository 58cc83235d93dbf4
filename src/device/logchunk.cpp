/*
 * Reads one log block and tells the two one-byte status replies apart from log text. The start is
 * clamped into the wire's range, the reply's size is checked against the block asked for, and a
 * lone status byte becomes a Kind with the bytes emptied.
 */
#include "device/logchunk.h"

#include <algorithm>

namespace gantrel::device {

namespace {
constexpr char kNoAccess = 0x16;
constexpr char kRestarted = 0x19;
}  // namespace

const char* logMethod(LogFile file) {
    return file == LogFile::Service ? "load_plclog" : "load_applog";
}

bool offersLogs(const std::vector<std::string>& methods) {
    return hasMethod(methods, "load_plclog");
}

LogChunk loadLogChunk(DeviceService& s, LogFile file, std::int64_t start) {
    // A negative start becomes 0 and one above kLastLogPosition becomes kLastLogPosition; for
    // example, -5 reads from 0.
    const std::int64_t at = std::clamp<std::int64_t>(start, 0, kLastLogPosition);
    Value reply = s.call(logMethod(file), {Value(at), Value(kLogBlock)});
    LogChunk chunk;
    chunk.bytes = reply.asBytes();
    // Checked before status detection, so an oversized reply always throws.
    if (chunk.bytes.size() > std::size_t(kLogBlock)) {
        throw ReplyError(std::string(logMethod(file)) + ": " + std::to_string(chunk.bytes.size()) +
                         " bytes returned where at most " + std::to_string(kLogBlock) +
                         " were asked for" + reply.originSuffix());
    }
    if (chunk.bytes.size() == 1 && (chunk.bytes[0] == kNoAccess || chunk.bytes[0] == kRestarted)) {
        chunk.kind = chunk.bytes[0] == kNoAccess ? LogChunk::Kind::NoAccess : LogChunk::Kind::Restarted;
        // A status chunk keeps no bytes, so last() reports true for it.
        chunk.bytes.clear();
    }
    return chunk;
}

}  // namespace gantrel::device
