#include "service/replydecoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <locale.h>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <expat.h>

#include "service/base64.h"
#include "service/errors.h"
#include "service/growbuffer.h"
#include "service/xmlcodec.h"

namespace gantrel {

namespace {

// More than decoding one piece of base64 text can ask for beyond the bytes
// it writes; text is decoded in pieces of kDecodePiece characters at most.
constexpr std::size_t kDecodePiece = 48 * 1024;
constexpr std::size_t kExpectSlack = 64 * 1024;
// A struct this large gets an index of its names, so that each member costs
// the same however many came before it.
constexpr std::size_t kIndexFrom = 16;

[[noreturn]] void malformed(const std::string& why) {
    throw TransportError(TransportError::Kind::Malformed, "malformed reply from device: " + why);
}

[[noreturn]] void tooLarge() {
    throw TransportError(TransportError::Kind::Malformed,
                         "reply larger than " + std::to_string(kMaxReplyBytes >> 20) + " MB");
}

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool allSpace(std::string_view s) { return std::all_of(s.begin(), s.end(), isSpace); }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// An optional sign and at least one ASCII digit, nothing else, inside
// [low, high]; white space around is Python's int() too.
std::optional<std::int64_t> parseInteger(std::string_view text, std::int64_t low, std::int64_t high) {
    std::string_view s = trimmed(text);
    const bool plus = !s.empty() && s.front() == '+';
    if (plus) s.remove_prefix(1);
    const std::size_t digitsFrom = !plus && !s.empty() && s.front() == '-' ? 1 : 0;
    if (s.size() == digitsFrom || s[digitsFrom] < '0' || s[digitsFrom] > '9') return std::nullopt;
    std::int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < low || v > high)
        return std::nullopt;
    return v;
}

// What Python's float() reads, but for digit separators and white space
// other than XML's: correctly rounded, subnormals, inf, infinity and nan in
// any case, magnitudes beyond the range as inf or zero.
std::optional<double> parseDouble(std::string_view text) {
    std::string_view s = trimmed(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const std::size_t from = !s.empty() && s.front() == '-' ? 1 : 0;
    if (s.size() == from) return std::nullopt;
    const char first = s[from];
    if (first == '+' || first == '-' || s.find('(') != std::string_view::npos) return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ptr != s.data() + s.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // The same text through strtod, whose answer past the range is
        // ±HUGE_VAL or a correctly rounded tiny value, as Python's is.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const std::string copy(s);
        v = strtod_l(copy.c_str(), nullptr, c);
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return v;
}

enum class Tag {
    MethodResponse, Params, Param, Fault, Value,
    Int, I8, Boolean, String, Double, Base64, DateTime, Nil,
    Array, Data, Struct, Member, Name,
};

constexpr std::array<std::pair<std::string_view, Tag>, 19> kTags{{
    {"methodResponse", Tag::MethodResponse}, {"params", Tag::Params}, {"param", Tag::Param},
    {"fault", Tag::Fault}, {"value", Tag::Value}, {"int", Tag::Int}, {"i4", Tag::Int},
    {"i8", Tag::I8}, {"boolean", Tag::Boolean}, {"string", Tag::String}, {"double", Tag::Double},
    {"base64", Tag::Base64}, {"dateTime.iso8601", Tag::DateTime}, {"nil", Tag::Nil},
    {"array", Tag::Array}, {"data", Tag::Data}, {"struct", Tag::Struct}, {"member", Tag::Member},
    {"name", Tag::Name},
}};

// Elements whose text is their content.
constexpr bool holdsText(Tag t) {
    return t == Tag::Int || t == Tag::I8 || t == Tag::Boolean || t == Tag::String ||
           t == Tag::Double || t == Tag::DateTime || t == Tag::Name;
}

// The elements a value's type is given by.
constexpr bool isType(Tag t) { return t >= Tag::Int && t <= Tag::Struct && t != Tag::Data; }

// Whether `child` may stand in `parent` (nullopt: the document itself).
bool fits(std::optional<Tag> parent, Tag child) {
    if (!parent) return child == Tag::MethodResponse;
    switch (*parent) {
    case Tag::MethodResponse: return child == Tag::Params || child == Tag::Fault;
    case Tag::Params: return child == Tag::Param;
    case Tag::Param:
    case Tag::Fault:
    case Tag::Data: return child == Tag::Value;
    case Tag::Value: return isType(child);
    case Tag::Array: return child == Tag::Data;
    case Tag::Struct: return child == Tag::Member;
    case Tag::Member: return child == Tag::Name || child == Tag::Value;
    default: return false;
    }
}

}  // namespace

class ReplyDecoder::Reader {
public:
    Reader() : parser_(XML_ParserCreate(nullptr)) {
        if (!parser_) throw std::bad_alloc();
        install();
    }
    ~Reader() { XML_ParserFree(parser_); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void reset() {
        XML_ParserReset(parser_, nullptr);
        install();
        total_ = 0;
        fedToExpat_ = 0;
        progress_ = 0;
        skipped_ = 0;
        diverting_ = false;
        held_ = std::string();
        firstBytes_.clear();
        expected_ = 0;
        values_ = 0;
        depth_ = 0;
        stack_.clear();
        text_ = std::string();
        bytes_.clear();
        base64_ = base64::Decoder();
        why_.clear();
        thrown_ = nullptr;
        result_.reset();
        fault_.reset();
    }

    void expectBytes(std::uint64_t n) { expected_ = n; }

    void feed(const char* data, std::size_t size) {
        if (size > kMaxReplyBytes - total_) tooLarge();
        total_ += size;
        while (size > 0) {
            if (diverting_) {
                // The text of a byte string goes straight to its decoder, up
                // to the first character that is not base64 or white space:
                // that one, markup or not, is expat's to read.
                const std::size_t k = std::min(size, kDecodePiece);
                char* out = bytes_.reserveTail(base64::Decoder::maxOutput(k));
                std::size_t written = 0;
                const std::size_t taken = base64_.decode(data, k, out, written);
                bytes_.commit(written);
                data += taken;
                size -= taken;
                skipped_ += taken;
                if (taken < k) diverting_ = false;
                continue;
            }
            if (firstBytes_.size() < 2) firstBytes_.append(data, std::min<std::size_t>(size, 2 - firstBytes_.size()));
            held_.append(data, size);
            size = 0;
            // While expat is inside one unfinished token it reads the whole
            // token again at every call: it gets more text only once the
            // text held back is as long as that token so far, so a token of
            // any length costs at most twice its reading.
            if (held_.size() >= fedToExpat_ - progress_) pass();
        }
    }

    Value finish() {
        pass();
        parse(nullptr, 0, true);
        if (fault_) throw Fault(fault_->first, std::move(fault_->second));
        if (!result_) malformed("no value");  // cannot happen after a whole document
        return std::move(*result_);
    }

private:
    struct Frame {
        Tag tag;
        Value value;  // a value's result; the list of a <data>; the members of a <struct>
        int children = 0;
        bool typed = false;  // a <value> with a type element
        std::string name;    // of a <member>
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;  // of a <struct>
    };

    // Gives expat what was held back. When that leaves it just inside a
    // byte string with nothing unread, the text that follows goes past it.
    void pass() {
        if (held_.empty()) return;
        parse(held_.data(), held_.size(), false);
        fedToExpat_ += held_.size();
        held_.clear();
        if (held_.capacity() > kDecodePiece * 4) std::string().swap(held_);
        if (!stack_.empty() && stack_.back().tag == Tag::Base64 && progress_ == fedToExpat_ &&
            byteWide())
            diverting_ = true;
    }

    // The text reads one byte a character for base64 and white space: any
    // encoding expat takes but UTF-16, which it knows by the first two bytes.
    bool byteWide() const {
        if (firstBytes_.size() < 2) return false;
        const auto a = static_cast<unsigned char>(firstBytes_[0]);
        const auto b = static_cast<unsigned char>(firstBytes_[1]);
        return a != 0 && b != 0 && !(a == 0xfe && b == 0xff) && !(a == 0xff && b == 0xfe);
    }

    // Where the text expat has read to the end ends.
    void progressed() {
        progress_ = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser_)) +
                    static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser_));
    }

    void install() {
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &Reader::onStart, &Reader::onEnd);
        XML_SetCharacterDataHandler(parser_, &Reader::onText);
        XML_SetStartDoctypeDeclHandler(parser_, &Reader::onDoctype);
        // Comments and processing instructions carry nothing, but they show
        // how far expat has read.
        XML_SetCommentHandler(parser_, [](void* self, const XML_Char*) {
            static_cast<Reader*>(self)->progressed();
        });
        XML_SetProcessingInstructionHandler(parser_, [](void* self, const XML_Char*, const XML_Char*) {
            static_cast<Reader*>(self)->progressed();
        });
    }

    void parse(const char* data, std::size_t n, bool last) {
        if (thrown_) std::rethrow_exception(thrown_);
        if (!why_.empty()) malformed(why_);
        if (XML_Parse(parser_, data, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) ==
            XML_STATUS_OK)
            return;
        if (thrown_) std::rethrow_exception(thrown_);
        // A byte offset: lines and columns would not count the text of a
        // byte string that went past expat.
        if (why_.empty())
            why_ = std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at byte " +
                   std::to_string(static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser_)) +
                                  skipped_);
        malformed(why_);
    }

    // Ends the parse: the next feed or finish throws.
    void fail(std::string why) {
        if (!why_.empty() || thrown_) return;
        why_ = std::move(why);
        XML_StopParser(parser_, XML_FALSE);
    }
    bool stopped() const { return !why_.empty() || thrown_; }

    // expat is C: nothing may unwind through it.
    template <typename F>
    static void guarded(void* self, F&& f) {
        auto* r = static_cast<Reader*>(self);
        if (r->stopped()) return;
        try {
            f(*r);
        } catch (...) {
            r->thrown_ = std::current_exception();
            XML_StopParser(r->parser_, XML_FALSE);
        }
    }

    static void onStart(void* self, const XML_Char* name, const XML_Char**) {
        static_cast<Reader*>(self)->progressed();
        guarded(self, [&](Reader& r) { r.start(name); });
    }
    static void onEnd(void* self, const XML_Char*) {
        static_cast<Reader*>(self)->progressed();
        guarded(self, [](Reader& r) { r.end(); });
    }
    static void onText(void* self, const XML_Char* s, int n) {
        static_cast<Reader*>(self)->progressed();
        guarded(self, [&](Reader& r) { r.text(s, static_cast<std::size_t>(n)); });
    }
    static void onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        guarded(self, [](Reader& r) { r.fail("declarations are not accepted"); });
    }

    void start(std::string_view name) {
        // A prefix such as "ex:" in <ex:nil/> names a namespace; the tag is
        // what follows it, as Python reads it.
        const std::string_view local = name.substr(name.rfind(':') + 1);
        const auto known = std::find_if(kTags.begin(), kTags.end(),
                                        [&](const auto& t) { return t.first == local; });
        if (known == kTags.end()) return fail("unknown element <" + std::string(name.substr(0, 64)) + ">");
        const Tag tag = known->second;
        std::optional<Tag> parent;
        if (!stack_.empty()) parent = stack_.back().tag;
        if (!fits(parent, tag))
            return fail("<" + std::string(local) + "> where it cannot stand");
        if (!stack_.empty()) {
            Frame& up = stack_.back();
            ++up.children;
            const bool one = up.tag == Tag::MethodResponse || up.tag == Tag::Param ||
                             up.tag == Tag::Fault || up.tag == Tag::Value || up.tag == Tag::Array;
            if (one && up.children > 1) return fail("more than one element in <" + tagName(up.tag) + ">");
            if (up.tag == Tag::Member &&
                (up.children > 2 || (tag == Tag::Name) != (up.children == 1)))
                return fail("a struct member that is not a name and a value");
            if (up.tag == Tag::Value) {
                if (!allSpace(text_)) return fail("text beside a value's type");
                up.typed = true;
            }
        }
        text_.clear();
        if (tag == Tag::Value) {
            if (++values_ > kMaxReplyValues)
                return fail("more than " + std::to_string(kMaxReplyValues) + " values");
            if (++depth_ > kMaxValueDepth) return fail("values nested too deeply");
        }
        Frame f{tag, Value(), 0, false, {}, nullptr};
        if (tag == Tag::Data) f.value = Value(ValueList{});
        if (tag == Tag::Struct) f.value = Value(ValueStruct{});
        if (tag == Tag::Base64) startBytes();
        stack_.push_back(std::move(f));
    }

    void text(const char* s, std::size_t n) {
        if (stack_.empty()) {
            if (!allSpace(std::string_view(s, n))) fail("text outside the reply");
            return;
        }
        Frame& f = stack_.back();
        if (f.tag == Tag::Base64) return bytes(s, n);
        if (holdsText(f.tag) || (f.tag == Tag::Value && !f.typed)) {
            text_.append(s, n);
            return;
        }
        if (!allSpace(std::string_view(s, n))) fail("text between elements");
    }

    void end() {
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        switch (f.tag) {
        case Tag::Int: return typed(integer(-2147483648LL, 2147483647LL));
        case Tag::I8:
            return typed(integer(std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max()));
        case Tag::Boolean:
            if (text_ != "0" && text_ != "1") return fail("a boolean that is not 0 or 1");
            return typed(Value(text_ == "1"));
        case Tag::Double: {
            const auto d = parseDouble(text_);
            if (!d) return fail("\"" + text_.substr(0, 40) + "\" is not a double");
            return typed(Value(*d));
        }
        case Tag::String: return typed(Value(takeText()));
        case Tag::DateTime: return typed(Value(DateTime{std::string(trimmed(text_))}));
        case Tag::Nil: return typed(Value());
        case Tag::Base64: return typed(endBytes());
        case Tag::Data: stack_.back().value = std::move(f.value); return;
        case Tag::Array:
            if (f.children != 1) return fail("an array without its data");
            return typed(std::move(f.value));
        case Tag::Struct: return typed(std::move(f.value));
        case Tag::Name: stack_.back().name = takeText(); return;
        case Tag::Value: return endValue(std::move(f));
        case Tag::Member:
            if (f.children != 2) return fail("a struct member that is not a name and a value");
            return addMember(stack_.back(), std::move(f.name), std::move(f.value));
        case Tag::Param:
            if (f.children != 1) return fail("a parameter without a value");
            stack_.back().value = std::move(f.value);
            return;
        case Tag::Params:
            if (f.children != 1)
                return fail(std::to_string(f.children) + " values where one is expected");
            result_ = std::move(f.value);
            return;
        case Tag::Fault:
            if (f.children != 1) return fail("a fault without a value");
            return endFault(f.value);
        case Tag::MethodResponse:
            if (f.children != 1) return fail("a reply with neither a value nor a fault");
            return;
        }
    }

    Value integer(std::int64_t low, std::int64_t high) {
        const auto i = parseInteger(text_, low, high);
        if (!i) {
            fail("\"" + text_.substr(0, 40) + "\" is not an integer of the size its element allows");
            return Value();
        }
        return Value(static_cast<long long>(*i));
    }

    std::string takeText() {
        std::string s;
        s.swap(text_);
        return s;
    }

    // A type element's value becomes its <value>'s.
    void typed(Value v) {
        if (stopped()) return;
        stack_.back().value = std::move(v);
        text_.clear();
    }

    void endValue(Frame f) {
        --depth_;
        Value v = f.typed ? std::move(f.value) : Value(takeText());
        text_.clear();
        Frame& up = stack_.back();
        if (up.tag == Tag::Data)
            up.value.list().push_back(std::move(v));
        else
            up.value = std::move(v);  // <param>, <fault>, <member>
    }

    void addMember(Frame& s, std::string name, Value v) {
        ValueStruct& members = s.value.members();
        std::size_t at = members.size();
        if (s.index) {
            if (auto it = s.index->find(name); it != s.index->end()) at = it->second;
        } else {
            for (std::size_t i = 0; i < members.size(); ++i)
                if (members[i].first == name) at = i;
        }
        if (at < members.size()) {
            members[at].second = std::move(v);
            return;
        }
        if (s.index) s.index->emplace(name, at);
        members.emplace_back(std::move(name), std::move(v));
        if (!s.index && members.size() >= kIndexFrom) {
            s.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            for (std::size_t i = 0; i < members.size(); ++i) s.index->emplace(members[i].first, i);
        }
    }

    void endFault(const Value& v) {
        const Value* code = v.isStruct() ? v.member("faultCode") : nullptr;
        const Value* text = v.isStruct() ? v.member("faultString") : nullptr;
        if (!code || !text || v.asStruct().size() != 2 || !code->isInt() || !text->isString() ||
            code->asInt() < std::numeric_limits<int>::min() ||
            code->asInt() > std::numeric_limits<int>::max())
            return fail("a fault that is not a code and a text");
        fault_.emplace(static_cast<int>(code->asInt()), text->asString());
    }

    void startBytes() {
        base64_ = base64::Decoder();
        bytes_.clear();
        if (expected_ > 0 && expected_ <= kMaxReplyBytes) {
            try {
                bytes_.expect(static_cast<std::size_t>(expected_) + kExpectSlack);
            } catch (const std::bad_alloc&) {
                // Then the bytes go to pages that grow as they arrive.
            }
        }
        expected_ = 0;  // only the first byte string is the one announced
    }

    void bytes(const char* s, std::size_t n) {
        while (n > 0) {
            const std::size_t k = std::min(n, kDecodePiece);
            char* out = bytes_.reserveTail(base64::Decoder::maxOutput(k));
            std::size_t written = 0;
            const std::size_t taken = base64_.decode(s, k, out, written);
            bytes_.commit(written);
            if (taken < k) return fail("a byte string that is not base64");
            s += k;
            n -= k;
        }
    }

    Value endBytes() {
        if (!base64_.complete()) {
            fail("a byte string that is not base64");
            return Value();
        }
        bytes_.commit(base64_.finish(bytes_.reserveTail(2)));
        return Value::bytes(bytes_.take());
    }

    static std::string tagName(Tag t) {
        for (const auto& [name, tag] : kTags)
            if (tag == t) return std::string(name);
        return {};
    }

    XML_Parser parser_;
    std::size_t total_ = 0;
    std::string held_;              // text not yet given to expat
    std::uint64_t fedToExpat_ = 0;  // of the text, how much expat was given
    std::uint64_t progress_ = 0;    // of that, how much it has read to the end
    bool diverting_ = false;        // taking a byte string's text past expat
    std::uint64_t skipped_ = 0;     // of the text, how much went past expat
    std::string firstBytes_;        // the first two bytes of the reply
    std::uint64_t expected_ = 0;
    std::size_t values_ = 0;
    int depth_ = 0;
    std::vector<Frame> stack_;
    std::string text_;  // since the last tag, where text counts
    GrowBuffer bytes_;  // the byte string being read
    base64::Decoder base64_;
    std::string why_;
    std::exception_ptr thrown_;
    std::optional<Value> result_;
    std::optional<std::pair<int, std::string>> fault_;
};

ReplyDecoder::ReplyDecoder() : reader_(std::make_unique<Reader>()) {}
ReplyDecoder::~ReplyDecoder() = default;

void ReplyDecoder::checkAnnouncedSize(std::uint64_t size) {
    if (size > kMaxReplyBytes) tooLarge();
}

void ReplyDecoder::expectBytes(std::uint64_t n) { reader_->expectBytes(n); }

void ReplyDecoder::feed(const char* data, std::size_t size) { reader_->feed(data, size); }

Value ReplyDecoder::finish() {
    struct Reset {
        Reader& reader;
        ~Reset() { reader.reset(); }
    } reset{*reader_};
    return reader_->finish();
}

void ReplyDecoder::reset() { reader_->reset(); }

Value decodeResponse(const char* xml, std::size_t size) {
    // In slices as curl delivers them, so that a byte string's text takes
    // the way past expat here too.
    constexpr std::size_t kSlice = 64 * 1024;
    ReplyDecoder decoder;
    for (std::size_t from = 0; from < size; from += kSlice)
        decoder.feed(xml + from, std::min(kSlice, size - from));
    return decoder.finish();
}

}  // namespace gantrel
