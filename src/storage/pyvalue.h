#pragma once
// Plain data as the device service's runtime stores it: the only kinds the
// stored-object codec reads or writes. Dictionaries keep insertion order.
//
// PyValue has value semantics: a copy never changes when the original is
// changed. Lists and dictionaries are shared between copies until one of them
// is changed (copy on write), so copying a large table is cheap. Once a
// mutable reference to a container's items has been handed out (asList(),
// asDict()), that container is copied level by level on every later copy, so
// the reference can never reach into a copy.

#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gantrel {

class PyValue;
using BigInt = boost::multiprecision::cpp_int;
using PyList = std::vector<PyValue>;
using PyDict = std::vector<std::pair<PyValue, PyValue>>;  // insertion order, unique keys

namespace detail {
class PickleReader;
class PickleWriter;
struct PyValueOps;
}  // namespace detail

class PyValue {
public:
    enum class Type { None, Bool, Int, Float, Str, Bytes, List, Tuple, Dict };

    PyValue() noexcept : i_(0) {}  // None
    PyValue(const PyValue& other);
    PyValue(PyValue&& other) noexcept : i_(0) { stealFrom(other); }
    PyValue& operator=(const PyValue& other);
    PyValue& operator=(PyValue&& other) noexcept;
    ~PyValue() {
        if (tag_ >= Tag::Big && tag_ != Tag::Float)
            destroy();
    }

    static PyValue none() { return PyValue(); }
    static PyValue boolean(bool b);
    static PyValue integer(std::int64_t i);
    static PyValue integer(const BigInt& i);
    static PyValue floating(double d);
    static PyValue str(std::string utf8);
    static PyValue bytes(std::string data);
    static PyValue list(PyList items = {});
    static PyValue tuple(PyList items = {});
    // Later duplicates (by dictionary-key equality, see set()) replace the
    // value of the first; throws std::invalid_argument on an unhashable key.
    static PyValue dict(PyDict items = {});

    Type type() const;
    bool isNone() const { return tag_ == Tag::None; }
    bool isBool() const { return tag_ == Tag::Bool; }
    bool isInt() const { return tag_ == Tag::Int || tag_ == Tag::Big; }
    bool isFloat() const { return tag_ == Tag::Float; }
    bool isStr() const { return tag_ == Tag::Str; }
    bool isBytes() const { return tag_ == Tag::Bytes; }
    bool isList() const { return tag_ == Tag::List; }
    bool isTuple() const { return tag_ == Tag::Tuple; }
    bool isDict() const { return tag_ == Tag::Dict; }

    // Accessors throw std::logic_error on a wrong type; callers check type() first
    // when the data comes from outside. A boolean is not an int here.
    bool asBool() const;
    BigInt asBigInt() const;
    std::optional<std::int64_t> asInt64() const;  // nullopt when not an int or too big
    double asFloat() const;
    const std::string& asStr() const;
    const std::string& asBytes() const;
    const PyList& asList() const;  // list or tuple
    PyList& asList();
    const PyDict& asDict() const;
    PyDict& asDict();  // editing keys through it must keep them unique; prefer set()/erase()

    // The runtime's truth value: false for None, False, 0, 0.0 and empty
    // texts, byte strings and containers.
    bool truthy() const;

    // Dictionary helpers; they throw std::logic_error when this is not a
    // dictionary. Keys match as the runtime matches dictionary keys: 1, 1.0
    // and True are the same key; lists and dictionaries cannot be keys
    // (std::invalid_argument).
    const PyValue* get(std::string_view key) const;
    const PyValue* get(const PyValue& key) const;
    void set(PyValue key, PyValue value);  // replaces an equal key's value in place, else appends
    bool erase(const PyValue& key);

    // Exact equality: same kinds (True is not 1), same items in the same
    // order, floats by bit pattern (so a NaN equals itself and 0.0 differs
    // from -0.0). Two values are equal exactly when they are written the same.
    bool operator==(const PyValue& other) const;
    bool operator!=(const PyValue& other) const { return !(*this == other); }

    // The runtime's notation, for messages and test output.
    std::string repr() const;

private:
    friend class detail::PickleReader;
    friend class detail::PickleWriter;
    friend struct detail::PyValueOps;

    // Int holds 64-bit values; Big only values outside that range, so each
    // integer has exactly one representation.
    enum class Tag : std::uint8_t { None, Bool, Int, Big, Float, Str, Bytes, List, Tuple, Dict };
    struct Node;
    struct ListNode;
    struct DictNode;

    bool isContainer() const { return tag_ >= Tag::List; }
    bool isText() const { return tag_ == Tag::Str || tag_ == Tag::Bytes; }
    Node* node() const;
    void destroy() noexcept;
    // Takes over what `other` holds; this must hold nothing. Inline: the
    // reader moves every value at least twice.
    void stealFrom(PyValue& other) noexcept {
        if (other.isText()) {
            new (&s_) std::string(std::move(other.s_));
            other.s_.~basic_string();
        } else {
            static_assert(sizeof(big_) == sizeof(i_) && sizeof(list_) == sizeof(i_) &&
                          sizeof(dict_) == sizeof(i_) && sizeof(f_) == sizeof(i_));
            i_ = other.i_;  // every other kind is one 8-byte word (a bool is stored widened)
        }
        tag_ = other.tag_;
        other.tag_ = Tag::None;
        other.i_ = 0;
    }
    ListNode& mutableList();
    DictNode& mutableDict(bool handsOutReference);

    Tag tag_ = Tag::None;
    union {
        bool b_;
        std::int64_t i_;
        double f_;
        BigInt* big_;  // owned
        std::string s_;
        ListNode* list_;  // List and Tuple; reference counted
        DictNode* dict_;  // reference counted
    };
};

std::ostream& operator<<(std::ostream& os, const PyValue& value);

}  // namespace gantrel
