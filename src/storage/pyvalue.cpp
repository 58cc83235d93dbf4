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

constexpr std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

constexpr std::uint64_t kNoneHash = 0x6e6f6e65ULL;
constexpr std::uint64_t kBytesSalt = 0x6279746573ULL;
constexpr std::uint64_t kHugeSalt = 0x68756765ULL;
constexpr std::uint64_t kTupleSalt = 0x7475706cULL;

constexpr double kTwo63 = 9223372036854775808.0;

std::uint64_t intHash(std::int64_t v) { return mix(static_cast<std::uint64_t>(v)); }

// An integral double outside the 64-bit range, or a big integer: hashed by
// its (exact, for an integral double) double approximation so that equal
// numbers of either kind meet.
std::uint64_t hugeHash(double approx) {
    if (!std::isfinite(approx))
        return kHugeSalt;
    return mix(std::bit_cast<std::uint64_t>(approx) ^ kHugeSalt);
}

// A NaN key equals no other key, itself included, so the hash only has to
// spread: each one gets its own, as if hashed by its identity. A single
// shared hash would make every NaN key of a dictionary collide, and a file
// of many such keys would take quadratic time to read.
std::uint64_t nanHash() {
    thread_local std::uint64_t next = 0;
    return mix(++next ^ 0x6e616eULL);
}

std::uint64_t floatHash(double d) {
    if (std::isnan(d))
        return nanHash();
    if (d == std::trunc(d)) {
        if (d >= -kTwo63 && d < kTwo63)
            return intHash(static_cast<std::int64_t>(d));
        return hugeHash(d);
    }
    return mix(std::bit_cast<std::uint64_t>(d));
}

// A big integer that a double holds exactly may equal a float key and so
// hashes as that float does; any other by its exact value, so that distinct
// integers beyond the double range do not all collide.
std::uint64_t bigHash(const BigInt& b) {
    const double approx = b.convert_to<double>();
    if (std::isfinite(approx) && BigInt(approx) == b)
        return hugeHash(approx);
    std::uint64_t h = kHugeSalt ^ (b < 0 ? 1 : 0);
    for (std::size_t i = 0; i < b.backend().size(); ++i)
        h = mix(h ^ static_cast<std::uint64_t>(b.backend().limbs()[i]));
    return h;
}

bool intEqualsFloat(std::int64_t i, double d) {
    if (!(d >= -kTwo63 && d < kTwo63) || d != std::trunc(d))
        return false;
    return static_cast<std::int64_t>(d) == i;
}

bool bigEqualsFloat(const BigInt& b, double d) {
    if (!std::isfinite(d) || d != std::trunc(d))
        return false;
    return BigInt(d) == b;
}

[[noreturn]] void wrongType(const char* wanted) {
    throw std::logic_error(std::string("PyValue is not ") + wanted);
}

}  // namespace

// --- internals shared with the codec -----------------------------------------

namespace {

// One cache per node size (lists and dictionaries), bounded so that a huge
// table does not pin its memory after it is gone.
struct NodeCache {
    static constexpr std::size_t kMaxBlocks = 1 << 16;
    std::size_t size = 0;
    std::vector<void*> blocks;
};

struct NodeCaches {
    NodeCache caches[2];
    // Whole list nodes with their items buffers (see takeListNode), texts
    // too long for the inline buffer taken from such lists (see makeText),
    // and the bytes those buffers hold.
    static constexpr std::size_t kMaxKeptBuffer = 16 * sizeof(PyValue);
    static constexpr std::size_t kMaxKeptText = 256;
    static constexpr std::size_t kMaxKeptBytes = std::size_t{8} << 20;
    std::vector<PyValueOps::ListNode*> lists;
    std::vector<std::string> texts;
    std::size_t keptBytes = 0;
    ~NodeCaches();
};

// Trivially destructible, so still readable while thread-local objects are
// destroyed; null once the caches are gone, and then nodes use the plain
// allocator.
thread_local NodeCaches* t_caches = nullptr;
thread_local bool t_cachesGone = false;

NodeCaches::~NodeCaches() {
    t_caches = nullptr;
    t_cachesGone = true;
    for (PyValueOps::ListNode* l : lists)
        delete l;  // the block goes to the plain allocator: the caches are gone
    for (NodeCache& c : caches)
        for (void* p : c.blocks)
            ::operator delete(p);
}

NodeCaches* caches() {
    if (!t_caches && !t_cachesGone) {
        thread_local NodeCaches owner;
        t_caches = &owner;
    }
    return t_caches;
}

NodeCache* cacheFor(std::size_t size) {
    NodeCaches* all = caches();
    if (!all)
        return nullptr;
    for (NodeCache& c : all->caches) {
        if (c.size == size)
            return &c;
        if (c.size == 0) {
            c.size = size;
            return &c;
        }
    }
    return nullptr;
}

}  // namespace

