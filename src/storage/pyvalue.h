#pragma once
// Plain data as the device service's runtime stores it: the only kinds the
// stored-object codec reads or writes. Dictionaries keep insertion order.

#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace gantrel {

class PyValue;
using BigInt = boost::multiprecision::cpp_int;
using PyList = std::vector<PyValue>;
using PyDict = std::vector<std::pair<PyValue, PyValue>>;  // insertion order, unique keys

class PyValue {
public:
    enum class Type { None, Bool, Int, Float, Str, Bytes, List, Tuple, Dict };

    PyValue() = default;  // None
    static PyValue none() { return PyValue(); }
    static PyValue boolean(bool b);
    static PyValue integer(std::int64_t i);
    static PyValue integer(const BigInt& i);
    static PyValue floating(double d);
    static PyValue str(std::string utf8);
    static PyValue bytes(std::string data);
    static PyValue list(PyList items = {});
    static PyValue tuple(PyList items = {});
    static PyValue dict(PyDict items = {});

    Type type() const { return type_; }
    bool isNone() const { return type_ == Type::None; }
    bool isStr() const { return type_ == Type::Str; }
    bool isDict() const { return type_ == Type::Dict; }
    bool isList() const { return type_ == Type::List; }
    bool isTuple() const { return type_ == Type::Tuple; }
    bool isInt() const { return type_ == Type::Int; }

    // Accessors throw std::logic_error on a wrong type; callers check type() first
    // when the data comes from outside.
    bool asBool() const;
    BigInt asBigInt() const;
    std::optional<std::int64_t> asInt64() const;  // nullopt when not an int or too big
    double asFloat() const;
    const std::string& asStr() const;
    const std::string& asBytes() const;
    const PyList& asList() const;  // list or tuple
    PyList& asList();
    const PyDict& asDict() const;
    PyDict& asDict();

    // Dictionary helpers for text keys.
    const PyValue* get(std::string_view key) const;
    void set(PyValue key, PyValue value);  // replaces an equal key in place, else appends
    bool erase(const PyValue& key);

    bool operator==(const PyValue& other) const;
    bool operator!=(const PyValue& other) const { return !(*this == other); }

private:
    Type type_ = Type::None;
    // Small integers stay in 64 bits; only larger ones pay for a BigInt.
    std::variant<std::monostate, bool, std::int64_t, std::shared_ptr<const BigInt>, double,
                 std::string, std::shared_ptr<PyList>, std::shared_ptr<PyDict>>
        v_;
};

}  // namespace gantrel
