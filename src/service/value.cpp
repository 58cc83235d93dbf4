/*
 * Implements the checked reading side of Value: each asX accessor returns the held variant
 * alternative or calls mismatch, which throws ReplyError naming the wanted type, the held type and
 * the reply's origin. Type lists its members in the variant's alternative order, so type() is the
 * index itself and typeName and describe switch over it. Origins are shared: one string is
 * allocated per reply and the same pointer is handed down to every nested value, so an error from
 * deep inside a reply still names where it came from.
 */
#include "service/value.h"

#include <limits>

#include "service/errors.h"

namespace gantrel {

const char* Value::typeName(Type t) {
    switch (t) {
    case Type::Nil: return "nil";
    case Type::Bool: return "boolean";
    case Type::Int: return "integer";
    case Type::Double: return "double";
    case Type::String: return "string";
    case Type::Bytes: return "byte string";
    case Type::Array: return "array";
    case Type::Struct: return "struct";
    case Type::DateTime: return "dateTime";
    }
    return "unknown";
}

void Value::mismatch(Type want) const {
    throw ReplyError(std::string("unexpected reply: expected ") + typeName(want) + ", got " +
                     typeName(type()) + originSuffix());
}

void Value::setOrigin(const std::string& origin) {
    // Wraps the text once; the shared_ptr overload below hands this one pointer to every nested
    // value, so a reply of thousands of items costs a single string.
    setOrigin(std::make_shared<const std::string>(origin));
}

void Value::setOrigin(const std::shared_ptr<const std::string>& origin) {
    origin_ = origin;
    if (auto* list = std::get_if<ValueList>(&v_))
        for (auto& item : *list) item.setOrigin(origin);
    else if (auto* members = std::get_if<ValueStruct>(&v_))
        for (auto& member : *members) member.second.setOrigin(origin);
}

const std::string& Value::origin() const {
    // A static empty string keeps the returned reference valid when no origin is set.
    static const std::string none;
    return origin_ ? *origin_ : none;
}

std::string Value::originSuffix() const { return origin_ ? " (" + *origin_ + ")" : std::string(); }

bool Value::asBool() const {
    if (auto* p = std::get_if<bool>(&v_)) return *p;
    mismatch(Type::Bool);
}

std::int64_t Value::asInt() const {
    if (auto* p = std::get_if<std::int64_t>(&v_)) return *p;
    mismatch(Type::Int);
}

int Value::asInt32() const {
    // Reads through asInt first, so a non-integer throws the type mismatch; e.g. 2147483648 passes
    // asInt but is refused below.
    std::int64_t i = asInt();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
        throw ReplyError("unexpected reply: integer " + std::to_string(i) +
                         " outside the 32-bit range" + originSuffix());
    return static_cast<int>(i);
}

double Value::asDouble() const {
    if (auto* p = std::get_if<double>(&v_)) return *p;
    mismatch(Type::Double);
}

const std::string& Value::asString() const {
    if (auto* p = std::get_if<std::string>(&v_)) return *p;
    mismatch(Type::String);
}

const std::string& Value::asBytes() const {
    if (auto* p = std::get_if<Bytes>(&v_)) return p->data;
    mismatch(Type::Bytes);
}

std::string Value::takeBytes() {
    // The value stays a Bytes after the move, but its text is a moved-from string, so nothing
    // should read it again.
    if (auto* p = std::get_if<Bytes>(&v_)) return std::move(p->data);
    mismatch(Type::Bytes);
}

const ValueList& Value::asList() const {
    if (auto* p = std::get_if<ValueList>(&v_)) return *p;
    mismatch(Type::Array);
}

const ValueStruct& Value::asStruct() const {
    if (auto* p = std::get_if<ValueStruct>(&v_)) return *p;
    mismatch(Type::Struct);
}

const std::string& Value::asDateTime() const {
    if (auto* p = std::get_if<DateTime>(&v_)) return p->iso8601;
    mismatch(Type::DateTime);
}

std::vector<std::string> Value::asStringList() const {
    std::vector<std::string> out;
    const auto& items = asList();
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(item.asString());
    return out;
}

const Value* Value::member(std::string_view name) const {
    // Linear scan in member order: with duplicate keys the first one wins, and a non-struct throws
    // through asStruct.
    for (const auto& [key, value] : asStruct())
        if (key == name) return &value;
    return nullptr;
}

ValueList& Value::list() {
    // Any other content, a number for instance, is discarded for an empty list; an existing list
    // is kept and returned as it is.
    if (!std::holds_alternative<ValueList>(v_)) v_ = ValueList{};
    return std::get<ValueList>(v_);
}

ValueStruct& Value::members() {
    if (!std::holds_alternative<ValueStruct>(v_)) v_ = ValueStruct{};
    return std::get<ValueStruct>(v_);
}

std::string Value::describe() const {
    switch (type()) {
    case Type::Nil: return "nil";
    case Type::Bool: return asBool() ? "true" : "false";
    case Type::Int: return std::to_string(asInt());
    // std::to_string prints fixed six decimals, so 0.5 reads "0.500000".
    case Type::Double: return std::to_string(asDouble());
    case Type::String: return '"' + asString() + '"';
    case Type::Bytes: return "<" + std::to_string(asBytes().size()) + " bytes>";
    case Type::Array: return "<array of " + std::to_string(asList().size()) + ">";
    case Type::Struct: return "<struct of " + std::to_string(asStruct().size()) + ">";
    case Type::DateTime: return asDateTime();
    }
    return "?";
}

}  // namespace gantrel
