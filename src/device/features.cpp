/*
 * Each feature question is answered by looking for one remote method in the method list the probe
 * read.
 */
#include "device/features.h"

#include "service/deviceservice.h"

namespace gantrel::device {

bool offersLogs(const std::vector<std::string>& methods) { return hasMethod(methods, "load_plclog"); }

bool offersWatchMode(const std::vector<std::string>& methods) { return hasMethod(methods, "psstart"); }

bool offersFileList(const std::vector<std::string>& methods) { return hasMethod(methods, "get_filelist"); }

}  // namespace gantrel::device
