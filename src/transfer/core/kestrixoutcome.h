#pragma once
// What a result code of set_kestrixrsc tells the operator, the same in the
// program dialog and in gantrelctl.

#include <cstdint>

namespace gantrel {

// 0 is success (its text depends on whether the driver reset was asked
// for), a positive code a stored configuration whose driver reset failed (a
// warning), a negative one a refusal. `text` is the untranslated key.
struct KestrixOutcome {
    enum class Kind { Success, Warning, Error };
    Kind kind;
    const char* text;
};
KestrixOutcome kestrixOutcome(std::int64_t code, bool reset);

}  // namespace gantrel
