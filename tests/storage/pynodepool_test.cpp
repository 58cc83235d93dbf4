// The node recycler hands freed list and dictionary nodes and short text
// buffers to the next read on the same thread. Under AddressSanitizer a
// block waiting in the recycler is poisoned, so a use after free is caught
// there as it is in the general allocator.
#include <gtest/gtest.h>

#include <string>

#include "storage/pickle.h"
#include "storage/pyvalue_p.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define GANTREL_TEST_ASAN 1
#endif

namespace gantrel {
namespace {

using detail::PyValueOps;

bool poisoned(const void* p) {
#ifdef GANTREL_TEST_ASAN
    return __asan_address_is_poisoned(p) != 0;
#else
    (void)p;
    return false;
#endif
}

TEST(NodeRecyclerTest, ListNodesTextsAndBlocksAreReusedAndPoisonedWhileWaiting) {
    PyValueOps::ListNode* node = PyValueOps::takeListNode();
    node->items.reserve(4);
    const std::string longText(100, 'x');  // past the inline buffer, within what is kept
    node->items.push_back(PyValue::str(longText));
    const char* textBuffer = node->items[0].asStr().data();
    const void* const kept = node;
    const void* itemsBuffer = node->items.data();

    PyValueOps::recycleListNode(node);
#ifdef GANTREL_TEST_ASAN
    EXPECT_TRUE(poisoned(kept));
    EXPECT_TRUE(poisoned(itemsBuffer));
    EXPECT_TRUE(poisoned(textBuffer));
#endif

    // The next take hands the same node back, usable and with its room.
    PyValueOps::ListNode* again = PyValueOps::takeListNode();
    EXPECT_EQ(static_cast<const void*>(again), kept);
    EXPECT_FALSE(poisoned(again));
    EXPECT_EQ(again->refs.load(), 1u);
    EXPECT_TRUE(again->items.empty());
    EXPECT_GE(again->items.capacity(), 4u);
    again->items.push_back(PyValue::integer(7));
    EXPECT_FALSE(poisoned(again->items.data()));

    // So does the next long text.
    const std::string text = PyValueOps::makeText(longText.data(), longText.size());
    EXPECT_EQ(text, longText);
    EXPECT_EQ(text.data(), textBuffer);
    EXPECT_FALSE(poisoned(text.data()));
    PyValueOps::recycleListNode(again);

    // Dictionary nodes go through the block cache.
    auto* dict = new PyValueOps::DictNode;
    void* block = dict;
    delete dict;
#ifdef GANTREL_TEST_ASAN
    EXPECT_TRUE(poisoned(block));
#endif
    auto* dict2 = new PyValueOps::DictNode;
    EXPECT_EQ(static_cast<void*>(dict2), block);
    EXPECT_FALSE(poisoned(dict2));
    delete dict2;
}

#ifdef GANTREL_TEST_ASAN
TEST(NodeRecyclerDeathTest, ReadingARecycledNodeIsReported) {
    EXPECT_DEATH(
        {
            PyValue v = pickleLoads(std::string("\x80\x03]q\x00(K\x01K\x02" "e.", 12));
            const PyList* items = &v.asList();
            v = PyValue();  // the list goes back to the recycler
            volatile std::size_t n = items->size();
            (void)n;
        },
        "use-after-poison");
}

// Nested lists give their nodes back with their items buffers; while they
// wait, the leak checker must still see those buffers as owned.
TEST(NodeRecyclerTest, WaitingNodesAreNotReportedAsLeaks) {
    {
        const PyValue nested = pickleLoads(std::string("\x80\x02]q\x00(K\x01]q\x01(K\x02]q\x02(K\x03]q\x03" "eee.", 27));
        ASSERT_EQ(nested.asList().size(), 2u);
    }
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

// Tables read one after another reuse the recycled nodes and stay equal to
// what was written; nothing of one read leaks into the next.
TEST(NodeRecyclerTest, ReadsThatReuseNodesGiveTheSameValues) {
    PyList rows;
    for (int i = 0; i < 2000; ++i)
        rows.push_back(PyValue::list({PyValue::str("io" + std::to_string(i) + std::string(40, 'n')),
                                      PyValue::integer(i), PyValue::integer(-1)}));
    const PyValue table = PyValue::dict({{PyValue::str("inputs"), PyValue::list(rows)}});
    const std::string data = pickleDumps(table);
    for (int round = 0; round < 3; ++round) {
        const PyValue read = pickleLoads(data);
        EXPECT_EQ(read, table) << "round " << round;
    }
}

}  // namespace
}  // namespace gantrel
