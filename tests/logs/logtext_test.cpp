// Decoding of log bytes: which tails wait for more bytes, how bad bytes and
// line breaks come out, and that where the bytes were cut never matters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logs/store/logtext.h"

namespace gantrel {
namespace {

// Feeds each piece in order into one LogText, so anything held back at the end of one piece is
// joined to the next. The returned text is everything written out across all feeds. If `held` is
// given, it receives the count of bytes still waiting after the last piece.
std::string feedAll(const std::vector<std::string>& pieces, std::size_t* held = nullptr) {
    LogText t;
    std::string out;
    for (const auto& p : pieces) t.feed(p, out);
    if (held) *held = t.held();
    return out;
}

// incompleteUtf8Tail counts the trailing bytes that could still grow into a valid character once
// more bytes arrive. A tail that no continuation can ever make valid counts 0 and is not held:
// overlong, surrogate, above the top code point, a byte that never leads, or a stray continuation.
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
    // PrintToString shows the raw bytes readably when a case fails, because the literals are not
    // printable text.
    for (const auto& c : cases)
        EXPECT_EQ(incompleteUtf8Tail(c.bytes), c.held) << "bytes: " << testing::PrintToString(std::string(c.bytes));
}

// Each case holds the input bytes, the decoded text expected, and how many bytes stay held
// afterwards. A trailing CR is held (1) because a following LF would make it a single break; an
// unfinished colour sequence such as ESC [ 3 8 ; 5 is held whole (6 bytes). A bad byte becomes
// U+FFFD, and so does a cut multi-byte sequence (once) or a surrogate (once per byte). Escape
// sequences longer than the limit, or broken by a bad byte, are passed through rather than
// dropped.
TEST(LogText, WholeInputDecodesToValidTextWithLfBreaks) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
        std::size_t held;
    } cases[] = {
        {"plain", "a\nb\n", "a\nb\n", 0},
        {"all widths", "\x41\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82\n", "A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82\n", 0},
        {"CR LF", "a\r\nb\r\n", "a\nb\n", 0},
        {"lone CR", "a\rb\n", "a\nb\n", 0},
        {"CR CR LF", "a\r\r\nb", "a\n\nb", 0},
        {"trailing CR waits", "a\r", "a", 1},
        {"bad byte", "a\xFF" "b", "a\xEF\xBF\xBD" "b", 0},
        {"cut sequence is one U+FFFD", "\xE2\x82x", "\xEF\xBF\xBDx", 0},
        {"surrogate: one each", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 0},
        {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", 0},
        {"incomplete tail waits", "ok \xF0\x9F\x99", "ok ", 3},
        {"byte order mark kept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx", 0},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3), 0},
        {"colour and erase sequences left out", "\x1b[1;31mred\x1b[0m plain\x1b[K\n", "red plain\n", 0},
        {"any other ESC stays", "\x1bX \x1b(B \x1b[\x01", "\x1bX \x1b(B \x1b[\x01", 0},
        {"sequence not ended yet waits", "ok \x1b[38;5", "ok ", 6},
        {"ESC at the very end waits", "ok\x1b", "ok", 1},
        {"too long to be a sequence", "\x1b[" + std::string(80, '1') + "m", "\x1b[" + std::string(80, '1') + "m", 0},
        {"bad byte ends it", "\x1b[3\xFFm", "\x1b[3\xEF\xBF\xBDm", 0},
    };
    // SCOPED_TRACE puts the case name into every failure message from this iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t held = 0;
        EXPECT_EQ(feedAll({c.bytes}, &held), c.text);
        EXPECT_EQ(held, c.held);
    }
}

