#pragma once
// Finds a text in a log store, a window of the text at a time, so that a
// search through a log of many megabytes can run in slices between which
// the window stays responsive. A search goes round the end of the text once:
// forward it looks from its start to the end of the text, then from the top
// back to its start; backward the other way round.

#include <QString>
#include <chrono>
#include <cstdint>

namespace gantrel {

class LogStore;

class LogSearch {
public:
    enum class State { Running, Found, NotFound };
    static constexpr std::int64_t kWindow = 256 * 1024;

    // Forward: the first match that begins at or after `from`; backward: the
    // last match that begins before `from`. `window` is the number of bytes
    // looked at in one go.
    LogSearch(const LogStore& store, QString needle, Qt::CaseSensitivity cs, std::int64_t from,
              bool forward, std::int64_t window = kWindow);

    // Looks on until a match, the end of the search, or `budget` has passed
    // (at least one window).
    State step(std::chrono::milliseconds budget);
    State state() const { return state_; }
    // The store lost text since the search began: its positions are void.
    // (Text dropped from the front for the cap is not such a loss: the
    // search goes on over what is left, its positions moved along.)
    bool stale() const;

    std::int64_t matchBegin() const { return matchBegin_; }
    std::int64_t matchEnd() const { return matchEnd_; }

private:
    State scanForward();
    State scanBackward();
    State found(const QString& text, std::int64_t textStart, qsizetype index);
    // Moves the positions kept back by what the store dropped for its cap.
    void followDrops();

    const LogStore& store_;
    QString needle_;
    Qt::CaseSensitivity cs_;
    std::int64_t from_;
    bool forward_;
    std::int64_t window_;
    std::int64_t overlap_;
    std::uint64_t generation_;
    std::int64_t dropped_;
    State state_ = State::Running;
    bool wrapped_ = false;
    std::int64_t pos_;  // where the next window begins (forward) or ends (backward)
    std::int64_t matchBegin_ = -1;
    std::int64_t matchEnd_ = -1;
};

}  // namespace gantrel
