#pragma once
// One connection's calls, off the window thread.
//
// A link owns the connection's client and one thread of its own that runs
// the connection's jobs in the order they were queued: a job is any piece of
// work on the client (one call, or a flow of several such as the probe), and
// its result is handed to a callback on the application's thread, unless the
// object that asked for it is gone by then. The window thread thus
// never waits on a socket; a window that closes simply never hears back.
//
// A client that never waits (an in-process one, as tests use) needs no
// thread: its jobs run at once and their callbacks before run() returns.
//
// The link is also a DeviceService: call() queues the call and waits for it,
// for code that has not yet moved to run().

#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "service/deviceservice.h"

namespace gantrel {

// What a job gave: its value, or what it threw.
template <typename T>
class JobResult {
public:
    static JobResult of(T v) {
        JobResult r;
        r.value_.emplace(std::move(v));
        return r;
    }
    static JobResult failed(std::exception_ptr e) {
        JobResult r;
        r.error_ = std::move(e);
        return r;
    }
    bool ok() const { return value_.has_value(); }
    // The value; rethrows what the job threw.
    T& value() {
        if (!value_) std::rethrow_exception(error_);
        return *value_;
    }
    // What the job threw, as one line; empty when it succeeded.
    std::string error() const;
    // What the job threw; null when it succeeded.
    const std::exception_ptr& failure() const { return error_; }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
};

// The text of a failure, as one line.
std::string describeFailure(const std::exception_ptr& error);

// Runs `job` on `service` and keeps what it gave or threw.
template <typename T, typename Job>
JobResult<T> attempt(Job& job, DeviceService& service) {
    try {
        return JobResult<T>::of(job(service));
    } catch (...) {
        return JobResult<T>::failed(std::current_exception());
    }
}

template <typename T>
std::string JobResult<T>::error() const {
    return value_ ? std::string() : describeFailure(error_);
}

class DeviceLink : public DeviceService {
public:
    explicit DeviceLink(DeviceServicePtr client);
    // Ends the link at once: a call under way is cancelled, queued jobs are
    // dropped, and no callback runs any more.
    ~DeviceLink() override;
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Queues `job`; when it has run, `done` runs on the application's
    // thread (where every window lives) with its result, unless `context`
    // was destroyed or the link ended first. A job that must not be cut
    // short (`finish`: it stopped the PLC program and must start it again)
    // runs to its end when the link ends meanwhile (its owner cancels what
    // may be dropped), and the end of the program waits for it.
    template <typename T>
    void run(QObject* context, std::function<T(DeviceService&)> job,
             std::function<void(JobResult<T>)> done, bool finish = false) {
        if (!threaded_) {
            done(attempt<T>(job, *client_));
            return;
        }
        // Built here, on the context's thread, where the pointer may be taken.
        QPointer<QObject> guard(context);
        post([job = std::move(job), guard, done = std::move(done)](
                 DeviceService& s, const std::function<void(std::function<void()>)>& deliver) mutable {
            auto result = std::make_shared<JobResult<T>>(attempt<T>(job, s));
            deliver([guard, done = std::move(done), result]() mutable {
                if (guard) done(std::move(*result));
            });
        }, finish);
    }

    // Jobs queued or under way.
    int pending() const;

    // DeviceService: the call, queued after every job before it, waited for.
    Value call(const std::string& method, const ValueList& params = {}) override;
    void cancel() override;
    void interrupt() override;

    // Waits for the threads of ended links, whose last calls are being
    // cancelled; for the end of the program.
    static void joinEnded();

private:
    using Job = std::function<void(DeviceService&, const std::function<void(std::function<void()>)>&)>;
    void post(Job job, bool finish = false);

    struct State;
    DeviceServicePtr client_;
    bool threaded_;
    std::shared_ptr<State> state_;
};

using DeviceLinkPtr = std::shared_ptr<DeviceLink>;

// Runs `job` on `service`'s link when it is one, as DeviceLink::run does;
// on any other service (one in this process) at once, `done` included.
template <typename T>
void runOn(DeviceService& service, QObject* context, std::function<T(DeviceService&)> job,
           std::function<void(JobResult<T>)> done, bool finish = false) {
    if (auto* link = dynamic_cast<DeviceLink*>(&service)) {
        link->run<T>(context, std::move(job), std::move(done), finish);
        return;
    }
    done(attempt<T>(job, service));
}

}  // namespace gantrel
