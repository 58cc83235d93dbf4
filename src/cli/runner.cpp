/*
 * runOnTarget builds a Session and runs the work inside one try, turning every exception into the
 * Outcome's code and error line. runOnTargets runs a single target on the calling thread.
 * Otherwise it starts a pool of threads that take target indices from a shared atomic counter, and
 * each outcome is written only to its own slot.
 */
#include "cli/runner.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include "transfer/archive/transfererror.h"

namespace gantrel::cli {

namespace {

void fail(Outcome& out, ExitCode code, const std::string& what) {
    out.code = code;
    out.errors << QString::fromStdString(what);
}

}  // namespace

Outcome runOnTarget(const Target& target, Reporter& reporter, const Work& work) {
    Outcome out;
    try {
        // The Session is built inside the try, so a connection or probe failure becomes this
        // target's outcome rather than ending the run.
        Session session(target, reporter);
        work(session, out);
    } catch (const Failure& e) {
        fail(out, e.code(), e.what());
    } catch (const CallError& e) {
        fail(out, ExitCode::Failed, e.what());
    } catch (const TransferError& e) {
        fail(out, ExitCode::Failed, e.what());
    } catch (const std::bad_alloc&) {
        fail(out, ExitCode::Failed, "out of memory");
    } catch (const std::exception& e) {
        fail(out, ExitCode::Failed, e.what());
    }
    return out;
}

std::vector<Outcome> runOnTargets(const std::vector<Target>& targets, int jobs, Reporter& reporter,
                                  const Work& work) {
    std::vector<Outcome> outcomes(targets.size());
    // With no targets, count comes out as 0: no thread starts and an empty vector is returned.
    if (targets.size() == 1) {
        outcomes[0] = runOnTarget(targets[0], reporter, work);
        return outcomes;
    }
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // next++ is an atomic fetch-add, so each index is taken by exactly one thread.
        for (std::size_t i = next++; i < targets.size(); i = next++)
            outcomes[i] = runOnTarget(targets[i], reporter, work);
    };
    // A jobs value of zero or below counts as 1. With 3 targets and 8 jobs, only 3 threads start.
    const std::size_t count = std::min<std::size_t>(std::max(jobs, 1), targets.size());
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t t = 0; t < count; ++t) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
    return outcomes;
}

}  // namespace gantrel::cli
