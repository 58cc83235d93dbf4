#pragma once
// The service's two log files, read a block at a time.

#include <cstdint>
#include <string>

#include "service/deviceservice.h"

namespace gantrel::device {

enum class LogKind { Program, Service };

// load_plclog, load_applog: up to `length` bytes from `position`, as the
// service sends them (a one-byte block may be a status; the caller knows).
std::string logChunk(DeviceService& s, LogKind kind, std::int64_t position, int length);

}  // namespace gantrel::device
