#pragma once
// The service's two log files, read a block at a time.

#include <cstdint>
#include <string>

#include "service/deviceservice.h"

namespace gantrel::device {

// Bytes asked for in one call.
inline constexpr int kLogBlock = 16384;
// The wire carries signed 32-bit integers: the last position a call can name.
inline constexpr std::int64_t kLastLogPosition = 2147483647;

enum class LogKind {
    Program,  // the PLC program's log (load_applog)
    Service,  // the service's own log (load_plclog)
};

// load_applog, load_plclog: up to `length` bytes from `position`, as the
// service sends them (a one-byte block may be a status: logBlockKind).
std::string logChunk(DeviceService& s, LogKind kind, std::int64_t position, int length);

// What a block of `asked` bytes asked for says: a block shorter than that
// holding exactly the one byte 0x16 (no access) or 0x19 (the file was
// restarted; read it again from 0) is a status reply, never log text.
enum class LogBlock { Data, NoAccess, Restarted };
LogBlock logBlockKind(const std::string& block, int asked);

}  // namespace gantrel::device
