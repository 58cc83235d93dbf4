#include "logs/store/logsearch.h"

#include <QElapsedTimer>
#include <algorithm>

#include "logs/store/logstore.h"
#include "logs/store/logtext.h"

namespace gantrel {

LogSearch::LogSearch(const LogStore& store, QString needle, Qt::CaseSensitivity cs, std::int64_t from,
                     bool forward, std::int64_t window)
    : store_(store),
      needle_(std::move(needle)),
      cs_(cs),
      from_(store.charStart(from)),
      forward_(forward),
      window_(std::max<std::int64_t>(window, 16)),
      // A match that begins in one window may end in the next: each window
      // looks that far beyond its end (four bytes per UTF-16 unit at most).
      overlap_(4 * std::int64_t(needle_.size()) + 4),
      generation_(store.generation()),
      dropped_(store.dropped().bytes),
      pos_(from_) {
    if (needle_.isEmpty()) state_ = State::NotFound;
}

bool LogSearch::stale() const { return store_.generation() != generation_; }

void LogSearch::followDrops() {
    const std::int64_t gone = store_.dropped().bytes - dropped_;
    if (gone == 0) return;
    dropped_ += gone;
    from_ = std::max<std::int64_t>(from_ - gone, 0);
    pos_ = std::max<std::int64_t>(pos_ - gone, 0);
}

LogSearch::State LogSearch::step(std::chrono::milliseconds budget) {
    QElapsedTimer clock;
    clock.start();
    while (state_ == State::Running) {
        if (stale()) return state_ = State::NotFound;
        followDrops();
        state_ = forward_ ? scanForward() : scanBackward();
        if (clock.elapsed() >= budget.count()) break;
    }
    return state_;
}

LogSearch::State LogSearch::found(const QString& text, std::int64_t textStart, qsizetype index) {
    matchBegin_ = textStart + utf8Length(QStringView(text).left(index));
    matchEnd_ = matchBegin_ + utf8Length(QStringView(text).mid(index, needle_.size()));
    return State::Found;
}

LogSearch::State LogSearch::scanForward() {
    // First from the start to the end of the text (which may grow meanwhile),
    // then from the top to the start.
    const std::int64_t limit = wrapped_ ? from_ : store_.size();
    if (pos_ >= limit) {
        if (wrapped_ || from_ == 0) return State::NotFound;
        wrapped_ = true;
        pos_ = 0;
        return State::Running;
    }
    const std::int64_t end = store_.charStart(std::min(limit, pos_ + window_));
    const std::int64_t textEnd = store_.charStart(std::min(store_.size(), end + overlap_));
    const QString text = store_.text(pos_, textEnd);
    const qsizetype index = text.indexOf(needle_, 0, cs_);
    if (index >= 0) {
        const std::int64_t begin = pos_ + utf8Length(QStringView(text).left(index));
        if (begin < end) return found(text, pos_, index);
    }
    pos_ = end;
    return State::Running;
}

LogSearch::State LogSearch::scanBackward() {
    // First from the start back to the top, then from the end of the text
    // back to the start.
    const std::int64_t floor = wrapped_ ? from_ : 0;
    if (pos_ <= floor) {
        if (wrapped_ || from_ >= store_.size()) return State::NotFound;
        wrapped_ = true;
        pos_ = store_.size();
        return State::Running;
    }
    const std::int64_t begin = std::max(floor, store_.charStart(pos_ - window_));
    const std::int64_t textEnd = store_.charStart(std::min(store_.size(), pos_ + overlap_));
    const QString text = store_.text(begin, textEnd);
    // Only matches that begin before pos_ count here.
    const auto last = qsizetype(store_.utf16Between(begin, pos_)) - 1;
    const qsizetype index = text.lastIndexOf(needle_, last, cs_);
    if (index >= 0) return found(text, begin, index);
    pos_ = begin;
    return State::Running;
}

}  // namespace gantrel
