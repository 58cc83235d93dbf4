#pragma once
// The program folder on the device and the configuration as a whole: one
// function per remote method with its reply checks.

#include <string>
#include <vector>

#include "service/deviceservice.h"

namespace gantrel::device {

// get_config: the service's configuration, a mapping. Throws ReplyError
// when the reply is not one.
Value serviceConfig(DeviceService& s);

enum class ArchiveKind { Zip, Tar };
// plcdownload: the program as one archive (a gzip TAR under "sorbel/", or
// a ZIP), with the hardware configuration beside it when asked for. The
// reply is returned whole and checked to be a byte string, so its bytes are
// never copied.
Value programArchive(DeviceService& s, ArchiveKind kind, bool withConfig);

// plcuploadclean: true only when the service replied boolean true.
bool cleanProgramFolder(DeviceService& s);

// get_filelist: the program folder's files, relative '/'-joined names.
std::vector<std::string> programFiles(DeviceService& s);
// True when the method list offers the file list.
bool offersFileList(const std::vector<std::string>& methods);

// True when the method list offers watch mode (services from 0.5.3).
bool offersWatchMode(const std::vector<std::string>& methods);

}  // namespace gantrel::device
