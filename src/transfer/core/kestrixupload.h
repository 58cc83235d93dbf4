#pragma once
// Sending the Kestrix hardware configuration: the file's bytes as they are
// (not compressed) in one set_kestrixrsc call.

#include <cstdint>
#include <string>

#include "service/deviceservice.h"

namespace gantrel {

// Calls set_kestrixrsc with `data`, moved into the call's arguments, never
// copied: the configuration is held once in memory. The reply as it came;
// throws CallError.
Value sendKestrix(DeviceService& service, std::string data, bool reset);

// What a result code of set_kestrixrsc tells the operator: 0 success (its
// text depends on whether the driver reset was asked for), a positive code
// a stored configuration whose driver reset failed (a warning), a negative
// one a refusal. `text` is the untranslated key.
struct KestrixOutcome {
    enum class Kind { Success, Warning, Error };
    Kind kind;
    const char* text;
};
KestrixOutcome kestrixOutcome(std::int64_t code, bool reset);

}  // namespace gantrel
