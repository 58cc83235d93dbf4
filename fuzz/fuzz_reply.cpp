// The whole reply decoding as the client runs it: any bytes, in slices as
// curl might hand them over. It never crashes, and the slicing never changes
// the outcome.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "replyoutcome.h"
#include "service/replydecoder.h"
#include "service/xmlcodec.h"

using namespace gantrel;
using namespace gantrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the slicing; the rest is the reply.
    const unsigned seed = bytes[0];
    const char* xml = reinterpret_cast<const char*>(bytes + 1);
    const std::size_t n = size - 1;

    const Outcome whole = outcomeOf([&] { return decodeResponse(xml, n); });
    const Outcome sliced = outcomeOf([&] {
        ReplyDecoder decoder;
        std::uint32_t state = seed * 2654435761u + 1;
        for (std::size_t from = 0; from < n;) {
            state = state * 1103515245u + 12345u;
            const std::size_t len = std::min<std::size_t>(n - from, 1 + (state >> 16) % 97);
            decoder.feed(xml + from, len);
            from += len;
        }
        return decoder.finish();
    });
    if (!(whole == sliced)) differ("slicing changed the outcome", whole, sliced);
    return 0;
}
