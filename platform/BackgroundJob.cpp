/*
 * Runs named work on a dispatch queue and reports how it ended on the main thread. start lists the
 * job in a main-thread vector and posts run to the queue. run calls any start hook, then the work
 * with the job's token, and turns exceptions into a failed outcome. end posts a closure that drops
 * the job from the list, marks it ended and calls its last step. The Jobs functions count, cancel
 * or wait on that list, so they run on the main thread only.
 */
#include "platform/BackgroundJob.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace m2::platform {

namespace {

// Touched on the main thread only; the workers post their end there.
std::vector<std::shared_ptr<BackgroundJob>>& runningJobs() {
    static std::vector<std::shared_ptr<BackgroundJob>> jobs;
    return jobs;
}

std::mutex hookMutex;
BackgroundJob::StartHook& startHook() {
    static BackgroundJob::StartHook hook;
    return hook;
}

}  // namespace

BackgroundJob::BackgroundJob(std::string name, LastStep lastStep)
    : name_(std::move(name)), lastStep_(std::move(lastStep)) {}

BackgroundJob::~BackgroundJob() = default;

std::shared_ptr<BackgroundJob> BackgroundJob::start(std::string name, DispatchQueue& queue,
                                                    Work work, LastStep lastStep) {
    M2_ASSERT_MAIN_THREAD();
    std::shared_ptr<BackgroundJob> job(new BackgroundJob(std::move(name), std::move(lastStep)));
    // Listed before its work is posted, so running() already counts it and waitForAll waits for it
    // even if the work has not begun.
    runningJobs().push_back(job);
    queue.async([job, work = std::move(work)]() mutable { job->run(work); });
    return job;
}

void BackgroundJob::setStartHook(StartHook hook) {
    const std::lock_guard lock(hookMutex);
    startHook() = std::move(hook);
}

void BackgroundJob::run(Work& work) {
    JobEnd outcome;
    try {
        StartHook hook;
        {
            const std::lock_guard lock(hookMutex);
            // Copied under the lock so the hook is called without holding it; a concurrent
            // setStartHook cannot swap it mid-call.
            hook = startHook();
        }
        if (hook) {
            hook(name_);
        }
        work(token_);
        work = nullptr;  // what the work captured goes before the last step runs
        // Work that returns after a cancel request is reported as cancelled rather than finished.
        if (token_.cancelled()) {
            outcome.how = JobEnd::How::cancelled;
        }
    } catch (const std::exception& error) {
        outcome = {JobEnd::How::failed, error.what()};
    } catch (...) {
        outcome = {JobEnd::How::failed, ""};
    }
    if (outcome.failed()) {
        std::fprintf(stderr, "%s failed: %s\n", name_.c_str(),
                     outcome.failure.empty() ? "unknown error" : outcome.failure.c_str());
        // Whatever a thrown work still holds is let go here, on its own thread.
        try {
            work = nullptr;
        } catch (...) {
        }
    }
    end(std::move(outcome));
}

void BackgroundJob::end(JobEnd outcome) {
    // The last step is posted even when memory is short: posting is retried until it took.
    for (;;) {
        try {
            // shared_from_this keeps the job alive until this closure has run, even after every
            // caller dropped its pointer.
            Dispatch::main().async([job = shared_from_this(), outcome] {
                auto& jobs = runningJobs();
                jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
                job->ended_.store(true);
                // Moved out so the step can run at most once and its captures go when it returns.
                LastStep step = std::move(job->lastStep_);
                if (step) {
                    step(outcome);
                }
            });
            return;
        } catch (...) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

namespace Jobs {

std::size_t running() {
    M2_ASSERT_MAIN_THREAD();
    return runningJobs().size();
}

void cancelAll() {
    M2_ASSERT_MAIN_THREAD();
    for (const auto& job : runningJobs()) {
        job->cancel();
    }
}

bool waitForAll(std::chrono::milliseconds timeout, const std::function<void()>& whileWaiting) {
    M2_ASSERT_MAIN_THREAD();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Jobs leave the list only in closures that end posts to the main thread, the thread this loop
    // runs on.
    while (!runningJobs().empty()) {
        // A zero timeout returns false at once while any job is listed.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (whileWaiting) {
            whileWaiting();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

}  // namespace Jobs

}  // namespace m2::platform
