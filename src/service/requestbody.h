#pragma once
// The text of a methodCall as curl sends it, produced piece by piece.
//
// A byte string (an upload's gzip stream) is not encoded up front: its
// base64 lines are made from the caller's buffer while curl reads, so
// neither the base64 text nor the whole request is ever in memory. The bytes
// sent are exactly encodeCall's for the whole call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "service/value.h"

namespace gantrel {

class RequestBody {
public:
    // Throws TransportError(BadRequest) where encodeCall does, before
    // anything is sent. Keeps pointers to the byte strings among `params`,
    // which must outlive the body.
    RequestBody(const std::string& method, const ValueList& params);

    std::uint64_t size() const { return size_; }
    // Copies up to `max` bytes of the text from `offset` on; returns how
    // many (0 at the end). Any offset may be asked for again.
    std::size_t read(std::uint64_t offset, char* out, std::size_t max) const;
    // The whole text at once.
    std::string text() const;
    // True when byte strings are sent from the caller's buffers rather than
    // from a text made up front.
    bool spliced() const { return pieces_.size() > 1; }

private:
    // Literal text, or the wrapped base64 of a byte string.
    struct Piece {
        std::string text;
        const std::string* bytes = nullptr;
        std::uint64_t start = 0;
        std::uint64_t size = 0;
    };
    std::vector<Piece> pieces_;
    std::uint64_t size_ = 0;
};

}  // namespace gantrel
