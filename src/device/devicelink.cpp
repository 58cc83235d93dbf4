#include "device/devicelink.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace gantrel {

namespace {

// Threads of ended links: each is finishing a call that was cancelled, which
// takes at most about a second. Joined at the end of the program, so that
// none outlives what it uses.
struct EndedThreads {
    std::mutex mutex;
    // Each thread with the flag it sets when it has returned.
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
    void join() {
        decltype(threads) all;
        {
            std::lock_guard lock(mutex);
            all.swap(threads);
        }
        for (auto& [t, done] : all)
            if (t.joinable()) t.join();
    }
    // Joins the threads that have already returned, so a long session does
    // not collect one per connection made.
    void add(std::thread t, std::shared_ptr<std::atomic<bool>> done) {
        std::lock_guard lock(mutex);
        for (auto it = threads.begin(); it != threads.end();) {
            if (*it->second) {
                it->first.join();
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
        threads.emplace_back(std::move(t), std::move(done));
    }
    ~EndedThreads() { join(); }
};

EndedThreads& ended() {
    static EndedThreads e;
    return e;
}

}  // namespace

std::string describeFailure(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

struct DeviceLink::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<Job, bool>> queue;  // each job, and whether it must finish
    bool stopping = false;
    bool finishing = false;  // the job under way must finish
    int pending = 0;
    // Set on the window thread when the link ends: deliveries still on their
    // way are dropped there.
    std::atomic<bool> ended{false};
    std::shared_ptr<std::atomic<bool>> returned = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
};

DeviceLink::DeviceLink(DeviceServicePtr client)
    : client_(std::move(client)), threaded_(client_ && !client_->local()),
      state_(std::make_shared<State>()) {
    if (!client_) throw TransportError(TransportError::Kind::Other, "no client for the link");
    if (!threaded_) return;
    state_->thread = std::thread([state = state_, client = client_] {
        const auto deliver = [state](std::function<void()> fn) {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) return;
            QMetaObject::invokeMethod(
                app,
                [state, fn = std::move(fn)] {
                    if (!state->ended) fn();
                },
                Qt::QueuedConnection);
        };
        struct Returned {
            std::atomic<bool>& flag;
            ~Returned() { flag = true; }
        } returned{*state->returned};
        for (;;) {
            Job job;
            {
                std::unique_lock lock(state->mutex);
                state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
                // Once the link ended, only the jobs that must finish are left.
                if (state->queue.empty()) return;
                job = std::move(state->queue.front().first);
                state->finishing = state->queue.front().second;
                state->queue.pop_front();
            }
            job(*client, deliver);
            std::lock_guard lock(state->mutex);
            state->finishing = false;
            --state->pending;
        }
    });
}

DeviceLink::~DeviceLink() {
    state_->ended = true;
    if (!threaded_) return;
    std::deque<std::pair<Job, bool>> dropped;
    bool finishing = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        // Jobs that must finish (a stopped PLC program started again, the
        // image service switched off) stay queued and run to their end:
        // their owners have cancelled what may be dropped, and the end of
        // the program waits for them. Any other job ends at once.
        std::deque<std::pair<Job, bool>> kept;
        for (auto& entry : state_->queue) (entry.second ? kept : dropped).push_back(std::move(entry));
        state_->queue.swap(kept);
        state_->pending -= static_cast<int>(dropped.size());
        finishing = state_->finishing || !state_->queue.empty();
    }
    state_->wake.notify_all();
    if (!finishing) client_->cancel();
    ended().add(std::move(state_->thread), state_->returned);
}

void DeviceLink::post(Job job, bool finish) {
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.emplace_back(std::move(job), finish);
        ++state_->pending;
    }
    state_->wake.notify_one();
}

int DeviceLink::pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->pending;
}

Value DeviceLink::call(const std::string& method, const ValueList& params) {
    if (!threaded_) return client_->call(method, params);
    // The promise lives with the job: a job dropped unrun breaks it, and
    // the wait ends with an error instead of for ever.
    auto promise = std::make_shared<std::promise<Value>>();
    std::future<Value> answer = promise->get_future();
    post([promise, method, params](DeviceService& s, const auto&) {
        try {
            promise->set_value(s.call(method, params));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    try {
        return answer.get();
    } catch (const std::future_error&) {
        throw TransportError(TransportError::Kind::Other, "call dropped: the connection ended (" + method + ")");
    }
}

void DeviceLink::cancel() { client_->cancel(); }

void DeviceLink::interrupt() { client_->interrupt(); }

void DeviceLink::joinEnded() { ended().join(); }

}  // namespace gantrel