// Under AddressSanitizer every node goes through the plain allocator, so
// that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define GANTREL_NODE_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GANTREL_NODE_CACHE 0
#endif
#endif
#ifndef GANTREL_NODE_CACHE
#define GANTREL_NODE_CACHE 1
#endif

void* detail::allocateNode(std::size_t size) {
    if (!GANTREL_NODE_CACHE)
        return ::operator new(size);
    if (NodeCache* c = cacheFor(size); c && !c->blocks.empty()) {
        void* p = c->blocks.back();
        c->blocks.pop_back();
        return p;
    }
    return ::operator new(size);
}

void detail::freeNode(void* p, std::size_t size) noexcept {
    if (!GANTREL_NODE_CACHE) {
        ::operator delete(p);
        return;
    }
    if (NodeCache* c = cacheFor(size); c && c->blocks.size() < NodeCache::kMaxBlocks) {
        try {
            c->blocks.push_back(p);
            return;
        } catch (...) {
        }
    }
    ::operator delete(p);
}

PyValue::ListNode* PyValueOps::takeListNode() {
    if (GANTREL_NODE_CACHE) {
        if (NodeCaches* all = caches(); all && !all->lists.empty()) {
            ListNode* l = all->lists.back();
            all->lists.pop_back();
            all->keptBytes -= l->items.capacity() * sizeof(PyValue);
            l->refs.store(1, std::memory_order_relaxed);
            l->sharable = true;
            l->exposed = false;
            l->depth = 1;
            l->weight = 1;
            return l;
        }
    }
    return new ListNode;
}

void PyValueOps::recycleListNode(ListNode* l) noexcept {
    if (GANTREL_NODE_CACHE) {
        NodeCaches* all = caches();
        if (all)
            for (PyValue& v : l->items)
                if (v.isText() && v.s_.capacity() > kInlineText && v.s_.capacity() <= NodeCaches::kMaxKeptText &&
                    all->texts.size() < NodeCache::kMaxBlocks &&
                    all->keptBytes + v.s_.capacity() <= NodeCaches::kMaxKeptBytes) {
                    try {
                        all->texts.push_back(std::move(v.s_));
                        all->keptBytes += all->texts.back().capacity();
                    } catch (...) {
                        break;
                    }
                }
        l->items.clear();
        const std::size_t bytes = l->items.capacity() * sizeof(PyValue);
        if (all && bytes <= NodeCaches::kMaxKeptBuffer && all->keptBytes + bytes <= NodeCaches::kMaxKeptBytes &&
            all->lists.size() < NodeCache::kMaxBlocks) {
            try {
                all->lists.push_back(l);
                all->keptBytes += bytes;
                return;
            } catch (...) {
            }
        }
    }
    delete l;
}

std::string PyValueOps::makeText(const char* s, std::size_t n) {
    if (GANTREL_NODE_CACHE && n > kInlineText) {
        if (NodeCaches* all = caches(); all && !all->texts.empty()) {
            std::string t = std::move(all->texts.back());
            all->texts.pop_back();
            all->keptBytes -= t.capacity();
            t.assign(s, n);
            return t;
        }
    }
    return std::string(s, n);
}

namespace {
thread_local std::uint64_t t_keyProbes = 0;
}  // namespace

std::uint64_t PyValueOps::keyProbes() { return t_keyProbes; }

std::uint64_t PyValueOps::textHash(std::string_view s) {
    return mix(std::hash<std::string_view>{}(s));
}

