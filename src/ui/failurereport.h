#pragma once
// A failure the operator is not shown: a remote call whose failure ends the
// handler that met it, where a box would say nothing the window does not
// already show. It goes to standard error as one line,
// "gantrel: <window>: <what>: <why>", so a support session can still find it.
// Never pass it anything secret.

#include <exception>
#include <string_view>

namespace gantrel {

class FailureReport {
public:
    // `window` names where the failures happen ("watch mode"); none for the
    // main window.
    constexpr explicit FailureReport(const char* window = nullptr) : window_(window) {}

    void operator()(std::string_view what, std::string_view why) const;
    void operator()(std::string_view what, const std::exception& e) const { (*this)(what, e.what()); }

private:
    const char* window_;
};

}  // namespace gantrel
