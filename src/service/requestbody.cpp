/*
 * Builds the request text as a list of pieces, literal text or a byte string kept by pointer, each
 * with its start offset and length in the sent text, then serves any range by walking that list; a
 * byte piece is read through base64::readWrapped.
 */
#include "service/requestbody.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "service/base64.h"
#include "service/xmlcodec.h"

namespace gantrel {

namespace {

// Literal text gathers into one piece until a byte string comes; a byte
// string is a piece that only points at the caller's buffer.
class PieceWriter : public CallWriter {
public:
    struct Piece {
        std::string text;
        const std::string* bytes = nullptr;
    };
    // Starts with one empty text piece, so the first text has somewhere to go; a call with no byte
    // string stays a single piece.
    std::vector<Piece> pieces{Piece{}};

    void text(std::string_view s) override {
        // A byte piece holds no text, so text after it needs a new piece.
        if (pieces.back().bytes) pieces.emplace_back();
        pieces.back().text.append(s);
    }
    void bytes(const std::string& data) override { pieces.push_back({{}, &data}); }
};

}  // namespace

RequestBody::RequestBody(const std::string& method, const ValueList& params) {
    PieceWriter out;
    writeCall(method, params, out);
    for (auto& p : out.pieces) {
        // A byte piece counts its wrapped base64 length, so starts are offsets in the sent text.
        const std::uint64_t n = p.bytes ? base64::wrappedSize(p.bytes->size()) : p.text.size();
        pieces_.push_back({std::move(p.text), p.bytes, size_, n});
        size_ += n;
    }
}

std::size_t RequestBody::read(std::uint64_t offset, char* out, std::size_t max) const {
    std::size_t done = 0;
    for (const Piece& p : pieces_) {
        if (done == max) break;
        // Pieces of 10 and 20 bytes at offset 15: the first is skipped and the copy begins 5 bytes
        // into the second.
        if (offset >= p.start + p.size) continue;
        const std::uint64_t within = offset - p.start;
        std::size_t n;
        if (p.bytes) {
            n = base64::readWrapped(p.bytes->data(), p.bytes->size(), within, out + done, max - done);
        } else {
            n = static_cast<std::size_t>(std::min<std::uint64_t>(p.size - within, max - done));
            std::memcpy(out + done, p.text.data() + within, n);
        }
        done += n;
        // Moving the offset on makes the next piece start at its beginning.
        offset += n;
    }
    return done;
}

std::string RequestBody::text() const {
    std::string out(static_cast<std::size_t>(size_), '\0');
    out.resize(read(0, out.data(), out.size()));
    return out;
}

}  // namespace gantrel
