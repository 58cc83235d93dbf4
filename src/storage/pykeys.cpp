// Dictionary keys as the runtime compares them: hashing and equality across
// bool, int, big int and float, and the index of a large dictionary.
#include <bit>
#include <cmath>
#include <functional>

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

}  // namespace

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

}  // namespace gantrel
