/*
 * Names the opcodes the reader refuses, checks a byte run against the UTF-8 form the runtime
 * writes, and encodes one code point as UTF-8. The functions keep no state, and validUtf8 and
 * appendUtf8 agree on surrogates: both treat them as ordinary three-byte values.
 */
#include "storage/pickleops.h"

#include <cstring>

namespace gantrel::detail {

const char* opName(unsigned char op) {
    switch (op) {
    case GLOBAL: return "GLOBAL";
    case STACK_GLOBAL: return "STACK_GLOBAL";
    case INST: return "INST";
    case REDUCE: return "REDUCE";
    case BUILD: return "BUILD";
    case OBJ: return "OBJ";
    case NEWOBJ: return "NEWOBJ";
    case NEWOBJ_EX: return "NEWOBJ_EX";
    case PERSID: return "PERSID";
    case BINPERSID: return "BINPERSID";
    case EXT1: return "EXT1";
    case EXT2: return "EXT2";
    case EXT4: return "EXT4";
    case EMPTY_SET: return "EMPTY_SET";
    case ADDITEMS: return "ADDITEMS";
    case FROZENSET: return "FROZENSET";
    case BYTEARRAY8: return "BYTEARRAY8";
    case NEXT_BUFFER: return "NEXT_BUFFER";
    case READONLY_BUFFER: return "READONLY_BUFFER";
    default: return "?";
    }
}

// Walks the bytes once. A lead byte picks the sequence length and the allowed range of the first
// continuation byte, and later continuation bytes only need the 10xxxxxx pattern. Empty input is
// valid.
bool validUtf8(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            // A word with no high bit set is eight ASCII bytes. Any other word leaves the loop,
            // and its bytes go through the byte-wise check.
            if (w & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // After 0xE0, a second byte below 0xA0 would be an overlong form. 0xED keeps the full
            // range, so surrogates pass.
            if (c == 0xE0)
                lo = 0xA0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            // 0xF0 needs a second byte of at least 0x90, and 0xF4 at most 0x8F, so nothing beyond
            // U+10FFFF passes.
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (n - i < len)
            return false;
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// Does no range check. Example: 0xE9 gives 0xC3 (0xC0 | 0xE9 >> 6), then 0xA9 (0x80 | 0x29).
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace gantrel::detail
