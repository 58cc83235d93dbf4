/*
 * Implements PyValue's construction, copy-on-write sharing, typed accessors, dictionary look-ups
 * and exact equality. Scalars and texts live inline in the union, while lists, tuples and
 * dictionaries live in reference-counted nodes that copies share as long as the node is sharable.
 * Any mutating access first takes a private copy of a node whose count is above one. Releasing a
 * node and comparing two values both walk nested containers with an explicit worklist instead of
 * recursing. Key hashing, look-up and insertion are delegated to PyValueOps, which works on the
 * same nodes.
 */
#include "storage/pyvalue.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "storage/pyvalue_p.h"

namespace gantrel {

using detail::PyValueOps;

namespace {

// Declared noreturn so that accessors such as asBigInt may end on this call without a return
// statement.
[[noreturn]] void wrongType(const char* wanted) {
    throw std::logic_error(std::string("PyValue is not ") + wanted);
}

}  // namespace

// fetch_sub returns the previous count, so only the owner that takes it from 1 to 0 goes on to
// free the node.
void PyValueOps::release(Tag tag, Node* node) noexcept {
    if (node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The last owner takes a nested value apart level by level, so a deeply
    // nested value does not recurse once per level: nested containers are
    // unlinked into `pending` before their parent is freed.
    std::vector<std::pair<Tag, Node*>> pending;
    // A child container is turned into None before its parent is freed, so the parent's item
    // destructors never release it a second time. Only children whose count reaches zero are
    // queued; a subtree still shared elsewhere just loses one reference. Scalars and texts are
    // left for the items' own destructors.
    auto unlink = [&pending](PyValue& child) {
        if (!child.isContainer())
            return;
        Node* cn = child.node();
        const Tag ct = child.tag_;
        child.tag_ = Tag::None;
        child.i_ = 0;
        if (cn->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            pending.emplace_back(ct, cn);
    };
    for (;;) {
        if (tag == Tag::Dict) {
            auto* d = static_cast<DictNode*>(node);
            for (auto& [k, v] : d->items) {
                unlink(k);
                unlink(v);
            }
            delete d;
        } else {
            auto* l = static_cast<ListNode*>(node);
            for (PyValue& v : l->items)
                unlink(v);
            // recycleListNode requires items that hold no containers, which unlink has just
            // ensured by turning each one into None.
            recycleListNode(l);
        }
        if (pending.empty())
            return;
        // Queued nodes are taken last-in first-out, so pending only grows with the children of the
        // nodes being freed, never with the nesting depth itself.
        std::tie(tag, node) = pending.back();
        pending.pop_back();
    }
}

// --- construction, copy, destruction --------------------------------------------

PyValue::Node* PyValue::node() const {
    // List and Tuple share the list_ member, so every non-dictionary container goes through it.
    if (tag_ == Tag::Dict)
        return dict_;
    return list_;
}

// Leaves the value as None with a zeroed word, which stealFrom requires of its target and which
// makes a later destructor call do nothing.
void PyValue::destroy() noexcept {
    switch (tag_) {
    case Tag::Big: delete big_; break;
    case Tag::Str:
    case Tag::Bytes: s_.~basic_string(); break;
    case Tag::List:
    case Tag::Tuple:
    case Tag::Dict: PyValueOps::release(tag_, node()); break;
    default: break;
    }
    tag_ = Tag::None;
    i_ = 0;
}

namespace {
// A container node another value may share is shared; one that has handed
// out a mutable reference is copied, so the copy never sees later edits.
template <class Node>
Node* shareOrCopy(Node* node) {
    // A sharable node just gains an owner. An unsharable one is copied: assigning the items runs
    // PyValue's copy constructor on each item, so unsharable children are copied too while
    // sharable ones are shared. The new node starts with one reference and sharable set.
    if (node->sharable) {
        node->refs.fetch_add(1, std::memory_order_relaxed);
        return node;
    }
    auto copy = std::make_unique<Node>();
    copy->items = node->items;
    return copy.release();
}
}  // namespace

// i_ is zeroed first so that a Bool, stored only in b_, still leaves a clean 8-byte word for
// stealFrom to move. tag_ is set last, so if a string or BigInt copy throws, the half-built value
// is still None.
PyValue::PyValue(const PyValue& o) : i_(0) {
    switch (o.tag_) {
    case Tag::Str:
    case Tag::Bytes: new (&s_) std::string(o.s_); break;
    case Tag::Big: big_ = new BigInt(*o.big_); break;
    case Tag::Bool: b_ = o.b_; break;
    case Tag::Float: f_ = o.f_; break;
    case Tag::List:
    case Tag::Tuple: list_ = shareOrCopy(o.list_); break;
    case Tag::Dict: dict_ = shareOrCopy(o.dict_); break;
    default: i_ = o.i_; break;
    }
    tag_ = o.tag_;
}

// The copy is made before anything is destroyed, so a throwing copy leaves this value unchanged.
PyValue& PyValue::operator=(const PyValue& o) {
    if (this != &o) {
        PyValue copy(o);
        *this = std::move(copy);
    }
    return *this;
}

// For example, in v = std::move(v.asList()[0]) the source lives inside v's own list; destroying v
// first would free it before it is read.
PyValue& PyValue::operator=(PyValue&& o) noexcept {
    if (this != &o) {
        // `o` may live inside what this value holds: take it out first.
        PyValue taken(std::move(o));
        destroy();
        stealFrom(taken);
    }
    return *this;
}

PyValue PyValue::boolean(bool b) {
    PyValue v;
    v.tag_ = Tag::Bool;
    v.b_ = b;
    return v;
}

PyValue PyValue::integer(std::int64_t i) {
    PyValue v;
    v.tag_ = Tag::Int;
    v.i_ = i;
    return v;
}

// Any value that fits in 64 bits is stored as Int, so each integer has one representation. For
// example, BigInt 5 becomes Int 5, while 2^63 stays Big. operator== relies on this, because it
// compares tags before values.
PyValue PyValue::integer(const BigInt& i) {
    if (i >= std::numeric_limits<std::int64_t>::min() && i <= std::numeric_limits<std::int64_t>::max())
        return integer(i.convert_to<std::int64_t>());
    PyValue v;
    v.big_ = new BigInt(i);
    v.tag_ = Tag::Big;
    return v;
}

PyValue PyValue::floating(double d) {
    PyValue v;
    v.tag_ = Tag::Float;
    v.f_ = d;
    return v;
}

// s_ is a union member that nothing has constructed yet, so the string is built in place with
// placement new.
PyValue PyValue::str(std::string utf8) {
    PyValue v;
    new (&v.s_) std::string(std::move(utf8));
    v.tag_ = Tag::Str;
    return v;
}

PyValue PyValue::bytes(std::string data) {
    PyValue v;
    new (&v.s_) std::string(std::move(data));
    v.tag_ = Tag::Bytes;
    return v;
}

PyValue PyValue::list(PyList items) {
    PyValue v;
    // This node's memory comes from detail::allocateNode through ListNode's class-specific
    // operator new.
    v.list_ = new ListNode;
    v.list_->items = std::move(items);
    v.tag_ = Tag::List;
    return v;
}

PyValue PyValue::tuple(PyList items) {
    PyValue v = list(std::move(items));
    v.tag_ = Tag::Tuple;
    return v;
}

// tag_ is set before the loop, so if a key is rejected, v's destructor still releases the node. A
// later duplicate replaces the first entry's value in place: {1: 'a', True: 'b'} ends as one entry
// with key 1 and value 'b'.
PyValue PyValue::dict(PyDict items) {
    PyValue v;
    v.dict_ = new DictNode;
    v.tag_ = Tag::Dict;
    v.dict_->items.reserve(items.size());
    for (auto& [k, val] : items) {
        std::uint64_t h = 0;
        if (!PyValueOps::keyHash(k, h))
            throw std::invalid_argument("PyValue: a list or dictionary cannot be a dictionary key");
        PyValueOps::assign(*v.dict_, std::move(k), std::move(val), h);
    }
    return v;
}

// --- accessors ---------------------------------------------------------------------

PyValue::Type PyValue::type() const {
    switch (tag_) {
    case Tag::None: return Type::None;
    case Tag::Bool: return Type::Bool;
    case Tag::Int:
    case Tag::Big: return Type::Int;
    case Tag::Float: return Type::Float;
    case Tag::Str: return Type::Str;
    case Tag::Bytes: return Type::Bytes;
    case Tag::List: return Type::List;
    case Tag::Tuple: return Type::Tuple;
    case Tag::Dict: return Type::Dict;
    }
    // Reached only if tag_ holds a value outside the enumeration.
    return Type::None;
}

bool PyValue::asBool() const {
    if (tag_ != Tag::Bool)
        wrongType("a bool");
    return b_;
}

BigInt PyValue::asBigInt() const {
    if (tag_ == Tag::Int)
        return BigInt(i_);
    if (tag_ == Tag::Big)
        return *big_;
    wrongType("an int");
}

// A Big never fits in 64 bits, so returning nullopt for it loses nothing. Non-integers also give
// nullopt instead of throwing.
std::optional<std::int64_t> PyValue::asInt64() const {
    if (tag_ == Tag::Int)
        return i_;
    return std::nullopt;
}

double PyValue::asFloat() const {
    if (tag_ != Tag::Float)
        wrongType("a float");
    return f_;
}

const std::string& PyValue::asStr() const {
    if (tag_ != Tag::Str)
        wrongType("a str");
    return s_;
}

const std::string& PyValue::asBytes() const {
    if (tag_ != Tag::Bytes)
        wrongType("bytes");
    return s_;
}

const PyList& PyValue::asList() const {
    if (tag_ != Tag::List && tag_ != Tag::Tuple)
        wrongType("a list or tuple");
    return list_->items;
}

// When the node has other owners, this value takes a private copy and drops its reference to the
// shared node, so the others never see its edits. The tag is not checked here; callers check it.
PyValue::ListNode& PyValue::mutableList() {
    if (list_->refs.load(std::memory_order_acquire) != 1) {
        auto copy = std::make_unique<ListNode>();
        copy->items = list_->items;
        PyValueOps::release(tag_, list_);
        list_ = copy.release();
    }
    return *list_;
}

PyList& PyValue::asList() {
    if (tag_ != Tag::List && tag_ != Tag::Tuple)
        wrongType("a list or tuple");
    ListNode& n = mutableList();
    // The flag is never set back, so every later copy takes its own items and the returned
    // reference cannot reach into one.
    n.sharable = false;
    return n.items;
}

const PyDict& PyValue::asDict() const {
    if (tag_ != Tag::Dict)
        wrongType("a dict");
    return dict_->items;
}

PyValue::DictNode& PyValue::mutableDict(bool handsOutReference) {
    if (tag_ != Tag::Dict)
        wrongType("a dict");
    if (dict_->refs.load(std::memory_order_acquire) != 1) {
        auto copy = std::make_unique<DictNode>();
        copy->items = dict_->items;
        PyValueOps::release(tag_, dict_);
        dict_ = copy.release();
    }
    if (handsOutReference) {
        dict_->sharable = false;
        // With the index gone, get(std::string_view) falls back to its linear scan.
        dict_->index.reset();  // the caller may reorder or rewrite keys
    }
    return *dict_;
}

PyDict& PyValue::asDict() { return mutableDict(true).items; }

bool PyValue::truthy() const {
    switch (tag_) {
    case Tag::None: return false;
    case Tag::Bool: return b_;
    case Tag::Int: return i_ != 0;
    // Big only holds values outside the int64 range, so it is never zero.
    case Tag::Big: return true;
    case Tag::Float: return f_ != 0.0;
    case Tag::Str:
    case Tag::Bytes: return !s_.empty();
    case Tag::List:
    case Tag::Tuple: return !list_->items.empty();
    case Tag::Dict: return !dict_->items.empty();
    }
    return false;
}

const PyValue* PyValue::get(std::string_view key) const {
    if (tag_ != Tag::Dict)
        wrongType("a dict");
    const PyDict& items = dict_->items;
    // The indexed path builds a temporary Str key for findKey. The linear scan below matches only
    // Str keys, so a Bytes key with the same content is never found.
    if (dict_->index) {
        PyValue k = str(std::string(key));
        const std::size_t pos = PyValueOps::findKey(*dict_, k, PyValueOps::textHash(key));
        return pos == PyValueOps::npos ? nullptr : &items[pos].second;
    }
    for (const auto& [k, v] : items)
        if (k.tag_ == Tag::Str && k.s_ == key)
            return &v;
    return nullptr;
}

const PyValue* PyValue::get(const PyValue& key) const {
    if (tag_ != Tag::Dict)
        wrongType("a dict");
    std::uint64_t h = 0;
    if (!PyValueOps::keyHash(key, h))
        throw std::invalid_argument("PyValue: a list or dictionary cannot be a dictionary key");
    const std::size_t pos = PyValueOps::findKey(*dict_, key, h);
    return pos == PyValueOps::npos ? nullptr : &dict_->items[pos].second;
}

void PyValue::set(PyValue key, PyValue value) {
    if (tag_ != Tag::Dict)
        wrongType("a dict");
    std::uint64_t h = 0;
    if (!PyValueOps::keyHash(key, h))
        throw std::invalid_argument("PyValue: a list or dictionary cannot be a dictionary key");
    // false keeps the node sharable and keeps its index, because no reference to the items leaves
    // this call.
    PyValueOps::assign(mutableDict(false), std::move(key), std::move(value), h);
}

bool PyValue::erase(const PyValue& key) {
    if (tag_ != Tag::Dict)
        wrongType("a dict");
    std::uint64_t h = 0;
    if (!PyValueOps::keyHash(key, h))
        throw std::invalid_argument("PyValue: a list or dictionary cannot be a dictionary key");
    // Searching the possibly shared node first means erasing an absent key never forces a copy.
    if (PyValueOps::findKey(*dict_, key, h) == PyValueOps::npos)
        return false;
    DictNode& d = mutableDict(false);
    // The key is searched again in the node that will actually be edited, which may be a fresh
    // copy.
    const std::size_t pos = PyValueOps::findKey(d, key, h);
    d.items.erase(d.items.begin() + static_cast<std::ptrdiff_t>(pos));
    d.index.reset();  // positions moved
    return true;
}

// --- equality ------------------------------------------------------------------------

bool PyValue::operator==(const PyValue& other) const {
    // Children are pushed in reverse, so they are popped and compared left to right, and the first
    // mismatch returns at once.
    std::vector<std::pair<const PyValue*, const PyValue*>> todo;
    const PyValue* a = this;
    const PyValue* b = &other;
    for (;;) {
        if (a->tag_ != b->tag_)
            return false;
        bool equal = true;
        switch (a->tag_) {
        case Tag::None: break;
        case Tag::Bool: equal = a->b_ == b->b_; break;
        case Tag::Int: equal = a->i_ == b->i_; break;
        case Tag::Big: equal = *a->big_ == *b->big_; break;
        case Tag::Float:
            // Comparing bit patterns makes NaN equal to itself and keeps 0.0 apart from -0.0.
            equal = std::bit_cast<std::uint64_t>(a->f_) == std::bit_cast<std::uint64_t>(b->f_);
            break;
        case Tag::Str:
        case Tag::Bytes: equal = a->s_ == b->s_; break;
        case Tag::List:
        case Tag::Tuple: {
            // Two values that share one node are equal without walking its items.
            if (a->list_ == b->list_)
                break;
            const PyList& ia = a->list_->items;
            const PyList& ib = b->list_->items;
            equal = ia.size() == ib.size();
            if (equal)
                for (std::size_t i = ia.size(); i-- > 0;)
                    todo.emplace_back(&ia[i], &ib[i]);
            break;
        }
        case Tag::Dict: {
            if (a->dict_ == b->dict_)
                break;
            const PyDict& ia = a->dict_->items;
            const PyDict& ib = b->dict_->items;
            equal = ia.size() == ib.size();
            if (equal)
                for (std::size_t i = ia.size(); i-- > 0;) {
                    // The value is pushed before the key, so each key is compared before its
                    // value.
                    todo.emplace_back(&ia[i].second, &ib[i].second);
                    todo.emplace_back(&ia[i].first, &ib[i].first);
                }
            break;
        }
        }
        if (!equal)
            return false;
        if (todo.empty())
            return true;
        std::tie(a, b) = todo.back();
        todo.pop_back();
    }
}

}  // namespace gantrel
