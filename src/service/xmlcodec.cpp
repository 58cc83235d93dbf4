/*
 * Converts between Value and xmlrpc-c's reference-counted C values: encodeCall builds one C value
 * per parameter with toC and lets xmlrpc-c write the methodCall, while decodeResponseGeneric
 * screens the raw reply with scanMarkup, parses it with xmlrpc-c and turns the result back with
 * fromC. Both directions recurse with a depth counter and collect failures in an Env, turned into
 * TransportError (BadRequest going out, Malformed coming in). Each C reference and malloc'ed text
 * is held by a small owner, so a throw at any step frees what was made so far.
 */
#include "service/xmlcodec.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include <xmlrpc-c/base.h>
#include <xmlrpc-c/base.hpp>
#include <xmlrpc-c/xml.hpp>

#include "service/errors.h"
#include "service/replydecoder.h"
#include "service/xmlscan.h"

namespace gantrel {

namespace {

// Deeper than xmlrpc-c's own nesting limit ever lets through; a second guard
// so that a change of that limit can never turn into unbounded recursion here.
constexpr int kMaxDepth = 256;

void raiseLimits() {
    // call_once makes the global limit change happen a single time even when several threads
    // encode or decode at once; both xmlrpc-c entry points below call this first.
    static std::once_flag once;
    std::call_once(once, [] { xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, kMaxReplyBytes); });
}

// xmlrpc-c's messages can quote pieces of the reply; keep them to one short line.
std::string oneLine(const char* text) {
    std::string out;
    // Control characters, newlines included, become spaces and the text stops at 200 characters; a
    // null message gives an empty string.
    for (const char* p = text ? text : ""; *p && out.size() < 200; ++p)
        out += (static_cast<unsigned char>(*p) < 0x20) ? ' ' : *p;
    return out;
}

// Owns an xmlrpc_env: initialised on construction and cleaned on destruction, so its fault string
// is freed even when the caller throws.
struct Env {
    xmlrpc_env env;
    Env() { xmlrpc_env_init(&env); }
    ~Env() { xmlrpc_env_clean(&env); }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;
    bool failed() const { return env.fault_occurred; }
    std::string text() const { return oneLine(env.fault_string); }
};

// Holds one reference to an xmlrpc_value and drops it on destruction; swapping p out for null
// hands the reference on instead.
struct CValue {
    xmlrpc_value* p = nullptr;
    CValue() = default;
    explicit CValue(xmlrpc_value* v) : p(v) {}
    ~CValue() {
        if (p) xmlrpc_DECREF(p);
    }
    CValue(const CValue&) = delete;
    CValue& operator=(const CValue&) = delete;
};

// Characters XML 1.0 cannot carry, not even escaped: a string holding one
// would reach the service as a request it cannot parse.
bool hasForbiddenControl(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    return false;
}

[[noreturn]] void badRequest(const std::string& method, const std::string& why) {
    throw TransportError(TransportError::Kind::BadRequest,
                         "cannot send " + method + ": " + why);
}

// Builds xmlrpc-c's C value directly: its C++ struct type is a std::map and
// would reorder the members of a struct we send.
xmlrpc_value* toC(const std::string& method, const Value& v, int depth) {
    // Depth starts at 0 for each parameter, so values nested up to 257 levels are accepted.
    if (depth > kMaxDepth) badRequest(method, "arguments nested too deeply");
    Env e;
    xmlrpc_value* out = nullptr;
    switch (v.type()) {
    case Value::Type::Nil: out = xmlrpc_nil_new(&e.env); break;
    case Value::Type::Bool: out = xmlrpc_bool_new(&e.env, v.asBool()); break;
    case Value::Type::Int: {
        std::int64_t i = v.asInt();
        // Only i4 is written, so e.g. 3000000000 is refused here instead of being cut short by the
        // cast below.
        if (i < std::numeric_limits<std::int32_t>::min() ||
            i > std::numeric_limits<std::int32_t>::max())
            badRequest(method, "integer " + std::to_string(i) +
                                   " is outside the XML-RPC range (signed 32 bits)");
        out = xmlrpc_int_new(&e.env, static_cast<int>(i));
        break;
    }
    case Value::Type::Double: out = xmlrpc_double_new(&e.env, v.asDouble()); break;
    case Value::Type::String: {
        const auto& s = v.asString();
        if (hasForbiddenControl(s))
            badRequest(method, "text holds a control character that XML cannot carry");
        // The _cr form keeps a carriage return as one (sent as a character
        // reference); the plain form would turn CR LF into LF.
        out = xmlrpc_string_new_lp_cr(&e.env, s.size(), s.data());
        break;
    }
    case Value::Type::Bytes: {
        const auto& b = v.asBytes();
        out = xmlrpc_base64_new(&e.env, b.size(), reinterpret_cast<const unsigned char*>(b.data()));
        break;
    }
    case Value::Type::Array: {
        CValue arr(xmlrpc_array_new(&e.env));
        if (e.failed()) break;
        for (const auto& item : v.asList()) {
            CValue c(toC(method, item, depth + 1));
            // xmlrpc_array_append_item takes a reference of its own, so c dropping ours at the end
            // of the iteration leaves the array as the item's owner.
            xmlrpc_array_append_item(&e.env, arr.p, c.p);
            if (e.failed()) break;
        }
        // The swap moves the array into out and leaves arr.p null, so arr's destructor does not
        // free what is returned; on a fault out stays null and the check below throws.
        if (!e.failed()) std::swap(out, arr.p);
        break;
    }
    case Value::Type::Struct: {
        CValue st(xmlrpc_struct_new(&e.env));
        if (e.failed()) break;
        for (const auto& [key, member] : v.asStruct()) {
            CValue c(toC(method, member, depth + 1));
            // The key goes in with its length, so a key holding a NUL byte is not cut short.
            xmlrpc_struct_set_value_n(&e.env, st.p, key.data(), key.size(), c.p);
            if (e.failed()) break;
        }
        if (!e.failed()) std::swap(out, st.p);
        break;
    }
    case Value::Type::DateTime:
        out = xmlrpc_datetime_new_str(&e.env, v.asDateTime().c_str());
        break;
    }
    // Covers both a fault set by a constructor and a case that produced nothing; out is released
    // first so no reference outlives the throw.
    if (e.failed() || !out) {
        if (out) xmlrpc_DECREF(out);
        badRequest(method, "argument cannot be encoded (" + e.text() + ")");
    }
    return out;
}

// Texts that xmlrpc-c hands over are malloc'ed and ours to free.
struct FreeText {
    const char* p;
    explicit FreeText(const char* s) : p(s) {}
    ~FreeText() { std::free(const_cast<char*>(p)); }
    FreeText(const FreeText&) = delete;
    FreeText& operator=(const FreeText&) = delete;
};

[[noreturn]] void malformed(const std::string& why) {
    throw TransportError(TransportError::Kind::Malformed, "malformed reply from device: " + why);
}

void check(const Env& e) {
    if (e.failed()) malformed(e.text());
}

Value fromC(xmlrpc_value* v, int depth) {
    if (depth > kMaxDepth) malformed("values nested too deeply");
    Env e;
    switch (xmlrpc_value_type(v)) {
    case XMLRPC_TYPE_NIL: return Value();
    case XMLRPC_TYPE_BOOL: {
        xmlrpc_bool b = 0;
        xmlrpc_read_bool(&e.env, v, &b);
        check(e);
        return Value(b != 0);
    }
    case XMLRPC_TYPE_INT: {
        int i = 0;
        xmlrpc_read_int(&e.env, v, &i);
        check(e);
        return Value(i);
    }
    case XMLRPC_TYPE_I8: {
        xmlrpc_int64 i = 0;
        xmlrpc_read_i8(&e.env, v, &i);
        check(e);
        return Value(static_cast<long long>(i));
    }
    case XMLRPC_TYPE_DOUBLE: {
        double d = 0;
        xmlrpc_read_double(&e.env, v, &d);
        check(e);
        return Value(d);
    }
    case XMLRPC_TYPE_STRING: {
        size_t len = 0;
        const char* s = nullptr;
        // The text comes back as a malloc'ed copy with its length, so embedded NULs survive; own
        // frees it after the std::string is made.
        xmlrpc_read_string_lp(&e.env, v, &len, &s);
        check(e);
        FreeText own(s);
        return Value(std::string(s, len));
    }
    case XMLRPC_TYPE_BASE64: {
        size_t len = 0;
        const unsigned char* b = nullptr;
        xmlrpc_read_base64(&e.env, v, &len, &b);
        check(e);
        // The decoded bytes are malloc'ed as well; the unique_ptr frees them once they are copied
        // into the Value.
        std::unique_ptr<void, void (*)(void*)> own(const_cast<unsigned char*>(b), std::free);
        return Value::bytes(std::string(reinterpret_cast<const char*>(b), len));
    }
    case XMLRPC_TYPE_DATETIME: {
        const char* s = nullptr;
        xmlrpc_read_datetime_str(&e.env, v, &s);
        check(e);
        FreeText own(s);
        return Value(DateTime{s});
    }
    case XMLRPC_TYPE_ARRAY: {
        int n = xmlrpc_array_size(&e.env, v);
        check(e);
        ValueList items;
        items.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            xmlrpc_value* item = nullptr;
            xmlrpc_array_read_item(&e.env, v, static_cast<unsigned>(i), &item);
            check(e);
            // The read item carries a reference of its own, dropped after the recursive
            // conversion.
            CValue own(item);
            items.push_back(fromC(item, depth + 1));
        }
        return Value(std::move(items));
    }
    case XMLRPC_TYPE_STRUCT: {
        int n = xmlrpc_struct_size(&e.env, v);
        check(e);
        ValueStruct members;
        members.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            xmlrpc_value* key = nullptr;
            xmlrpc_value* member = nullptr;
            // Members are read by index, so the reply's member order is kept in the ValueStruct;
            // key and member both arrive with references to drop.
            xmlrpc_struct_read_member(&e.env, v, static_cast<unsigned>(i), &key, &member);
            check(e);
            CValue ownKey(key), ownMember(member);
            size_t len = 0;
            const char* s = nullptr;
            xmlrpc_read_string_lp(&e.env, key, &len, &s);
            check(e);
            FreeText ownText(s);
            members.emplace_back(std::string(s, len), fromC(member, depth + 1));
        }
        return Value(std::move(members));
    }
    default: malformed("value of an unknown type");
    }
}

}  // namespace

