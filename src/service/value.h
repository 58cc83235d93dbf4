#pragma once
// The XML-RPC value: what the device service sends and takes. Replies are
// read through the checked accessors (asInt, asBytes, ...), which throw
// ReplyError on a wrong type, so no caller ever reads an unchecked reply.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace gantrel {

class Value;
using ValueList = std::vector<Value>;
using ValueStruct = std::vector<std::pair<std::string, Value>>;  // member order kept

// Binary payload (an XML-RPC base64 value); kept apart from text so the two
// never mix up on the wire.
struct Bytes {
    std::string data;
    bool operator==(const Bytes&) const = default;
};

// dateTime.iso8601 is accepted in replies and kept as its text.
struct DateTime {
    std::string iso8601;
    bool operator==(const DateTime&) const = default;
};

class Value {
public:
    enum class Type { Nil, Bool, Int, Double, String, Bytes, Array, Struct, DateTime };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(long i) : v_(std::int64_t{i}) {}
    Value(long long i) : v_(std::int64_t{i}) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Bytes b) : v_(std::move(b)) {}
    Value(ValueList a) : v_(std::move(a)) {}
    Value(ValueStruct s) : v_(std::move(s)) {}
    Value(DateTime d) : v_(std::move(d)) {}

    static Value bytes(std::string data) { return Value(Bytes{std::move(data)}); }

    Type type() const { return static_cast<Type>(v_.index()); }
    static const char* typeName(Type t);

    bool isNil() const { return type() == Type::Nil; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isString() const { return type() == Type::String; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isArray() const { return type() == Type::Array; }
    bool isStruct() const { return type() == Type::Struct; }

    // Checked accessors: a mismatch throws ReplyError naming both types.
    bool asBool() const;
    std::int64_t asInt() const;            // i4 or i8
    int asInt32() const;                   // also refuses values outside 32 bits
    double asDouble() const;
    const std::string& asString() const;
    const std::string& asBytes() const;
    // The bytes moved out (checked as asBytes): a large download is held once.
    std::string takeBytes();
    const ValueList& asList() const;
    const ValueStruct& asStruct() const;
    const std::string& asDateTime() const;

    // A list whose every element is text (method names, file names).
    std::vector<std::string> asStringList() const;
    // Member of a struct, or nullptr when absent (throws when not a struct).
    const Value* member(std::string_view name) const;

    ValueList& list();      // mutable access for building requests
    ValueStruct& members();

    // Equal content; where a value came from does not count.
    bool operator==(const Value& other) const { return v_ == other.v_; }

    // Where a reply came from, e.g. "plcexitcode at 10.0.0.5:55123": set on
    // the reply and every value inside it, and named by the errors the
    // checked accessors throw. Empty for values built here.
    void setOrigin(const std::string& origin);
    const std::string& origin() const;
    // " (<origin>)" for appending to an error text, or empty.
    std::string originSuffix() const;

    // Short human-readable form for reports; byte strings show only their size.
    std::string describe() const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, ValueList,
                 ValueStruct, DateTime>
        v_;
    std::shared_ptr<const std::string> origin_;

    void setOrigin(const std::shared_ptr<const std::string>& origin);
    [[noreturn]] void mismatch(Type want) const;
};

}  // namespace gantrel
