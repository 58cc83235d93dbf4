/*
 * Wraps the service's program-folder and configuration methods: each function makes one call on
 * the DeviceService and checks or converts its reply, while the offers* helpers only test a method
 * list.
 */
#include "device/programcalls.h"

namespace gantrel::device {

Value serviceConfig(DeviceService& s) {
    Value reply = s.call("get_config");
    // The result is discarded; the call is there only for its type check, so a wrong reply fails
    // here.
    reply.asStruct();
    return reply;
}

Value programArchive(DeviceService& s, ArchiveKind kind, bool withConfig) {
    Value reply = s.call("plcdownload", {Value(kind == ArchiveKind::Zip ? "zip" : "tar"), Value(withConfig)});
    reply.asBytes();
    return reply;
}

bool cleanProgramFolder(DeviceService& s) {
    const Value reply = s.call("plcuploadclean");
    return reply.isBool() && reply.asBool();
}

std::vector<std::string> programFiles(DeviceService& s) {
    return s.call("get_filelist").asStringList();
}

bool offersFileList(const std::vector<std::string>& methods) { return hasMethod(methods, "get_filelist"); }

bool offersWatchMode(const std::vector<std::string>& methods) { return hasMethod(methods, "psstart"); }

}  // namespace gantrel::device
