// Decoding of log bytes: which tails wait for more bytes, and that bad bytes
// turn into U+FFFD instead of stopping the text.

#include <gtest/gtest.h>

#include "logs/logtext.h"

namespace gantrel {
namespace {

TEST(IncompleteUtf8Tail, HoldsBackOnlyWhatCanStillBecomeACharacter) {
    struct Case {
        const char* bytes;
        std::size_t held;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"a\xC3", 1},               // first of two
        {"\xE2\x82", 2},            // two of three (euro sign)
        {"\xE2\x82\xAC", 0},        // complete
        {"x\xF0\x9F\x98", 3},       // three of four (emoji)
        {"\xF0\x9F", 2},
        {"\xE0\x80", 0},            // overlong: can never complete
        {"\xED\xA0", 0},            // surrogate
        {"\xF4\x90", 0},            // beyond U+10FFFF
        {"\xC0", 0},                // never a lead byte
        {"\xF5", 0},
        {"\x80", 0},                // stray continuation
        {"\x80\x80\x80", 0},
        {"\xC3\xA4\x82", 0},        // complete, then a stray continuation
    };
    for (const auto& c : cases)
        EXPECT_EQ(incompleteUtf8Tail(c.bytes), c.held) << "bytes: " << testing::PrintToString(std::string(c.bytes));
}

TEST(LogText, CharacterSplitAcrossFeedsShowsWhole) {
    LogText t;
    EXPECT_EQ(t.feed("price \xE2"), QStringLiteral("price "));
    EXPECT_EQ(t.held(), 1u);
    EXPECT_EQ(t.feed("\x82"), QString());
    EXPECT_EQ(t.held(), 2u);
    EXPECT_EQ(t.feed("\xAC 5\n"), QString::fromUtf8("\xE2\x82\xAC 5\n"));
    EXPECT_EQ(t.held(), 0u);
}

TEST(LogText, InvalidBytesBecomeReplacementAndTextGoesOn) {
    LogText t;
    EXPECT_EQ(t.feed("a\xFF" "b\n"), QString::fromUtf16(u"a\uFFFDb\n"));
    // A lead byte that is followed by text instead of its continuation.
    EXPECT_EQ(t.feed("\xE2"), QString());
    EXPECT_EQ(t.feed("x\n"), QString::fromUtf16(u"\uFFFDx\n"));
    EXPECT_EQ(t.held(), 0u);
}

}  // namespace
}  // namespace gantrel