bool PyValueOps::keyHash(const PyValue& key, std::uint64_t& hash) {
    switch (key.tag_) {
    case Tag::None:
        hash = kNoneHash;
        return true;
    case Tag::Bool:
        hash = intHash(key.b_ ? 1 : 0);
        return true;
    case Tag::Int:
        hash = intHash(key.i_);
        return true;
    case Tag::Big:
        hash = bigHash(*key.big_);
        return true;
    case Tag::Float:
        hash = floatHash(key.f_);
        return true;
    case Tag::Str:
        hash = textHash(key.s_);
        return true;
    case Tag::Bytes:
        hash = textHash(key.s_) ^ kBytesSalt;
        return true;
    case Tag::List:
    case Tag::Dict:
        return false;
    case Tag::Tuple:
        break;
    }
    // Tuples: fold every item in pre-order with the tuple lengths, without
    // recursing.
    std::uint64_t h = kTupleSalt;
    std::vector<const PyValue*> todo{&key};
    while (!todo.empty()) {
        const PyValue* v = todo.back();
        todo.pop_back();
        if (v->tag_ == Tag::Tuple) {
            const PyList& items = v->list_->items;
            // A tuple that holds a NaN equals only itself (the same node),
            // so its identity is its hash.
            if (std::any_of(items.begin(), items.end(),
                            [](const PyValue& x) { return x.tag_ == Tag::Float && std::isnan(x.f_); })) {
                h = mix(h ^ kTupleSalt ^ reinterpret_cast<std::uintptr_t>(v->list_));
                continue;
            }
            h = mix(h ^ kTupleSalt ^ items.size());
            for (auto it = items.rbegin(); it != items.rend(); ++it)
                todo.push_back(&*it);
            continue;
        }
        std::uint64_t item = 0;
        if (!keyHash(*v, item))
            return false;
        h = mix(h ^ item);
    }
    hash = h;
    return true;
}

