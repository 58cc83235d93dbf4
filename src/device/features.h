#pragma once
// What an older service lacks, told by the method list the probe read.

#include <string>
#include <vector>

namespace gantrel::device {

// Reading the two logs (services from 0.4.1).
bool offersLogs(const std::vector<std::string>& methods);
// Watch mode: the process image and writing outputs (services from 0.5.3).
bool offersWatchMode(const std::vector<std::string>& methods);
// The program folder's file list.
bool offersFileList(const std::vector<std::string>& methods);

}  // namespace gantrel::device
