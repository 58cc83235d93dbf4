#pragma once
// Internals of PyValue shared by the value type and the codec. Not part of
// the storage library's interface.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/pyvalue.h"

namespace gantrel {

struct PyValue::Node {
    std::atomic<std::uint32_t> refs{1};
    // False once a mutable reference to the items was handed out: such a
    // node is never shared, copies take their own items.
    bool sharable = true;
    // Reader bookkeeping. A container reached a second time (memo or DUP)
    // is frozen, which keeps recursive structures out; depth and weight
    // (number of values in the expanded tree) bound what the data may
    // unfold into.
    bool exposed = false;
    std::uint32_t depth = 1;
    std::uint64_t weight = 1;
};

namespace detail {
// Recycles the memory of list and dictionary nodes per thread. A table read
// from the device holds tens of thousands of small lists; handing their
// blocks straight back to the next read spares the general allocator most of
// its work. Blocks freed on another thread go to that thread's cache.
void* allocateNode(std::size_t size);
void freeNode(void* p, std::size_t size) noexcept;
}  // namespace detail

struct PyValue::ListNode : PyValue::Node {
    PyList items;
    static void* operator new(std::size_t size) { return detail::allocateNode(size); }
    static void operator delete(void* p, std::size_t size) noexcept { detail::freeNode(p, size); }
};

namespace detail {
// Open-addressing index from key hash to item position; built once a
// dictionary grows past a few entries.
struct KeyIndex {
    std::vector<std::uint64_t> hashes;  // parallel to the items
    std::vector<std::uint32_t> slots;   // position + 1; 0 is empty
};
}  // namespace detail

struct PyValue::DictNode : PyValue::Node {
    PyDict items;
    std::unique_ptr<detail::KeyIndex> index;
    static void* operator new(std::size_t size) { return detail::allocateNode(size); }
    static void operator delete(void* p, std::size_t size) noexcept { detail::freeNode(p, size); }
};

namespace detail {

struct PyValueOps {
    using Tag = PyValue::Tag;
    using Node = PyValue::Node;
    using ListNode = PyValue::ListNode;
    using DictNode = PyValue::DictNode;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr std::size_t kIndexThreshold = 8;

    static Tag tag(const PyValue& v) { return v.tag_; }

    // Dictionary keys compare as the runtime compares them: numbers by value
    // across bool, int and float; texts and byte strings never equal each
    // other; tuples item by item. False when `key` cannot be a key.
    static bool keyHash(const PyValue& key, std::uint64_t& hash);
    static bool keyEqual(const PyValue& a, const PyValue& b);
    static std::uint64_t textHash(std::string_view s);

    // Slots looked at by indexed look-ups on this thread so far: what a
    // look-up costs, whatever the machine's speed.
    static std::uint64_t keyProbes();

    // Position of `key` in `dict`, or npos.
    static std::size_t findKey(const DictNode& dict, const PyValue& key, std::uint64_t hash);
    // Appends a key known to be absent.
    static void appendKey(DictNode& dict, PyValue&& key, PyValue&& value, std::uint64_t hash);
    // Inserts or replaces; returns the position.
    static std::size_t assign(DictNode& dict, PyValue&& key, PyValue&& value, std::uint64_t hash);

    static void release(Tag tag, Node* node) noexcept;

    // Whole list nodes, items buffer included, are kept per thread for the
    // reader. Freeing and allocating the buffers of tens of thousands of
    // small lists is most of the general allocator's work for a table (the
    // buffers are past the sizes it serves from its quick caches); a node
    // taken from here usually already has room for the next row's items.
    // Only small buffers are kept, within a byte budget, so that a large
    // table does not pin its memory after it is gone.
    static ListNode* takeListNode();  // fresh bookkeeping, no items
    static void recycleListNode(ListNode* node) noexcept;  // its items hold no containers
    // Texts of recycled lists keep their heap buffers for the next read's
    // texts, for the same reason; short texts live inline anyway.
    static inline const std::size_t kInlineText = std::string().capacity();
    static std::string makeText(const char* s, std::size_t n);
};

}  // namespace detail
}  // namespace gantrel