bool PyValueOps::keyEqual(const PyValue& a0, const PyValue& b0) {
    std::vector<std::pair<const PyValue*, const PyValue*>> todo;
    const PyValue* a = &a0;
    const PyValue* b = &b0;
    for (;;) {
        const Tag ta = a->tag_;
        const Tag tb = b->tag_;
        bool equal = false;
        const bool numA = ta == Tag::Bool || ta == Tag::Int || ta == Tag::Big || ta == Tag::Float;
        const bool numB = tb == Tag::Bool || tb == Tag::Int || tb == Tag::Big || tb == Tag::Float;
        if (numA && numB) {
            // Compare in the widest kind of the pair.
            if (ta == Tag::Float || tb == Tag::Float) {
                const PyValue& f = ta == Tag::Float ? *a : *b;
                const PyValue& o = ta == Tag::Float ? *b : *a;
                switch (o.tag_) {
                case Tag::Float: equal = f.f_ == o.f_; break;
                case Tag::Big: equal = bigEqualsFloat(*o.big_, f.f_); break;
                case Tag::Bool: equal = f.f_ == (o.b_ ? 1.0 : 0.0); break;
                default: equal = intEqualsFloat(o.i_, f.f_); break;
                }
            } else if (ta == Tag::Big || tb == Tag::Big) {
                equal = ta == tb && *a->big_ == *b->big_;  // a Big never equals a 64-bit value
            } else {
                const std::int64_t ia = ta == Tag::Bool ? (a->b_ ? 1 : 0) : a->i_;
                const std::int64_t ib = tb == Tag::Bool ? (b->b_ ? 1 : 0) : b->i_;
                equal = ia == ib;
            }
        } else if (ta == tb) {
            switch (ta) {
            case Tag::None: equal = true; break;
            case Tag::Str:
            case Tag::Bytes: equal = a->s_ == b->s_; break;
            case Tag::Tuple: {
                const PyList& ia = a->list_->items;
                const PyList& ib = b->list_->items;
                equal = ia.size() == ib.size();
                if (equal && a->list_ != b->list_)
                    for (std::size_t i = ia.size(); i-- > 0;)
                        todo.emplace_back(&ia[i], &ib[i]);
                break;
            }
            default: equal = false; break;  // lists and dictionaries are never keys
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

std::size_t PyValueOps::findKey(const DictNode& dict, const PyValue& key, std::uint64_t hash) {
    const PyDict& items = dict.items;
    if (dict.index) {
        const KeyIndex& ix = *dict.index;
        const std::size_t mask = ix.slots.size() - 1;
        for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
            ++t_keyProbes;
            const std::uint32_t pos = ix.slots[s];
            if (pos == 0)
                return npos;
            if (ix.hashes[pos - 1] == hash && keyEqual(items[pos - 1].first, key))
                return pos - 1;
        }
    }
    // Small dictionaries: a scan beats hashing. Same-kind integers and texts
    // take the short road.
    const Tag kt = key.tag_;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PyValue& k = items[i].first;
        if (k.tag_ == kt) {
            if (kt == Tag::Int) {
                if (k.i_ == key.i_)
                    return i;
                continue;
            }
            if (kt == Tag::Str) {
                if (k.s_ == key.s_)
                    return i;
                continue;
            }
        }
        if (keyEqual(k, key))
            return i;
    }
    return npos;
}

namespace {

void rebuildIndex(detail::KeyIndex& ix, std::size_t wanted) {
    std::size_t cap = 16;
    while (cap < wanted * 2)
        cap *= 2;
    ix.slots.assign(cap, 0);
    const std::size_t mask = cap - 1;
    for (std::size_t pos = 0; pos < ix.hashes.size(); ++pos) {
        std::size_t s = ix.hashes[pos] & mask;
        while (ix.slots[s] != 0)
            s = (s + 1) & mask;
        ix.slots[s] = static_cast<std::uint32_t>(pos + 1);
    }
}

}  // namespace

void PyValueOps::appendKey(DictNode& dict, PyValue&& key, PyValue&& value, std::uint64_t hash) {
    PyDict& items = dict.items;
    if (!dict.index && items.size() + 1 >= kIndexThreshold &&
        items.size() < std::numeric_limits<std::uint32_t>::max() / 4) {
        auto ix = std::make_unique<KeyIndex>();
        ix->hashes.reserve(items.size() + 1);
        for (const auto& [k, v] : items) {
            std::uint64_t h = 0;
            keyHash(k, h);
            ix->hashes.push_back(h);
        }
        rebuildIndex(*ix, items.size() + 1);
        dict.index = std::move(ix);
    }
    items.emplace_back(std::move(key), std::move(value));
    if (dict.index) {
        KeyIndex& ix = *dict.index;
        if (items.size() >= std::numeric_limits<std::uint32_t>::max() / 4) {
            dict.index.reset();  // beyond what the index can address: fall back to scans
            return;
        }
        ix.hashes.push_back(hash);
        if (items.size() * 2 > ix.slots.size()) {
            rebuildIndex(ix, items.size());
        } else {
            const std::size_t mask = ix.slots.size() - 1;
            std::size_t s = hash & mask;
            while (ix.slots[s] != 0)
                s = (s + 1) & mask;
            ix.slots[s] = static_cast<std::uint32_t>(items.size());
        }
    }
}

std::size_t PyValueOps::assign(DictNode& dict, PyValue&& key, PyValue&& value, std::uint64_t hash) {
    const std::size_t pos = findKey(dict, key, hash);
    if (pos != npos) {
        dict.items[pos].second = std::move(value);  // the first key stays, as in the runtime
        return pos;
    }
    appendKey(dict, std::move(key), std::move(value), hash);
    return dict.items.size() - 1;
}

void PyValueOps::release(Tag tag, Node* node) noexcept {
    if (node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The last owner takes a nested value apart level by level, so a deeply
    // nested value does not recurse once per level: nested containers are
    // unlinked into `pending` before their parent is freed.
    std::vector<std::pair<Tag, Node*>> pending;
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
            recycleListNode(l);
        }
        if (pending.empty())
            return;
        std::tie(tag, node) = pending.back();
        pending.pop_back();
    }
}

// --- construction, copy, destruction --------------------------------------------

PyValue::Node* PyValue::node() const {
    if (tag_ == Tag::Dict)
        return dict_;
    return list_;
}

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
    if (node->sharable) {
        node->refs.fetch_add(1, std::memory_order_relaxed);
        return node;
    }
    auto copy = std::make_unique<Node>();
    copy->items = node->items;
    return copy.release();
}
}  // namespace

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

