#pragma once
// Runs one command on every target, at most `jobs` controllers at a time,
// each on a thread of its own with a client of its own. A failure of one
// controller ends only that controller's work.

#include <functional>
#include <vector>

#include "cli/session.h"
#include "cli/targets.h"

namespace gantrel::cli {

using Work = std::function<void(Session&, Outcome&)>;

// One Outcome per target, in the targets' order. Exceptions of the work
// become the outcome's code and error line: Failure keeps its code; a failed
// call, a refused file or anything else is a failed operation (1).
std::vector<Outcome> runOnTargets(const std::vector<Target>& targets, int jobs, Reporter& reporter,
                                  const Work& work);

// One target's work with the same mapping of exceptions.
Outcome runOnTarget(const Target& target, Reporter& reporter, const Work& work);

}  // namespace gantrel::cli