std::string encodeCall(const std::string& method, const ValueList& params) {
    raiseLimits();
    xmlrpc_c::paramList list;
    for (const auto& p : params) {
        CValue c(toC(method, p, 0));
        list.add(xmlrpc_c::value(c.p));  // takes its own reference
    }
    std::string xml;
    try {
        // generateCall reports its failures as exceptions; they become a BadRequest naming the
        // method, like the errors from toC.
        xmlrpc_c::xml::generateCall(method, list, &xml);
    } catch (const std::exception& e) {
        badRequest(method, oneLine(e.what()));
    }
    return xml;
}

Value decodeResponseGeneric(const char* xml, std::size_t size) {
    raiseLimits();
    // Runs before xmlrpc-c's parser sees any byte: text that is not UTF-8, any declaration and
    // nesting past kMaxElementDepth never reach it.
    const MarkupScan scan = scanMarkup(xml, size);
    if (scan.notUtf8) malformed("not UTF-8 text");
    if (scan.declaration) malformed("declarations are not accepted");
    if (scan.depth > kMaxElementDepth) malformed("values nested too deeply");
    Env e;
    xmlrpc_value* result = nullptr;
    int faultCode = 0;
    const char* faultText = nullptr;
    xmlrpc_parse_response2(&e.env, xml, size, &result, &faultCode, &faultText);
    check(e);
    // The fault text is malloc'ed; it is copied and freed before Fault is thrown, so the throw
    // leaks nothing.
    if (faultText) {
        std::string text(faultText);
        std::free(const_cast<char*>(faultText));
        throw Fault(faultCode, std::move(text));
    }
    CValue own(result);
    return fromC(result, 0);
}

std::optional<Value> decodeByteStringReply(std::string_view xml) {
    ReplyDecoder decoder;
    decoder.feed(xml.data(), xml.size());
    // When byteStringComplete says no, the result is empty and finish is never called.
    if (!decoder.byteStringComplete()) return std::nullopt;
    return decoder.finish();
}

Value decodeResponse(const char* xml, std::size_t size) {
    ReplyDecoder decoder;
    decoder.feed(xml, size);
    return decoder.finish();
}

}  // namespace gantrel
