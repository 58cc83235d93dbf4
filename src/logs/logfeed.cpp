#include "logs/logfeed.h"

#include "device/devicelink.h"
#include "logs/logfetch.h"
#include "logs/logpane.h"
#include "logs/store/logstore.h"
#include "settings/translation.h"

#include <QElapsedTimer>

namespace gantrel {

namespace {

// How long one slice of a long poll may hold up the event loop.
constexpr std::chrono::milliseconds kFetchSlice{12};

}  // namespace

LogFeed::LogFeed(DeviceServicePtr service, device::LogKind kind, LogPane* pane, QObject* parent)
    : QObject(parent), service_(std::move(service)), kind_(kind), pane_(pane) {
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
    inFlight_ = false;
    ++generation_;
}

void LogFeed::onTimer() {
    if (inFlight_) return;  // the answer continues the poll
    if (busy())
        request();
    else
        poll(nextFull_);
}

void LogFeed::paneCleared() {
    // What the poll under way brings from now on was in the file before the
    // operator cleared the pane: it is read past, not shown.
    if (fetch_) fetch_->discardRest();
}

void LogFeed::poll(bool full) {
    // A poll whose call is still out is not doubled.
    if (busy()) return;
    timer_.stop();
    full_ = full;
    LogStore& store = pane_->store();
    if (full) pane_->reset();
    // A status reply takes back what this poll added.
    store.setMark();
    fetch_ = std::make_unique<LogFetch>(kind_, full ? 0 : position_, store);
    request();
}

void LogFeed::request() {
    // A service in this process answers before runOn returns: its blocks
    // are taken in a loop for one slice, then the event loop gets its turn.
    QElapsedTimer slice;
    slice.start();
    do {
        more_ = false;
        inFlight_ = true;
        inRequest_ = true;
        const std::uint64_t generation = generation_;
        const std::int64_t position = fetch_->nextPosition();
        runOn<std::string>(
            *service_, this,
            [kind = kind_, position](DeviceService& s) {
                return device::logChunk(s, kind, position, kLoadBlock);
            },
            [this, generation](JobResult<std::string> r) {
                if (generation != generation_ || !fetch_) return;
                inFlight_ = false;
                if (r.ok())
                    arrived(true, r.value(), {});
                else
                    arrived(false, {}, r.error());
            });
        inRequest_ = false;
    } while (more_ && slice.elapsed() < kFetchSlice.count());
    if (more_) timer_.start(0);
}

void LogFeed::arrived(bool ok, const std::string& block, const std::string& why) {
    const LogFetch::Outcome outcome = ok ? fetch_->take(block) : fetch_->failed(why);
    LogStore& store = pane_->store();
    switch (outcome) {
    case LogFetch::Outcome::Running:
        pane_->changed(false);
        // The next block at once: from here when the answer came from the
        // connection's thread, from request()'s loop when it came inline.
        if (inRequest_)
            more_ = true;
        else
            request();
        return;
    case LogFetch::Outcome::Failed:
        // Counted; what came before the failure stays shown, the pane says
        // the device is not answering, and the next poll asks for what
        // follows.
        ++errors_;
        position_ = fetch_->position();
        if (!silentSince_.isValid()) silentSince_ = QDateTime::currentDateTime();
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
    if (outcome != LogFetch::Outcome::Failed) {
        silentSince_ = QDateTime();
        // Said for as long as the log stays past the limit; a restart ends it.
        pane_->setBeyondLimit(outcome == LogFetch::Outcome::Beyond);
    }
    pane_->setSilentSince(silentSince_);
    fetch_.reset();
    pane_->changed();
    schedule(false, kPollInterval);
}

}  // namespace gantrel
