// The byte-string path against xmlrpc-c's general decoding of the same
// reply: the same bytes, the same fault, or both failing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "replyoutcome.h"
#include "service/xmlcodec.h"

using namespace gantrel;
using namespace gantrel::fuzz;

// Three readings of the same reply are compared: the general and the specialised decoder must end
// alike, and the byte-string path may only decline with an empty optional or return exactly the
// general decoder's value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const char* xml = reinterpret_cast<const char*>(bytes);
    const Outcome general = outcomeOf([&] { return decodeResponseGeneric(xml, size); });
    const Outcome ours = outcomeOf([&] { return decodeResponse(xml, size); });
    if (!(general == ours)) differ("decodeResponse differs from xmlrpc-c", general, ours);
    std::optional<Value> fast;
    try {
        fast = decodeByteStringReply(std::string_view(xml, size));
    } catch (const CallError&) {
        // Throwing is never allowed on this path, even for a reply the other two decoders both
        // reject.
        differ("the byte-string path threw", general, ours);
    }
    // A value from the byte-string path is wrapped as a Value outcome so that the report shows it
    // next to the general result.
    if (fast && !(general.kind == Outcome::Kind::Value && general.value == *fast)) {
        Outcome f;
        f.kind = Outcome::Kind::Value;
        f.value = *fast;
        differ("the byte-string path accepted what xmlrpc-c reads otherwise", general, f);
    }
    return 0;
}
