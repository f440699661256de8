#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/Dispatch.h"

namespace m2::platform {

// Asks one job to stop at its next safe point. Any thread.
class CancelToken {
  public:
    void cancel() { cancelled_.store(true); }
    [[nodiscard]] bool cancelled() const { return cancelled_.load(); }

  private:
    std::atomic<bool> cancelled_{false};
};

// How a job's work ended, as its last step learns it.
struct JobEnd {
    enum class How { finished, cancelled, failed };
    How how = How::finished;
    // For `failed`: what went wrong, in the words of the throw; empty when it said nothing.
    std::string failure;

    [[nodiscard]] bool failed() const { return how == How::failed; }
};

// One piece of background work (a batch, an add, a change of the master password, a rescan,
// a save) with its own cancel token and a last step that always runs on the main queue,
// whether the work ends, is cancelled or throws. The last step hands back what the work
// borrowed. While it has not run, the job is in the list the program's end waits for.
class BackgroundJob : public std::enable_shared_from_this<BackgroundJob> {
  public:
    using Work = std::function<void(const CancelToken&)>;
    using LastStep = std::function<void(const JobEnd&)>;

    // Main thread. Runs `work` on `queue`; `lastStep` follows on the main queue. `name` says
    // what the job is (in a failure printed for a log).
    static std::shared_ptr<BackgroundJob> start(std::string name, DispatchQueue& queue, Work work,
                                                LastStep lastStep);

    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;
    ~BackgroundJob();

    [[nodiscard]] const std::string& name() const { return name_; }
    void cancel() { token_.cancel(); }
    [[nodiscard]] const CancelToken& token() const { return token_; }
    // True once the last step ran.
    [[nodiscard]] bool ended() const { return ended_.load(); }

    // Test seam: called on the worker just before each job's work, with the job's name; a
    // throw from it is the job's own failure.
    using StartHook = std::function<void(const std::string& name)>;
    static void setStartHook(StartHook hook);

  private:
    BackgroundJob(std::string name, LastStep lastStep);
    void run(Work& work);
    void end(JobEnd outcome);

    const std::string name_;
    LastStep lastStep_;
    CancelToken token_;
    std::atomic<bool> ended_{false};
};

namespace Jobs {

// The jobs whose last step has not run yet. Main thread.
[[nodiscard]] std::size_t running();
// Asks every running job to stop (the program or the session ends). Main thread.
void cancelAll();
// Main thread: waits until every job's last step ran, or `timeout` passed, calling
// `whileWaiting` between looks (the main queue must run for the last steps to run). True
// once none is left.
[[nodiscard]] bool waitForAll(std::chrono::milliseconds timeout,
                              const std::function<void()>& whileWaiting);

}  // namespace Jobs

}  // namespace m2::platform