PyValue& PyValue::operator=(const PyValue& o) {
    if (this != &o) {
        PyValue copy(o);
        *this = std::move(copy);
    }
    return *this;
}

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
    PyValueOps::assign(mutableDict(false), std::move(key), std::move(value), h);
}

bool PyValue::erase(const PyValue& key) {
    if (tag_ != Tag::Dict)
        wrongType("a dict");
    std::uint64_t h = 0;
    if (!PyValueOps::keyHash(key, h))
        throw std::invalid_argument("PyValue: a list or dictionary cannot be a dictionary key");
    if (PyValueOps::findKey(*dict_, key, h) == PyValueOps::npos)
        return false;
    DictNode& d = mutableDict(false);
    const std::size_t pos = PyValueOps::findKey(d, key, h);
    d.items.erase(d.items.begin() + static_cast<std::ptrdiff_t>(pos));
    d.index.reset();  // positions moved
    return true;
}

// --- equality ------------------------------------------------------------------------

bool PyValue::operator==(const PyValue& other) const {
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
            equal = std::bit_cast<std::uint64_t>(a->f_) == std::bit_cast<std::uint64_t>(b->f_);
            break;
        case Tag::Str:
        case Tag::Bytes: equal = a->s_ == b->s_; break;
        case Tag::List:
        case Tag::Tuple: {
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

// --- notation ------------------------------------------------------------------------

namespace {

void appendQuoted(std::string& out, const std::string& s, bool isBytes) {
    if (isBytes)
        out += 'b';
    const bool useDouble = s.find('\'') != std::string::npos && s.find('"') == std::string::npos;
    const char quote = useDouble ? '"' : '\'';
    out += quote;
    static const char hex[] = "0123456789abcdef";
    for (unsigned char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f || (isBytes && c >= 0x80)) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += quote;
}

void appendFloat(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "nan";
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    out += text;
    if (text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

}  // namespace

std::string PyValue::repr() const {
    std::string out;
    struct Frame {
        const PyValue* v;
        std::size_t next;
    };
    std::vector<Frame> frames;
    auto emit = [&](const PyValue& v) {
        switch (v.tag_) {
        case Tag::None: out += "None"; break;
        case Tag::Bool: out += v.b_ ? "True" : "False"; break;
        case Tag::Int: out += std::to_string(v.i_); break;
        case Tag::Big: out += v.big_->str(); break;
        case Tag::Float: appendFloat(out, v.f_); break;
        case Tag::Str: appendQuoted(out, v.s_, false); break;
        case Tag::Bytes: appendQuoted(out, v.s_, true); break;
        case Tag::List: out += '['; frames.push_back({&v, 0}); break;
        case Tag::Tuple: out += '('; frames.push_back({&v, 0}); break;
        case Tag::Dict: out += '{'; frames.push_back({&v, 0}); break;
        }
    };
    emit(*this);
    while (!frames.empty()) {
        Frame& f = frames.back();
        const PyValue& v = *f.v;
        const std::size_t i = f.next++;
        if (v.tag_ == Tag::Dict) {
            const PyDict& items = v.dict_->items;
            // Slots alternate key, value.
            if (i == 2 * items.size()) {
                out += '}';
                frames.pop_back();
                continue;
            }
            if (i % 2 == 0) {
                if (i > 0)
                    out += ", ";
                emit(items[i / 2].first);
            } else {
                out += ": ";
                emit(items[i / 2].second);
            }
            continue;
        }
        const PyList& items = v.list_->items;
        if (i == items.size()) {
            if (v.tag_ == Tag::Tuple)
                out += items.size() == 1 ? ",)" : ")";
            else
                out += ']';
            frames.pop_back();
            continue;
        }
        if (i > 0)
            out += ", ";
        emit(items[i]);
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const PyValue& value) { return os << value.repr(); }

}  // namespace gantrel
