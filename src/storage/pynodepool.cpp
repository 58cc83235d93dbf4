// The per-thread recycler of list and dictionary nodes and of short text
// buffers, which spares the general allocator most of its work when a large
// table is read.
#include <string>
#include <vector>

#include "storage/pyvalue_p.h"

// Under AddressSanitizer a block waiting in a cache is poisoned, so that a
// use after free is still caught while the block is not handed out again.
#if defined(__SANITIZE_ADDRESS__)
#define GANTREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GANTREL_ASAN 1
#endif
#endif
#ifdef GANTREL_ASAN
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace gantrel {

using detail::PyValueOps;

namespace {

// A list node waiting for reuse: the node and its items buffer.
void poisonList(PyValueOps::ListNode* l) {
    if (l->items.capacity())
        ASAN_POISON_MEMORY_REGION(l->items.data(), l->items.capacity() * sizeof(PyValue));
    ASAN_POISON_MEMORY_REGION(l, sizeof *l);
}
void unpoisonList(PyValueOps::ListNode* l) {
    ASAN_UNPOISON_MEMORY_REGION(l, sizeof *l);
    if (l->items.capacity())
        ASAN_UNPOISON_MEMORY_REGION(l->items.data(), l->items.capacity() * sizeof(PyValue));
}
// A text's heap buffer waiting for reuse (kept texts are never inline).
void poisonText(std::string& t) { ASAN_POISON_MEMORY_REGION(t.data(), t.capacity() + 1); }
void unpoisonText(std::string& t) { ASAN_UNPOISON_MEMORY_REGION(t.data(), t.capacity() + 1); }

}  // namespace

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
    // A waiting node is poisoned, and the leak checker does not look for
    // pointers in poisoned memory: the items buffer's address is kept beside
    // the node, or the buffer would count as leaked while the node waits.
    struct KeptList {
        PyValueOps::ListNode* node;
        const void* buffer;
    };
    std::vector<KeptList> lists;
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
    for (const KeptList& kept : lists) {
        unpoisonList(kept.node);
        delete kept.node;  // the block goes to the plain allocator: the caches are gone
    }
    for (std::string& t : texts)
        unpoisonText(t);
    for (NodeCache& c : caches)
        for (void* p : c.blocks) {
            ASAN_UNPOISON_MEMORY_REGION(p, c.size);
            ::operator delete(p);
        }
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

void* detail::allocateNode(std::size_t size) {
    if (NodeCache* c = cacheFor(size); c && !c->blocks.empty()) {
        void* p = c->blocks.back();
        c->blocks.pop_back();
        ASAN_UNPOISON_MEMORY_REGION(p, size);
        return p;
    }
    return ::operator new(size);
}

void detail::freeNode(void* p, std::size_t size) noexcept {
    if (NodeCache* c = cacheFor(size); c && c->blocks.size() < NodeCache::kMaxBlocks) {
        try {
            c->blocks.push_back(p);
            ASAN_POISON_MEMORY_REGION(p, size);
            return;
        } catch (...) {
        }
    }
    ::operator delete(p);
}

PyValue::ListNode* PyValueOps::takeListNode() {
    if (NodeCaches* all = caches(); all && !all->lists.empty()) {
        ListNode* l = all->lists.back().node;
        all->lists.pop_back();
        unpoisonList(l);
        all->keptBytes -= l->items.capacity() * sizeof(PyValue);
        l->refs.store(1, std::memory_order_relaxed);
        l->sharable = true;
        l->exposed = false;
        l->depth = 1;
        l->weight = 1;
        return l;
    }
    return new ListNode;
}

void PyValueOps::recycleListNode(ListNode* l) noexcept {
    NodeCaches* all = caches();
    if (all)
        for (PyValue& v : l->items)
            if (v.isText() && v.s_.capacity() > kInlineText && v.s_.capacity() <= NodeCaches::kMaxKeptText &&
                all->texts.size() < NodeCache::kMaxBlocks &&
                all->keptBytes + v.s_.capacity() <= NodeCaches::kMaxKeptBytes) {
                try {
                    all->texts.push_back(std::move(v.s_));
                    all->keptBytes += all->texts.back().capacity();
                    poisonText(all->texts.back());
                } catch (...) {
                    break;
                }
            }
    l->items.clear();
    const std::size_t bytes = l->items.capacity() * sizeof(PyValue);
    if (all && bytes <= NodeCaches::kMaxKeptBuffer && all->keptBytes + bytes <= NodeCaches::kMaxKeptBytes &&
        all->lists.size() < NodeCache::kMaxBlocks) {
        try {
            all->lists.push_back({l, l->items.data()});
            all->keptBytes += bytes;
            poisonList(l);
            return;
        } catch (...) {
        }
    }
    delete l;
}

std::string PyValueOps::makeText(const char* s, std::size_t n) {
    if (n > kInlineText) {
        if (NodeCaches* all = caches(); all && !all->texts.empty()) {
            std::string t = std::move(all->texts.back());
            all->texts.pop_back();
            unpoisonText(t);
            all->keptBytes -= t.capacity();
            t.assign(s, n);
            return t;
        }
    }
    return std::string(s, n);
}

}  // namespace gantrel
