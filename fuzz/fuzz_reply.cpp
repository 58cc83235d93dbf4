// The whole reply decoding as the client runs it: any bytes, in slices as
// curl might hand them over, with any announced size for a byte string. It
// never crashes, and neither the slicing nor the announced size changes the
// outcome.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "replyoutcome.h"
#include "service/replydecoder.h"
#include "service/xmlcodec.h"

using namespace gantrel;
using namespace gantrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 3) return 0;
    // The first byte chooses the slicing, the next two the announced size;
    // the rest is the reply.
    const unsigned seed = bytes[0];
    const std::uint64_t expected = (std::uint64_t{bytes[1]} << 8 | bytes[2]) * 7;
    const char* xml = reinterpret_cast<const char*>(bytes + 3);
    const std::size_t n = size - 3;

    const Outcome whole = outcomeOf([&] { return decodeResponse(xml, n); });
    const Outcome sliced = outcomeOf([&] {
        ReplyDecoder decoder;
        decoder.expectBytes(expected);
        std::uint32_t state = seed * 2654435761u + 1;
        for (std::size_t from = 0; from < n;) {
            state = state * 1103515245u + 12345u;
            // Mostly short writes, where a slice often starts inside a group
            // of base64 left over from the one before.
            const std::size_t most = (state >> 28) < 12 ? 13 : 4099;
            const std::size_t len = std::min<std::size_t>(n - from, 1 + (state >> 8) % most);
            decoder.feed(xml + from, len);
            from += len;
        }
        return decoder.finish();
    });
    if (!(whole == sliced)) differ("slicing changed the outcome", whole, sliced);
    return 0;
}
