#pragma once
// Keeps one pane in step with one log file on the device: the remembered
// position, the error counter, and the one-shot timer that runs the next
// poll 1000 ms after the previous one ended. A poll that needs many calls
// goes on in slices from a zero-delay timer, each block shown as it comes;
// the next poll of the same pane never starts before the last one ended.
// Each call runs on the connection's thread; the block it brings is decoded
// here, on the window thread, when it arrives.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

#include <QDateTime>

#include "device/logs.h"
#include "service/deviceservice.h"

namespace gantrel {

class LogFetch;
class LogPane;

class LogFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollInterval = 1000;  // ms between the end of a poll and the next

    LogFeed(DeviceServicePtr service, device::LogKind kind, LogPane* pane, QObject* parent);
    ~LogFeed() override;

    // Runs one poll now, or does nothing while one is under way.
    void poll(bool full);
    // Runs a poll from the event loop after `delayMs`.
    void schedule(bool full, int delayMs);
    // Ends polling: the timer stops and a poll under way is dropped.
    void stop();

    bool busy() const { return fetch_ != nullptr; }
    bool armed() const { return timer_.isActive(); }
    std::int64_t position() const { return position_; }
    int errors() const { return errors_; }

private:
    void onTimer();
    void request();
    void arrived(bool ok, const std::string& block, const std::string& why);
    void paneCleared();

    DeviceServicePtr service_;
    device::LogKind kind_;
    // Answers of an earlier poll, dropped by stop(), are told by this.
    std::uint64_t generation_ = 0;
    bool inFlight_ = false;
    bool inRequest_ = false;  // inside request()'s call to runOn
    bool more_ = false;       // an inline answer asks for the next block
    QDateTime silentSince_;  // the first failed poll of a run of them
    LogPane* pane_;
    QTimer timer_;
    bool nextFull_ = false;
    std::int64_t position_ = 0;
    int errors_ = 0;

    std::unique_ptr<LogFetch> fetch_;  // the poll under way
    bool full_ = false;
};

}  // namespace gantrel
