#pragma once
// gantrelctl's exit codes, one table: the usage text, the manual page and
// the README show it, and a test holds every row to what the program does.

#include <QString>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace gantrel::cli {

enum class ExitCode : int {
    Success = 0,       // every controller did what was asked
    Failed = 1,        // the operation failed on at least one controller
    Usage = 2,         // wrong usage: nothing was sent
    NoConnection = 3,  // a controller could not be reached or did not answer the probe
    Refused = 4,       // refused by the access level or an older service
};

struct ExitCodeRow {
    ExitCode code;
    const char* meaning;
};

inline constexpr std::array<ExitCodeRow, 5> kExitCodes{{
    {ExitCode::Success, "success on every controller"},
    {ExitCode::Failed, "the operation failed on at least one controller"},
    {ExitCode::Usage, "wrong usage; nothing was sent"},
    {ExitCode::NoConnection, "could not connect to the controller"},
    {ExitCode::Refused, "refused by the access level or an older service"},
}};

// The process's exit code for the outcomes of several controllers: 0 when
// all succeeded; a code shared by every controller when all failed alike
// (all unreachable: 3); otherwise 1 when any failed.
ExitCode combinedExitCode(const std::vector<ExitCode>& codes);

// A failure of one controller's work that decides its exit code; what() is
// the one line for standard error, without the controller's name.
class Failure : public std::runtime_error {
public:
    Failure(ExitCode code, const std::string& what) : std::runtime_error(what), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

// Ends one controller's work as failed (exit code 1) with `text`.
[[noreturn]] inline void failed(const QString& text) {
    throw Failure(ExitCode::Failed, text.toStdString());
}

// Wrong usage, found before any controller is asked.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace gantrel::cli
