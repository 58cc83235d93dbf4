// A connection's calls on a thread of their own: in order, answered on the
// window thread, never to a window that is gone, and a link that ends never
// waits for its device.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/devicelink.h"

using namespace gantrel;

namespace {

// A device on the network: each call waits until the test lets it answer,
// or until it is cancelled.
class HeldService : public DeviceService {
public:
    Value call(const std::string& method, const ValueList&) override {
        std::unique_lock lock(mutex_);
        calls_.push_back(method);
        callThreads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ > answered_ || (cancelled_ && !deaf_); });
        if (cancelled_) throw TransportError(TransportError::Kind::Other, "call cancelled");
        ++answered_;
        return Value(method);
    }
    void cancel() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    // A device that ignores the cancel: only release() ends its call.
    void setDeaf(bool deaf) {
        std::lock_guard lock(mutex_);
        deaf_ = deaf;
    }
    void release(int n = 1) {
        std::lock_guard lock(mutex_);
        released_ += n;
        changed_.notify_all();
    }
    // Waits (generous bound) until `n` calls have arrived.
    bool arrived(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_.size() >= n; });
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::thread::id> callThreads() {
        std::lock_guard lock(mutex_);
        return callThreads_;
    }
    bool cancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::vector<std::thread::id> callThreads_;
    int released_ = 0, answered_ = 0;
    bool cancelled_ = false;
    bool deaf_ = false;
};

// Delivers answers until `done` holds (generous bound).
bool deliverUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 30000) return false;
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::function<Value(DeviceService&)> calling(const char* method) {
    return [method](DeviceService& s) { return s.call(method); };
}

}  // namespace

TEST(DeviceLink, RunsJobsInOrderOffTheWindowThreadAndAnswersOnIt) {
    auto service = std::make_shared<HeldService>();
    DeviceLink link(service);
    QObject context;
    std::vector<std::string> answers;
    std::vector<bool> onWindowThread;
    for (const char* m : {"plcexitcode", "plcstart", "version"}) {
        link.run<Value>(&context, calling(m), [&](JobResult<Value> r) {
            answers.push_back(r.ok() ? r.value().asString() : "failed: " + r.error());
            onWindowThread.push_back(QThread::currentThread() == context.thread());
        });
    }
    // run() came back at once; nothing is answered while the device is held.
    ASSERT_TRUE(service->arrived(1));
    EXPECT_EQ(link.pending(), 3);
    EXPECT_TRUE(answers.empty());
    service->release(3);
    ASSERT_TRUE(deliverUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"plcexitcode", "plcstart", "version"}));
    EXPECT_EQ(onWindowThread, (std::vector<bool>{true, true, true}));
    for (const auto& id : service->callThreads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(DeviceLink, AFailedJobGivesItsErrorAndTheNextOneRunsAll) {
    auto service = std::make_shared<HeldService>();
    DeviceLink link(service);
    QObject context;
    std::vector<std::string> answers;
    link.run<int>(&context, [](DeviceService&) -> int { throw ReplyError("unexpected reply"); },
                  [&](JobResult<int> r) { answers.push_back(r.error()); });
    link.run<Value>(&context, calling("version"),
                    [&](JobResult<Value> r) { answers.push_back(r.value().asString()); });
    service->release();
    ASSERT_TRUE(deliverUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"unexpected reply", "version"}));
}

TEST(DeviceLink, AnAnswerForAWindowThatIsGoneIsDropped) {
    auto service = std::make_shared<HeldService>();
    DeviceLink link(service);
    bool answered = false;
    auto window = std::make_unique<QObject>();
    link.run<Value>(window.get(), calling("plcexitcode"), [&](JobResult<Value>) { answered = true; });
    ASSERT_TRUE(service->arrived(1));
    window.reset();  // closed while its call hangs
    service->release();
    // A second job on a live context shows when the first answer would
    // have been delivered.
    QObject other;
    bool second = false;
    link.run<Value>(&other, calling("version"), [&](JobResult<Value>) { second = true; });
    service->release();
    ASSERT_TRUE(deliverUntil([&] { return second; }));
    EXPECT_FALSE(answered);
}

TEST(DeviceLink, EndingALinkCancelsItsCallWithoutWaitingAndAnswersNothing) {
    auto service = std::make_shared<HeldService>();
    // Deaf to the cancel: a link that waited for its call would never end.
    service->setDeaf(true);
    QObject context;
    bool answered = false;
    {
        DeviceLink link(service);
        link.run<Value>(&context, calling("plcupload"), [&](JobResult<Value>) { answered = true; });
        link.run<Value>(&context, calling("plcstart"), [&](JobResult<Value>) { answered = true; });
        ASSERT_TRUE(service->arrived(1));
    }  // the device never answers: the link ends all the same
    EXPECT_TRUE(service->cancelled());
    service->release();
    DeviceLink::joinEnded();
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    EXPECT_FALSE(answered);
    // The queued job never went out.
    EXPECT_EQ(service->calls(), (std::vector<std::string>{"plcupload"}));
}

TEST(DeviceLink, WaitingCallsTakeTheirTurnAfterTheQueuedJobs) {
    auto service = std::make_shared<HeldService>();
    DeviceLink link(service);
    QObject context;
    link.run<Value>(&context, calling("plcexitcode"), [](JobResult<Value>) {});
    std::thread device([&] {
        service->arrived(1);
        service->release();
        service->arrived(2);
        service->release();
    });
    // call() waits for its own answer, after the job queued before it.
    const Value v = link.call("version");
    device.join();
    EXPECT_EQ(v, Value("version"));
    EXPECT_EQ(service->calls(), (std::vector<std::string>{"plcexitcode", "version"}));
}

TEST(DeviceLink, AServiceInThisProcessAnswersAtOnce) {
    struct Local : DeviceService {
        Value call(const std::string& m, const ValueList&) override { return Value(m); }
        bool local() const override { return true; }
    };
    DeviceLink link(std::make_shared<Local>());
    QObject context;
    std::string answer;
    link.run<Value>(&context, calling("version"),
                    [&](JobResult<Value> r) { answer = r.value().asString(); });
    EXPECT_EQ(answer, "version");
    EXPECT_EQ(link.call("xmlmodus"), Value("xmlmodus"));
}
