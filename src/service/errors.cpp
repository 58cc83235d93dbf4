#include "service/errors.h"

namespace gantrel {

Fault::Fault(int code, std::string text)
    : CallError("device fault " + std::to_string(code) + ": " + text), code_(code),
      text_(std::move(text)) {}

}  // namespace gantrel
