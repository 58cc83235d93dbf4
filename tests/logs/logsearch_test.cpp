// Finding text in a store: direction, case, going round the end, matches
// across window and chunk boundaries, and text removed while searching.

#include <gtest/gtest.h>

#include <string>

#include "logs/store/logsearch.h"
#include "logs/store/logstore.h"

namespace gantrel {
namespace {

using namespace std::chrono_literals;

// A found range as byte offsets [begin, end). The default -1, -1 stands for no match, so a search
// that finds nothing compares equal to {}.
struct Match {
    std::int64_t begin = -1, end = -1;
    bool operator==(const Match&) const = default;
};

// Lets gtest print a Match as a half-open range in failure messages.
void PrintTo(const Match& m, std::ostream* os) { *os << "[" << m.begin << ", " << m.end << ")"; }

// Steps with a one-second budget each until the search leaves Running, capped at a million steps
// so that the helper always returns. Only Found yields a range.
Match run(LogSearch& search) {
    for (int i = 0; i < 1000000 && search.step(1000ms) == LogSearch::State::Running; ++i) {
    }
    if (search.state() != LogSearch::State::Found) return {};
    return {search.matchBegin(), search.matchEnd()};
}

// The window is passed straight to the search; the default of 16 makes even the short texts below
// take many steps.
Match find(const LogStore& s, const char* needle, std::int64_t from, bool forward,
           Qt::CaseSensitivity cs = Qt::CaseInsensitive, std::int64_t window = 16) {
    LogSearch search(s, QString::fromUtf8(needle), cs, from, forward, window);
    return run(search);
}

TEST(LogSearch, DirectionCaseAndGoingRound) {
    LogStore s;
    // "beta" at 6, "BETA" at 17, "\xC3\x84rger" at 22, "beta" at 29.
    s.append("alpha beta\nGamma BETA\n\xC3\x84rger beta");
    // Offsets are bytes: the Ä match {22, 28} spans 6 bytes for 5 characters. Searching backward
    // from 29 skips the match that starts there and finds 17; from 6 it goes round the top to 29.
    // The lowercase ä needle matches only with case folded.
    struct Case {
        const char* what;
        const char* needle;
        std::int64_t from;
        bool forward;
        Qt::CaseSensitivity cs;
        Match want;
    } cases[] = {
        {"first forward", "beta", 0, true, Qt::CaseInsensitive, {6, 10}},
        {"past the first", "beta", 7, true, Qt::CaseInsensitive, {17, 21}},
        {"case matters", "beta", 7, true, Qt::CaseSensitive, {29, 33}},
        {"round the end", "alpha", 5, true, Qt::CaseInsensitive, {0, 5}},
        {"backward", "beta", 29, false, Qt::CaseInsensitive, {17, 21}},
        {"backward round the top", "beta", 6, false, Qt::CaseInsensitive, {29, 33}},
        {"non-ASCII, any case", "\xC3\xA4rger", 0, true, Qt::CaseInsensitive, {22, 28}},
        {"non-ASCII, case matters", "\xC3\xA4rger", 0, true, Qt::CaseSensitive, {}},
        {"nowhere", "delta", 12, true, Qt::CaseInsensitive, {}},
        {"nowhere backward", "delta", 12, false, Qt::CaseInsensitive, {}},
        {"empty", "", 0, true, Qt::CaseInsensitive, {}},
    };
    // Each case runs with window 16 and with one far larger than the text, so the result must not
    // depend on how the text is split into steps.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::int64_t window : {16, 1 << 20}) EXPECT_EQ(find(s, c.needle, c.from, c.forward, c.cs, window), c.want);
    }
}

TEST(LogSearch, MatchesAcrossWindowAndChunkBoundaries) {
    // A needle with characters of every width placed across each kind of
    // boundary, found with small and large windows, both ways.
    const std::string needle = "n\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82!";
    // The 11-byte needle starts 1 and 5 bytes before a chunk's end, and 3 before a UTF-16 index
    // block's end, so it straddles each boundary.
    for (const std::int64_t at : {LogStore::kChunk - 1, LogStore::kChunk - 5, LogStore::kUtf16Block - 3}) {
        SCOPED_TRACE(at);
        std::string text(std::size_t(at), '.');
        text += needle + std::string(5000, '-');
        LogStore s;
        // Appended in 16384-byte pieces, so the boundaries fall wherever the store puts them, not
        // where appends end.
        for (std::size_t p = 0; p < text.size(); p += 16384) s.append(text.substr(p, 16384));
        const Match want{at, at + std::int64_t(needle.size())};
        // From near the match, so that small windows take few steps; the
        // large one starts at the ends.
        for (std::int64_t window : {std::int64_t(16), std::int64_t(4096)}) {
            // Starting 300 bytes before the match going forward, and 300 after it going backward.
            EXPECT_EQ(find(s, needle.c_str(), at - 300, true, Qt::CaseSensitive, window), want) << window;
            EXPECT_EQ(find(s, needle.c_str(), at + 300, false, Qt::CaseSensitive, window), want) << window;
        }
        // The default window, starting from the very ends.
        EXPECT_EQ(find(s, needle.c_str(), 0, true, Qt::CaseSensitive, LogSearch::kWindow), want);
        EXPECT_EQ(find(s, needle.c_str(), s.size(), false, Qt::CaseSensitive, LogSearch::kWindow), want);
    }
}

TEST(LogSearch, TextThatGrowsIsSearchedToItsNewEnd) {
    LogStore s;
    s.append(std::string(100000, 'a'));
    LogSearch search(s, QStringLiteral("needle"), Qt::CaseSensitive, 0, true, 1000);
    // One step first, so that the text grows while the search is under way.
    ASSERT_EQ(search.step(0ms), LogSearch::State::Running);
    s.append("needle");
    EXPECT_EQ(run(search), (Match{100000, 100006}));
}

TEST(LogSearch, RemovedTextMakesItStale) {
    LogStore s;
    s.append(std::string(100000, 'a') + "needle");
    LogSearch search(s, QStringLiteral("needle"), Qt::CaseSensitive, 0, true, 1000);
    ASSERT_EQ(search.step(0ms), LogSearch::State::Running);
    // Clearing removes text the search has not reached yet; the search then reports itself stale
    // and ends as NotFound.
    s.clear();
    EXPECT_TRUE(search.stale());
    EXPECT_EQ(search.step(0ms), LogSearch::State::NotFound);
}

TEST(LogSearch, OldTextDroppedForTheCapWhileSearchingMovesTheSearchAlong) {
    auto filler = [](std::int64_t bytes) {
        std::string out;
        while (std::int64_t(out.size()) < bytes) out += "filler line\n";
        return out;
    };
    LogStore s;
    // NEEDLE one lies past 1.2 chunks and the search starts at 1.1 chunks, so it is the first
    // match ahead.
    s.append(filler(LogStore::kChunk * 6 / 5));
    s.append("NEEDLE one\n");
    s.append(filler(LogStore::kChunk * 3 / 2));
    s.append("NEEDLE two\n");
    s.append(filler(LogStore::kChunk / 2));
    LogSearch search(s, QStringLiteral("needle"), Qt::CaseInsensitive, LogStore::kChunk * 11 / 10, true, 4096);
    // A few windows, then the oldest chunk goes.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(search.step(0ms), LogSearch::State::Running);
    // Capping at two chunks drops the oldest chunk while the search is partway through.
    s.setCap(2 * LogStore::kChunk);
    ASSERT_GT(s.dropped().bytes, 0);
    // Dropping old text moves the search along rather than making it stale, unlike clear().
    EXPECT_FALSE(search.stale());
    const Match m = run(search);
    // The match is in the store's current offsets; end + 4 takes in the " one" that follows the
    // 6-byte match.
    EXPECT_EQ(s.text(m.begin, m.end + 4), "NEEDLE one");
}

}  // namespace
}  // namespace gantrel
