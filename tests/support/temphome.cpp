/*
 * Points the settings home at a temporary folder while alive, then restores the previous home.
 */
#include "support/temphome.h"

#include "settings/mytools.h"

namespace gantrel::test {

TempHome::TempHome() : previous_(homedir()) { setHomedir(dir_.path()); }
TempHome::~TempHome() { setHomedir(previous_); }

}  // namespace gantrel::test
