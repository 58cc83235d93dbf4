#include "logs/logfeed.h"

#include <QElapsedTimer>

#include "logs/logfetch.h"
#include "logs/logpane.h"
#include "settings/mytools.h"

namespace gantrel {

namespace {

// How long one slice of a long poll may hold up the event loop.
constexpr std::chrono::milliseconds kSliceBudget{20};
// Text goes into the pane in pieces of at most this many characters, so
// that the time a slice takes stays small.
constexpr qsizetype kShowPiece = 16 * 1024;

}  // namespace

LogFeed::LogFeed(DeviceServicePtr service, std::string method, LogPane* pane, QObject* parent)
    : QObject(parent), service_(std::move(service)), method_(std::move(method)), pane_(pane) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &LogFeed::onTimer);
}

LogFeed::~LogFeed() = default;

bool LogFeed::busy() const { return fetch_ || showing_; }

void LogFeed::schedule(bool full, int delayMs) {
    nextFull_ = full;
    timer_.start(delayMs);
}

void LogFeed::stop() {
    timer_.stop();
    fetch_.reset();
    showing_ = false;
    pending_.clear();
    shownOfHead_ = 0;
}

void LogFeed::onTimer() {
    if (busy())
        runSlice();
    else
        poll(nextFull_);
}

void LogFeed::poll(bool full) {
    if (busy()) return;
    timer_.stop();
    full_ = full;
    follow_ = full || pane_->showsEnd();
    fetch_ = std::make_unique<LogFetch>(*service_, method_, full ? 0 : position_);
    runSlice();
}

void LogFeed::runSlice() {
    if (fetch_) {
        switch (fetch_->step(kSliceBudget)) {
        case LogFetch::Outcome::Running:
            timer_.start(0);
            return;
        case LogFetch::Outcome::Failed:
            // Silent: the same data are asked for again at the next poll.
            ++errors_;
            fetch_.reset();
            schedule(false, kPollInterval);
            return;
        case LogFetch::Outcome::NoAccess:
            // The position stays where the poll started: nothing was shown.
            errors_ = 0;
            position_ = fetch_->start();
            fetch_.reset();
            // On a line of its own, so that text arriving later starts on
            // the next line instead of running on from the message.
            pane_->replace(T("Can not access log file on the Varko") + QLatin1Char('\n'));
            if (follow_) pane_->scrollToEnd();
            schedule(false, kPollInterval);
            return;
        case LogFetch::Outcome::Restarted:
            errors_ = 0;
            position_ = 0;
            fetch_.reset();
            if (full_) pane_->clear();
            schedule(false, kPollInterval);
            return;
        case LogFetch::Outcome::Data:
            errors_ = 0;
            position_ = fetch_->position();
            pending_ = fetch_->takeText();
            shownOfHead_ = 0;
            fetch_.reset();
            if (full_) pane_->clear();
            showing_ = true;
            break;
        }
    }
    if (showSlice()) {
        timer_.start(0);
        return;
    }
    showing_ = false;
    schedule(false, kPollInterval);
}

bool LogFeed::showSlice() {
    QElapsedTimer clock;
    clock.start();
    while (!pending_.isEmpty()) {
        const QString& head = pending_.front();
        qsizetype take = qMin(head.size() - shownOfHead_, kShowPiece);
        // Never split a surrogate pair between two insertions.
        if (shownOfHead_ + take < head.size() && head.at(shownOfHead_ + take - 1).isHighSurrogate())
            ++take;
        if (shownOfHead_ == 0 && take == head.size())
            pane_->append(head);
        else
            pane_->append(head.sliced(shownOfHead_, take));
        shownOfHead_ += take;
        if (shownOfHead_ == head.size()) {
            pending_.pop_front();
            shownOfHead_ = 0;
        }
        if (follow_) pane_->scrollToEnd();
        if (clock.elapsed() >= kSliceBudget.count()) break;
    }
    if (pending_.isEmpty()) return false;
    // Between slices the operator may scroll away; the view then stays put.
    follow_ = pane_->showsEnd();
    return true;
}

}  // namespace gantrel
