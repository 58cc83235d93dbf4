#include "service/errors.h"

namespace gantrel {

namespace {
// The service's fault text may span lines (a Python traceback); the report
// on standard error stays one line. text() keeps it whole.
std::string oneLine(const std::string& text) {
    constexpr std::size_t kMax = 300;
    std::string out;
    for (char c : text) {
        if (out.size() >= kMax) {
            out += "...";
            break;
        }
        out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
    return out;
}
}  // namespace

Fault::Fault(int code, std::string text)
    : CallError("device fault " + std::to_string(code) + ": " + oneLine(text)), code_(code),
      text_(std::move(text)) {}

Fault::Fault(int code, std::string text, const std::string& origin)
    : CallError("device fault " + std::to_string(code) + ": " + oneLine(text) +
                (origin.empty() ? std::string() : " (" + origin + ")")),
      code_(code),
      text_(std::move(text)) {}

}  // namespace gantrel
