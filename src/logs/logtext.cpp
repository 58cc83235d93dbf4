#include "logs/logtext.h"

namespace gantrel {

namespace {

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

}  // namespace

std::size_t incompleteUtf8Tail(std::string_view bytes) {
    // A sequence is at most four bytes, so its lead lies within the last three.
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto lead = static_cast<unsigned char>(bytes[n - back]);
        if ((lead & 0xC0) == 0x80) continue;  // continuation: look further back
        const int len = sequenceLength(lead);
        if (len == 0 || static_cast<std::size_t>(len) <= back) return 0;
        for (std::size_t i = 1; i < back; ++i) {
            const auto b = static_cast<unsigned char>(bytes[n - back + i]);
            if (i == 1 ? !secondByteFits(lead, b) : (b & 0xC0) != 0x80) return 0;
        }
        return back;
    }
    return 0;
}

QString LogText::feed(std::string_view bytes) {
    std::string_view whole = bytes;
    if (!held_.empty()) {
        held_.append(bytes);
        whole = held_;
    }
    const std::size_t keep = incompleteUtf8Tail(whole);
    // QString::fromUtf8 replaces every invalid sequence by U+FFFD.
    QString text = QString::fromUtf8(whole.data(), qsizetype(whole.size() - keep));
    held_ = std::string(whole.substr(whole.size() - keep));
    return text;
}

}  // namespace gantrel
