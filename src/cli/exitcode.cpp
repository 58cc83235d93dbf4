/*
 * Folds per-controller codes into one, e.g. {3,3} gives 3, {0,4} gives 1 and {4,3} gives 1; an
 * empty list counts as success.
 */
#include "cli/exitcode.h"

namespace gantrel::cli {

ExitCode combinedExitCode(const std::vector<ExitCode>& codes) {
    if (codes.empty()) return ExitCode::Success;
    bool anyFailed = false;
    bool allAlike = true;
    for (ExitCode c : codes) {
        anyFailed = anyFailed || c != ExitCode::Success;
        allAlike = allAlike && c == codes.front();
    }
    if (!anyFailed) return ExitCode::Success;
    return allAlike ? codes.front() : ExitCode::Failed;
}

}  // namespace gantrel::cli
