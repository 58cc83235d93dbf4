/*
 * Encodes canonical base64, produces the wrapped request layout from any offset, and decodes
 * strictly in slices. Decoding reads each character through four tables, one per position in a
 * group, so a whole group is checked and assembled at once. Decoder keeps a partial group in acc_,
 * count_, pad_ and chars_ between decode calls, so a group may span slices. After the last slice,
 * complete(), finish() and pending() read that state. readWrapped encodes only the lines it
 * touches, so any window of the text can be produced without building the rest.
 */
#include "service/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace gantrel::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A character's six bits already in place for each position of a group,
// so that a group is four lookups and three ORs; kBad marks every other
// character in all four tables.
constexpr std::uint32_t kBad = 0x01000000;
// Built at compile time: every entry starts as kBad, then each of the 64 alphabet characters gets
// its index shifted into place, e.g. 'B' (index 1) in kSecond is 1 << 12 = 4096. kBad is bit 24,
// above all shifted values, so it survives the OR of four lookups.
template <int Shift>
constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> t{};
    for (auto& x : t) x = kBad;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint32_t>(i) << Shift;
    return t;
}
constexpr auto kFirst = makeTable<18>();
constexpr auto kSecond = makeTable<12>();
constexpr auto kThird = makeTable<6>();
constexpr auto kFourth = makeTable<0>();

// The 24 bits of the group at p, or kBad set.
inline std::uint32_t group(const unsigned char* p) {
    // A bad character in any of the four positions sets kBad in the result, so one test rejects
    // the whole group.
    return kFirst[p[0]] | kSecond[p[1]] | kThird[p[2]] | kFourth[p[3]];
}

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void encode(const char* in, std::size_t n, char* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t q = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
        out[0] = kAlphabet[q >> 18];
        out[1] = kAlphabet[(q >> 12) & 63];
        out[2] = kAlphabet[(q >> 6) & 63];
        out[3] = kAlphabet[q & 63];
        out += 4;
    }
    // rest is 1 or 2: one byte gives two characters and "==", two bytes give three and "=". E.g. n
    // = 4 is one full group plus rest 1, eight characters in all, as encodedSize(4) says.
    if (const std::size_t rest = n - i) {
        const std::uint32_t q = (std::uint32_t{p[i]} << 16) | (rest == 2 ? std::uint32_t{p[i + 1]} << 8 : 0);
        out[0] = kAlphabet[q >> 18];
        out[1] = kAlphabet[(q >> 12) & 63];
        out[2] = rest == 2 ? kAlphabet[(q >> 6) & 63] : '=';
        out[3] = '=';
    }
}

// Each pass encodes the whole line that holds offset and copies from pos on, so a window that
// starts or ends mid-line encodes that line once per call.
std::size_t readWrapped(const char* in, std::uint64_t n, std::uint64_t offset, char* out,
                        std::size_t max) {
    const std::uint64_t total = wrappedSize(n);
    std::size_t done = 0;
    while (done < max && offset < total) {
        // Every line but the last is whole, so the offset alone finds its line.
        const std::uint64_t line = offset / kLineChars;
        const std::size_t pos = static_cast<std::size_t>(offset % kLineChars);
        const std::uint64_t from = line * kLineBytes;
        const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(kLineBytes, n - from));
        const std::size_t chars = static_cast<std::size_t>(encodedSize(bytes)) + 2;
        char* to = out + done;
        char line_[kLineChars];
        // A line that starts at the offset and fits in the room left is encoded straight into out.
        // Otherwise it goes to line_, and only the part from pos, capped by max - done, is copied.
        const bool direct = pos == 0 && max - done >= chars;
        char* target = direct ? to : line_;
        encode(in + from, bytes, target);
        target[chars - 2] = '\r';
        target[chars - 1] = '\n';
        std::size_t k = chars - pos;
        if (!direct) {
            k = std::min(k, max - done);
            std::memcpy(to, line_ + pos, k);
        }
        done += k;
        offset += k;
    }
    return done;
}

// The fast loops run only between groups. White space, '=', a bad character or fewer than four
// characters left send the text to the per-character path, which collects characters in acc_ and
// emits three bytes per four. A break leaves p at the refused character, which becomes the return
// value.
std::size_t Decoder::decode(const char* text, std::size_t n, char* out, std::size_t& written) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = p + n;
    char* w = out;
    while (p < end) {
        // Whole groups between line breaks: the bulk of the text, two at a
        // time where one store can take both (it writes two bytes past
        // them, inside the room the caller gives for this slice).
        if (count_ == 0 && pad_ == 0) {
            if constexpr (std::endian::native == std::endian::little) {
                while (end - p >= 8) {
                    const std::uint32_t a = group(p), b = group(p + 4);
                    // If either group holds a bad character, the three-byte loop below still
                    // decodes a when a is good.
                    if ((a | b) & kBad) break;
                    // a and b are shifted to bits 63..40 and 39..16; the byte swap puts them in
                    // memory order as six data bytes then two zero bytes. The next store or the
                    // slack in maxOutput covers those two.
                    const std::uint64_t both =
                        __builtin_bswap64((std::uint64_t{a} << 40) | (std::uint64_t{b} << 16));
                    std::memcpy(w, &both, sizeof both);
                    w += 6;
                    p += 8;
                }
            }
            while (end - p >= 4) {
                const std::uint32_t q = group(p);
                if (q & kBad) break;
                w[0] = static_cast<char>(q >> 16);
                w[1] = static_cast<char>(q >> 8);
                w[2] = static_cast<char>(q);
                w += 3;
                p += 4;
            }
            if (p == end) break;
        }
        const char c = static_cast<char>(*p);
        if (isSpace(c)) {
            ++p;
            continue;
        }
        if (c == '=') {
            // Padding completes a group of at least two characters.
            if (count_ < 2 || count_ + pad_ >= 4) break;
            ++pad_;
            ++p;
            continue;
        }
        const std::uint32_t d = kFourth[static_cast<unsigned char>(c)];
        // A data character after padding is refused, since padding only ends the final group.
        if ((d & kBad) || pad_ > 0) break;
        acc_ = (acc_ << 6) | d;
        // The raw characters are kept only so pending() can give them back.
        chars_[count_] = c;
        ++p;
        if (++count_ == 4) {
            *w++ = static_cast<char>(acc_ >> 16);
            *w++ = static_cast<char>(acc_ >> 8);
            *w++ = static_cast<char>(acc_);
            acc_ = 0;
            count_ = 0;
        }
    }
    written = static_cast<std::size_t>(w - out);
    return static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(text));
}

bool Decoder::complete() const {
    return (count_ == 0 && pad_ == 0) || (count_ == 2 && pad_ == 2) || (count_ == 3 && pad_ == 1);
}

// Two characters leave 12 bits in acc_, and the byte is the top eight (>> 4). Three leave 18, and
// the bytes are >> 10 and >> 2. The low 4 or 2 bits are dropped.
std::size_t Decoder::finish(char* out) const {
    if (count_ == 2 && pad_ == 2) {
        out[0] = static_cast<char>(acc_ >> 4);
        return 1;
    }
    if (count_ == 3 && pad_ == 1) {
        out[0] = static_cast<char>(acc_ >> 10);
        out[1] = static_cast<char>(acc_ >> 2);
        return 2;
    }
    return 0;
}

std::string Decoder::pending() const {
    return std::string(chars_, static_cast<std::size_t>(count_)) +
           std::string(static_cast<std::size_t>(pad_), '=');
}

}  // namespace gantrel::base64