// The tail "\xE2\x82 y" is a cut sequence, which must become one U+FFFD. The final CR must stay
// held whichever way the input is split.
TEST(LogText, EverySplitGivesTheSameText) {
    // A CR LF pair, each width of character and a bad sequence, cut at every
    // place into two and into single bytes.
    const std::string bytes = "x\r\n\xC3\xA4\r\xE2\x82\xAC\r\n\xF0\x9F\x99\x82 \xE2\x82 y\r";
    // The unsplit result is the reference: every split below must give the same text and the same
    // held count.
    std::size_t wholeHeld = 0;
    const std::string whole = feedAll({bytes}, &wholeHeld);
    EXPECT_EQ(whole, "x\n\xC3\xA4\n\xE2\x82\xAC\n\xF0\x9F\x99\x82 \xEF\xBF\xBD y");
    // One byte is held: the final CR, which may still be followed by LF.
    EXPECT_EQ(wholeHeld, 1u);
    // The loop runs from 0 to bytes.size(), both ends included, so an empty first or second piece
    // is covered too.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        std::size_t held = 0;
        EXPECT_EQ(feedAll({bytes.substr(0, cut), bytes.substr(cut)}, &held), whole) << "cut at " << cut;
        EXPECT_EQ(held, wholeHeld);
    }
    // One piece per byte is the worst split, since each multi-byte character and each CR LF pair
    // is then cut.
    std::vector<std::string> singles;
    for (const char c : bytes) singles.emplace_back(1, c);
    EXPECT_EQ(feedAll(singles), whole);
}

// The run of 70 digits is longer than the sequence limit, so it is kept, as in the 80-digit case
// above. The colour and erase sequences are dropped, and the CR LF becomes LF.
TEST(LogText, ControlSequencesCutAnywhereAreLeftOutAlike) {
    const std::string bytes = "a\x1b[1;32mgreen\x1b[0m \x1bX \x1b[" + std::string(70, '2') + "m end\x1b[2K\r\n";
    const std::string whole = feedAll({bytes});
    EXPECT_EQ(whole, "agreen \x1bX \x1b[" + std::string(70, '2') + "m end\n");
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
        EXPECT_EQ(feedAll({bytes.substr(0, cut), bytes.substr(cut)}), whole) << "cut at " << cut;
    std::vector<std::string> singles;
    for (const char c : bytes) singles.emplace_back(1, c);
    EXPECT_EQ(feedAll(singles), whole);
}

// The expected text keeps tab, newline and 0x7F, while NUL, 0x07, ESC and 0x1F are replaced by
// other characters.
TEST(LogText, ControlsShowAsTheirPictures) {
    // The explicit length of 9 is needed because the literal contains a NUL, which would otherwise
    // end the string.
    QString text = QString::fromUtf8(std::string("\0 \x07\t\x1b[\x1f\n\x7f", 9));
    showControls(text);
    EXPECT_EQ(text, QString::fromUtf8("\xE2\x90\x80 \xE2\x90\x87\t\xE2\x90\x9B[\xE2\x90\x9F\n\x7f"));
}

// A three-byte character arrives one byte per feed. The held count grows 1, then 2, and drops to 0
// when the third byte completes it; nothing from it is written before then.
TEST(LogText, CharacterSplitAcrossFeedsShowsWhole) {
    LogText t;
    std::string out;
    t.feed("price \xE2", out);
    EXPECT_EQ(out, "price ");
    EXPECT_EQ(t.held(), 1u);
    t.feed("\x82", out);
    EXPECT_EQ(t.held(), 2u);
    t.feed("\xAC 5\n", out);
    EXPECT_EQ(out, "price \xE2\x82\xAC 5\n");
    EXPECT_EQ(t.held(), 0u);
}

// Each case pairs UTF-8 bytes with their UTF-16 length. The four-byte character needs two units,
// so the last case is 1 + 1 + 1 + 2 + 1 = 6.
TEST(Utf8Helpers, CountUnitsAndBytesAlike) {
    struct Case {
        const char* utf8;
        std::int64_t units;
    } cases[] = {{"", 0}, {"a", 1}, {"\xC3\xA4", 1}, {"\xE2\x82\xAC", 1}, {"\xF0\x9F\x99\x82", 2},
                 {"a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82\n", 6}};
    // Three checks per case: the unit count taken from the bytes, the length after decoding, and
    // the conversion back to a byte count. All three must agree.
    for (const auto& c : cases) {
        const std::string utf8 = c.utf8;
        EXPECT_EQ(utf16Length(utf8), c.units) << utf8;
        const QString text = decodeUtf8(utf8);
        EXPECT_EQ(text.size(), c.units) << utf8;
        EXPECT_EQ(utf8Length(text), std::int64_t(utf8.size())) << utf8;
    }
    // Unlike QString::fromUtf8, a byte order mark is a character like any other.
    EXPECT_EQ(decodeUtf8("\xEF\xBB\xBFx").size(), 2);
}

}  // namespace
}  // namespace gantrel
