#include "device/logs.h"

namespace gantrel::device {

std::string logChunk(DeviceService& s, LogKind kind, std::int64_t position, int length) {
    Value reply = s.call(kind == LogKind::Program ? "load_plclog" : "load_applog",
                         {Value(position), Value(length)});
    return reply.takeBytes();
}

}  // namespace gantrel::device
