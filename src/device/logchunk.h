#pragma once
// One block of a log file on the device, with its status replies told apart
// from data. The log window and gantrelctl's logs read through this.

#include <cstdint>
#include <limits>
#include <string>

#include "service/deviceservice.h"

namespace gantrel::device {

enum class LogFile {
    Service,  // the service's own log (load_plclog)
    Program,  // the PLC program's log (load_applog)
};

// Bytes asked for in one call.
inline constexpr int kLogBlock = 16384;
// The wire carries signed 32-bit integers: the last position a call can name.
inline constexpr std::int64_t kLastLogPosition = std::numeric_limits<std::int32_t>::max();

struct LogChunk {
    enum class Kind {
        Data,       // `bytes` from the position asked for
        NoAccess,   // the single byte 0x16: the service cannot read the file
        Restarted,  // the single byte 0x19: read again from 0
    };
    Kind kind = Kind::Data;
    std::string bytes;
    // Fewer bytes than asked for: the end of the file was reached.
    bool last() const { return bytes.size() < std::size_t(kLogBlock); }
};

// The remote method name of `file`, for reports.
const char* logMethod(LogFile file);
// True when the method list offers reading the logs (services from 0.4.1).
bool offersLogs(const std::vector<std::string>& methods);

// One call from `start` (bounded to kLastLogPosition). Throws CallError on a
// failed call, a reply that is not a byte string or that holds more bytes
// than were asked for.
LogChunk loadLogChunk(DeviceService& s, LogFile file, std::int64_t start);

}  // namespace gantrel::device
