/*
 * Builds the whole line first and writes it with one fputs to standard error, so the prefix, what
 * and why stay together.
 */
#include "ui/failurereport.h"

#include <cstdio>
#include <string>

namespace gantrel {

void FailureReport::operator()(std::string_view what, std::string_view why) const {
    std::string line = "gantrel: ";
    // Without a window name the line starts with just "gantrel: ".
    if (window_) line.append(window_).append(": ");
    line.append(what).append(": ").append(why).append("\n");
    std::fputs(line.c_str(), stderr);
}

}  // namespace gantrel
