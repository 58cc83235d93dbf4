#pragma once
// Base64 as XML-RPC byte strings carry it, in pieces: a strict decoder that
// takes the text slice by slice as a reply arrives, and the line layout our
// requests use, produced from any offset so that a request can be sent
// without ever holding its base64 text.

#include <cstddef>
#include <cstdint>
#include <string>

namespace gantrel::base64 {

// Characters of canonical base64 (with padding, no line breaks) for n bytes.
constexpr std::uint64_t encodedSize(std::uint64_t n) { return (n + 2) / 3 * 4; }

// Writes the canonical base64 of `n` bytes at `in` to `out`
// (encodedSize(n) characters).
void encode(const char* in, std::size_t n, char* out);

// The request layout: lines of 76 characters (57 bytes), each ended
// by CR LF, and at least one line, so n == 0 gives a bare CR LF.
inline constexpr std::size_t kLineBytes = 57;
inline constexpr std::size_t kLineChars = 76 + 2;
constexpr std::uint64_t wrappedSize(std::uint64_t n) {
    const std::uint64_t lines = n == 0 ? 1 : (n + kLineBytes - 1) / kLineBytes;
    return encodedSize(n) + 2 * lines;
}
// Copies up to `max` characters of the wrapped text of `n` bytes at `in`,
// starting at character `offset`; returns how many.
std::size_t readWrapped(const char* in, std::uint64_t n, std::uint64_t offset, char* out,
                        std::size_t max);

// Decodes base64 that may arrive in any number of slices. It is strict: XML
// white space may stand anywhere, '=' only as the last one or two characters
// of the final group, nothing else. Python's decoder skips what it does not
// know; here that is refused, since a byte string read past a stray
// character or a padding in the middle would be garbage taken as success.
class Decoder {
public:
    // Room that decoding `n` more characters needs: up to three characters
    // of a group may wait from earlier slices, so whole groups can be one
    // more than n / 4; and the fast loop stores eight bytes for every six
    // it writes, two past the last group.
    static constexpr std::size_t maxOutput(std::size_t n) { return (n + 3) / 4 * 3 + 2; }

    // Decodes `n` characters into `out` (room for maxOutput(n)). Returns the
    // count of characters taken: n, or the position of the first refused
    // one. `written` is set to the bytes written; only whole groups of four
    // are written, a partial group waits in the decoder.
    std::size_t decode(const char* text, std::size_t n, char* out, std::size_t& written);

    // True when the text so far ends where a byte string may end: after a
    // whole group, or after a final group padded correctly.
    bool complete() const;
    // Writes the bytes of a padded final group (0 to 2) to `out`; call only
    // when complete().
    std::size_t finish(char* out) const;

    // The characters taken but not yet decoded (a partial group, then its
    // padding), white space left out. With the decoded bytes re-encoded in
    // front, this gives text that any decoder reads as it read the original.
    std::string pending() const;

private:
    std::uint32_t acc_ = 0;
    int count_ = 0;  // characters of the current group
    int pad_ = 0;
    char chars_[4] = {};
};

}  // namespace gantrel::base64
