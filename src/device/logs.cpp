/*
 * Fetches raw log blocks and classifies them afterwards; the position is passed on unchecked.
 */
#include "device/logs.h"

namespace gantrel::device {

std::string logChunk(DeviceService& s, LogKind kind, std::int64_t position, int length) {
    Value reply = s.call(kind == LogKind::Program ? "load_applog" : "load_plclog",
                         {Value(position), Value(length)});
    return reply.takeBytes();
}

LogBlock logBlockKind(const std::string& block, int asked) {
    constexpr char kNoAccess = 0x16;
    constexpr char kRestarted = 0x19;
    // Only a one-byte block from a request for more than one byte can be a status: asking for 1
    // byte and getting 0x16 is data.
    if (block.size() != 1 || asked <= 1) return LogBlock::Data;
    if (block[0] == kNoAccess) return LogBlock::NoAccess;
    if (block[0] == kRestarted) return LogBlock::Restarted;
    return LogBlock::Data;
}

}  // namespace gantrel::device
