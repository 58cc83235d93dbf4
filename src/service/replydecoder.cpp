#include "service/replydecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "service/errors.h"
#include "service/xmlcodec.h"

namespace gantrel {

namespace {

// Python's service writes about 80 characters before the base64 text and 60
// after it; anything much longer is left to the general parser.
constexpr std::size_t kMaxHead = 4096;
constexpr std::size_t kMaxTail = 4096;
// A declaration longer than this is not one the recogniser accepts.
constexpr std::size_t kMaxDeclaration = 256;
// More than any decoding of slices can ask for beyond the bytes it writes.
constexpr std::size_t kExpectSlack = 64 * 1024;

constexpr std::array<std::string_view, 5> kOpenTags{"<methodResponse>", "<params>", "<param>",
                                                    "<value>", "<base64>"};
constexpr std::array<std::string_view, 5> kCloseTags{"</base64>", "</value>", "</param>",
                                                     "</params>", "</methodResponse>"};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// The whole XML declaration `<?xml ... ?>` in the forms that read ASCII text
// as it is: version 1.0, an 8-bit encoding xmlrpc-c knows, optionally
// standalone. Anything else is for the general parser to judge.
bool plainDeclaration(std::string_view d) {
    std::size_t i = 5;  // after "<?xml"
    auto space = [&] {
        const std::size_t from = i;
        while (i < d.size() && isSpace(d[i])) ++i;
        return i > from;
    };
    auto word = [&](std::string_view w) {
        if (!d.substr(i).starts_with(w)) return false;
        i += w.size();
        return true;
    };
    auto quoted = [&](std::string_view& value) {
        space();
        if (!word("=")) return false;
        space();
        if (i >= d.size() || (d[i] != '"' && d[i] != '\'')) return false;
        const std::size_t end = d.find(d[i], i + 1);
        if (end == std::string_view::npos) return false;
        value = d.substr(i + 1, end - i - 1);
        i = end + 1;
        return true;
    };
    std::string_view value;
    if (!space() || !word("version") || !quoted(value) || value != "1.0") return false;
    bool spaced = space();
    if (spaced && word("encoding")) {
        if (!quoted(value) || !(equalsNoCase(value, "utf-8") || equalsNoCase(value, "us-ascii") ||
                                equalsNoCase(value, "iso-8859-1")))
            return false;
        spaced = space();
    }
    if (spaced && word("standalone")) {
        if (!quoted(value) || (value != "yes" && value != "no")) return false;
        space();
    }
    return d.substr(i) == "?>";
}

enum class Match { More, No, Yes };

// Whether `s` starts a lone byte-string reply: [declaration] white space and
// the opening tags up to <base64>. Yes gives the end of <base64> in `end`.
Match matchHead(std::string_view s, std::size_t& end) {
    constexpr std::string_view kDeclaration = "<?xml";
    std::size_t i = 0;
    // A declaration stands at the very start or nowhere.
    if (s.size() < kDeclaration.size() ? kDeclaration.starts_with(s) : s.starts_with(kDeclaration)) {
        const std::size_t close = s.find("?>");
        if (close == std::string_view::npos)
            return s.size() > kMaxDeclaration ? Match::No : Match::More;
        if (!plainDeclaration(s.substr(0, close + 2))) return Match::No;
        i = close + 2;
    }
    for (std::string_view tag : kOpenTags) {
        while (i < s.size() && isSpace(s[i])) ++i;
        const std::size_t n = std::min(tag.size(), s.size() - i);
        if (s.substr(i, n) != tag.substr(0, n)) return Match::No;
        if (n < tag.size()) return Match::More;
        i += n;
    }
    end = i;
    return Match::Yes;
}

[[noreturn]] void tooLarge() {
    throw TransportError(TransportError::Kind::Malformed,
                         "reply larger than " + std::to_string(kMaxReplyBytes >> 20) + " MB");
}

}  // namespace

void ReplyDecoder::checkAnnouncedSize(std::uint64_t size) {
    if (size > kMaxReplyBytes) tooLarge();
}

void ReplyDecoder::reset() {
    stage_ = Stage::Head;
    total_ = 0;
    expected_ = 0;
    head_.clear();
    tail_.clear();
    tailTag_ = 0;
    tailChar_ = 0;
    base64_ = base64::Decoder();
    buffer_.clear();
}

void ReplyDecoder::feed(const char* data, std::size_t size) {
    if (size > kMaxReplyBytes - total_) tooLarge();
    total_ += size;
    switch (stage_) {
    case Stage::Head: feedHead(data, size); break;
    case Stage::Body: feedBody(data, size); break;
    case Stage::Tail: feedTail(data, size); break;
    case Stage::Collect: buffer_.append(data, size); break;
    }
}

void ReplyDecoder::feedHead(const char* data, std::size_t size) {
    const std::size_t before = head_.size();
    head_.append(data, size);
    std::size_t end = 0;
    switch (matchHead(head_, end)) {
    case Match::More:
        if (head_.size() > kMaxHead) collect(nullptr, 0);
        return;
    case Match::No: collect(nullptr, 0); return;
    case Match::Yes: break;
    }
    // The head was incomplete before this slice, so it ends inside it.
    const std::size_t used = end - before;
    head_.resize(end);
    stage_ = Stage::Body;
    if (expected_ > 0 && expected_ <= kMaxReplyBytes) {
        try {
            // Room for the slack of decoding slice by slice.
            buffer_.expect(static_cast<std::size_t>(expected_) + kExpectSlack);
        } catch (const std::bad_alloc&) {
            // Then the bytes go to pages that grow as they arrive.
        }
    }
    feedBody(data + used, size - used);
}

void ReplyDecoder::feedBody(const char* data, std::size_t size) {
    const char* lt = static_cast<const char*>(std::memchr(data, '<', size));
    const std::size_t text = lt ? static_cast<std::size_t>(lt - data) : size;
    char* out = buffer_.reserveTail(base64::Decoder::maxOutput(text));
    std::size_t written = 0;
    const std::size_t taken = base64_.decode(data, text, out, written);
    buffer_.commit(written);
    if (taken < text) {
        collect(data + taken, size - taken);
        return;
    }
    if (!lt) return;
    if (!base64_.complete()) {
        collect(lt, size - text);
        return;
    }
    stage_ = Stage::Tail;
    feedTail(lt, size - text);
}

void ReplyDecoder::feedTail(const char* data, std::size_t size) {
    if (tail_.size() + size > kMaxTail) {
        collect(data, size);
        return;
    }
    for (std::size_t k = 0; k < size; ++k) {
        const char c = data[k];
        if (tailTag_ == static_cast<int>(kCloseTags.size())) {
            if (isSpace(c)) continue;
            collect(data, size);
            return;
        }
        if (tailChar_ == 0 && tailTag_ > 0 && isSpace(c)) continue;
        const std::string_view tag = kCloseTags[static_cast<std::size_t>(tailTag_)];
        if (c != tag[tailChar_]) {
            collect(data, size);
            return;
        }
        if (++tailChar_ == tag.size()) {
            ++tailTag_;
            tailChar_ = 0;
        }
    }
    tail_.append(data, size);
}

void ReplyDecoder::collect(const char* data, std::size_t size) {
    GrowBuffer text;
    text.append(head_.data(), head_.size());
    if (stage_ == Stage::Body || stage_ == Stage::Tail) {
        // The base64 text taken so far, rebuilt without its white space,
        // which no base64 reader gives a meaning to. Slices of a multiple of
        // three bytes encode without padding in between.
        constexpr std::size_t kSlice = 3 << 16;
        for (std::size_t from = 0; from < buffer_.size(); from += kSlice) {
            const std::size_t n = std::min(kSlice, buffer_.size() - from);
            const auto chars = static_cast<std::size_t>(base64::encodedSize(n));
            base64::encode(buffer_.data() + from, n, text.reserveTail(chars));
            text.commit(chars);
        }
        const std::string pending = base64_.pending();
        text.append(pending.data(), pending.size());
        text.append(tail_.data(), tail_.size());
    }
    text.append(data, size);
    buffer_.swap(text);
    head_ = std::string();
    tail_ = std::string();
    stage_ = Stage::Collect;
}

bool ReplyDecoder::byteStringComplete() const {
    return stage_ == Stage::Tail && tailTag_ == static_cast<int>(kCloseTags.size()) &&
           base64_.complete();
}

Value ReplyDecoder::finish() {
    struct Reset {
        ReplyDecoder* decoder;
        ~Reset() { decoder->reset(); }
    } reset{this};
    if (byteStringComplete()) {
        buffer_.commit(base64_.finish(buffer_.reserveTail(2)));
        return Value::bytes(buffer_.take());
    }
    if (stage_ != Stage::Collect) collect(nullptr, 0);
    return decodeResponseGeneric(buffer_.data() ? buffer_.data() : "", buffer_.size());
}

}  // namespace gantrel
