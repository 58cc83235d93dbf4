#include "logs/store/logtext.h"

#include <QStringDecoder>
#include <bit>
#include <cstring>

namespace gantrel {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the sequence a lead byte opens, or 0 for a byte that cannot
// open one (continuation bytes, C0, C1, F5..FF).
int sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The range the second byte must lie in after `lead`: excludes overlong
// forms, surrogates and code points past U+10FFFF.
bool secondByteFits(unsigned char lead, unsigned char second) {
    switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return second >= 0x80 && second <= 0xBF;
    }
}

bool fits(unsigned char lead, std::size_t index, unsigned char byte) {
    return index == 1 ? secondByteFits(lead, byte) : (byte & 0xC0) == 0x80;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether one of the eight bytes of `w` (all below 0x80) is `byte`.
bool hasByte(std::uint64_t w, unsigned char byte) {
    const std::uint64_t x = w ^ (kOnes * byte);
    return ((x - kOnes) & ~x & kHighs) != 0;
}

constexpr unsigned char kEscape = 0x1B;
constexpr std::size_t kIncomplete = std::size_t(-1);

// The length of the control sequence (ESC [ parameters intermediates final,
// as ECMA-48 writes it) at the start of `p`, 0 when there is none there, or
// kIncomplete when the bytes end before it does. Colours and cursor moves
// that programs write for a terminal are such sequences; a log view has no
// use for them.
std::size_t controlSequenceLength(const unsigned char* p, std::size_t n) {
    if (n < 2) return kIncomplete;
    if (p[1] != '[') return 0;
    std::size_t k = 2;
    while (k < n && k < kMaxControlSequence && p[k] >= 0x30 && p[k] <= 0x3F) ++k;
    while (k < n && k < kMaxControlSequence && p[k] >= 0x20 && p[k] <= 0x2F) ++k;
    if (k == kMaxControlSequence) return 0;  // too long to be one: shown as it is
    if (k == n) return kIncomplete;
    return p[k] >= 0x40 && p[k] <= 0x7E ? k + 1 : 0;
}

// Decodes `in` into `out`; returns how many bytes were used. The rest (an
// incomplete character or a CR at the very end) waits for more bytes.
std::size_t decode(std::string_view in, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII without CR or ESC goes across as it is, eight bytes at a time.
        std::size_t j = i;
        for (std::uint64_t w; j + 8 <= n; j += 8) {
            std::memcpy(&w, p + j, 8);
            if ((w & kHighs) != 0 || hasByte(w, '\r') || hasByte(w, kEscape)) break;
        }
        while (j < n && p[j] < 0x80 && p[j] != '\r' && p[j] != kEscape) ++j;
        out.append(in.data() + i, j - i);
        i = j;
        if (i == n) break;

        const unsigned char lead = p[i];
        if (lead == '\r') {
            if (i + 1 == n) break;  // its LF may be in the next block
            out += '\n';
            i += p[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        if (lead == kEscape) {
            const std::size_t sequence = controlSequenceLength(p + i, n - i);
            if (sequence == kIncomplete) break;  // its end may be in the next block
            if (sequence > 0) {
                i += sequence;
            } else {
                out += char(kEscape);
                ++i;
            }
            continue;
        }
        const auto len = std::size_t(sequenceLength(lead));
        if (len == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t k = 1;
        while (k < len && i + k < n && fits(lead, k, p[i + k])) ++k;
        if (k == len) {
            out.append(in.data() + i, len);
            i += len;
        } else if (i + k == n) {
            break;  // a character still being written
        } else {
            out += kReplacement;  // the maximal part that could have begun one
            i += k;
        }
    }
    return i;
}

}  // namespace

std::size_t incompleteUtf8Tail(std::string_view bytes) {
    // A sequence is at most four bytes, so its lead lies within the last three.
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto lead = static_cast<unsigned char>(bytes[n - back]);
        if ((lead & 0xC0) == 0x80) continue;  // continuation: look further back
        const auto len = std::size_t(sequenceLength(lead));
        if (len <= back) return 0;
        for (std::size_t i = 1; i < back; ++i)
            if (!fits(lead, i, static_cast<unsigned char>(bytes[n - back + i]))) return 0;
        return back;
    }
    return 0;
}

void LogText::feed(std::string_view bytes, std::string& out) {
    std::string_view whole = bytes;
    if (!held_.empty()) {
        joined_.assign(held_);
        joined_.append(bytes);
        whole = joined_;
    }
    out.reserve(out.size() + whole.size());
    const std::size_t used = decode(whole, out);
    held_.assign(whole.substr(used));
}

std::int64_t utf16Length(std::string_view utf8) {
    // Every byte but a continuation byte (10xxxxxx) starts a character; one
    // of four bytes (11110xxx) starts two units. Eight bytes at a time: the
    // positions are lines and offsets all over the view, so this runs often.
    std::int64_t units = 0;
    std::size_t i = 0;
    for (std::uint64_t w; i + 8 <= utf8.size(); i += 8) {
        std::memcpy(&w, utf8.data() + i, 8);
        const std::uint64_t continuation = w & ~(w << 1) & kHighs;
        const std::uint64_t fourByteLead = w & (w << 1) & (w << 2) & (w << 3) & kHighs;
        units += 8 - std::popcount(continuation) + std::popcount(fourByteLead);
    }
    for (; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        units += (b & 0xC0) != 0x80;
        units += b >= 0xF0;
    }
    return units;
}

std::int64_t utf8Length(QStringView text) {
    std::int64_t bytes = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

void showControls(QString& text) {
    const qsizetype n = text.size();
    const QChar* c = text.constData();
    qsizetype i = 0;
    while (i < n && (c[i].unicode() >= 0x20 || c[i] == u'\t' || c[i] == u'\n')) ++i;
    if (i == n) return;  // the common case: nothing to change, no copy
    QChar* w = text.data();
    for (; i < n; ++i) {
        const char16_t u = w[i].unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n') w[i] = QChar(char16_t(0x2400 + u));
    }
}

QString decodeUtf8(std::string_view utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

}  // namespace gantrel
