#include "logs/logfeed.h"

#include "logs/logfetch.h"
#include "logs/logpane.h"
#include "logs/store/logstore.h"
#include "settings/translation.h"

namespace gantrel {

namespace {

// How long one slice of a long poll may hold up the event loop.
constexpr std::chrono::milliseconds kFetchSlice{12};

}  // namespace

LogFeed::LogFeed(DeviceServicePtr service, std::string method, LogPane* pane, QObject* parent)
    : QObject(parent), service_(std::move(service)), method_(std::move(method)), pane_(pane) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &LogFeed::onTimer);
    connect(pane_, &LogPane::cleared, this, &LogFeed::paneCleared);
}

LogFeed::~LogFeed() = default;

void LogFeed::schedule(bool full, int delayMs) {
    nextFull_ = full;
    timer_.start(delayMs);
}

void LogFeed::stop() {
    timer_.stop();
    fetch_.reset();
}

void LogFeed::onTimer() {
    if (busy())
        runSlice();
    else
        poll(nextFull_);
}

void LogFeed::paneCleared() {
    // What the poll under way brings from now on was in the file before the
    // operator cleared the pane: it is read past, not shown.
    if (fetch_) fetch_->discardRest();
}

void LogFeed::poll(bool full) {
    if (busy()) return;
    timer_.stop();
    full_ = full;
    LogStore& store = pane_->store();
    if (full) pane_->reset();
    // A status reply takes back what this poll added.
    store.setMark();
    fetch_ = std::make_unique<LogFetch>(*service_, method_, full ? 0 : position_, store);
    runSlice();
}

void LogFeed::runSlice() {
    const LogFetch::Outcome outcome = fetch_->step(kFetchSlice);
    LogStore& store = pane_->store();
    switch (outcome) {
    case LogFetch::Outcome::Running:
        pane_->changed(false);
        timer_.start(0);
        return;
    case LogFetch::Outcome::Failed:
        // Counted silently; what came before the failure stays shown, and
        // the next poll asks for what follows it.
        ++errors_;
        position_ = fetch_->position();
        break;
    case LogFetch::Outcome::NoAccess:
        // The position stays where the poll started.
        errors_ = 0;
        position_ = fetch_->start();
        // On a line of its own, so that text arriving later starts on the
        // next line instead of running on from the message.
        pane_->replace(T("Can not access log file on the Varko") + QLatin1Char('\n'));
        break;
    case LogFetch::Outcome::Restarted:
        errors_ = 0;
        position_ = 0;
        store.cutToMark();
        break;
    case LogFetch::Outcome::Data:
    case LogFetch::Outcome::Beyond:
        errors_ = 0;
        position_ = fetch_->position();
        break;
    }
    // Said for as long as the log stays past the limit; a restart ends it.
    if (outcome != LogFetch::Outcome::Failed) pane_->setBeyondLimit(outcome == LogFetch::Outcome::Beyond);
    fetch_.reset();
    pane_->changed();
    schedule(false, kPollInterval);
}

}  // namespace gantrel
