#pragma once

#include <chrono>
#include <optional>

namespace m2 {

// When the editor's saves are sealed into the checkpoint: a save is sealed a moment after it
// lands (a burst of writes once), a save made while one is sealing is sealed right after it,
// a read that caught the copy changing is tried again later, and a refusal that lasts is told
// once. No clock of its own and no Qt: the window feeds it the time and arms its timer by it.
class CheckpointSchedule {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Short, so two saves a moment apart are not lost together at a cut; long enough that the
    // writes of one save are sealed once.
    static constexpr std::chrono::milliseconds kDelay{50};
    static constexpr std::chrono::milliseconds kRetryDelay{2000};
    static constexpr int kRefusalsBeforeTelling = 3;

    // The editor saved the copy.
    void saved(TimePoint now);
    // When the next checkpoint is to start; none while nothing waits or one is sealing.
    [[nodiscard]] std::optional<TimePoint> due() const { return sealing_ ? std::nullopt : due_; }
    // Whether a checkpoint is to start now; true marks it sealing.
    [[nodiscard]] bool start(TimePoint now);
    // Starts one now, whatever is due, unless one is sealing: the seal-back wants the last save
    // kept first.
    [[nodiscard]] bool startNow();
    // The checkpoint ended: kept, or refused (`retry`: the copy changed while it was read; a
    // copy that is gone is no failure). Answers whether the user is to be told of the refusal.
    [[nodiscard]] bool done(bool kept, bool retry, bool copyGone, TimePoint now);
    // Whether a save still waits to be kept or is being sealed.
    [[nodiscard]] bool busy() const { return sealing_ || pending_ || due_.has_value(); }
    [[nodiscard]] bool sealing() const { return sealing_; }
    void stop() {
        stopped_ = true;
        due_.reset();
        pending_ = false;
    }
    [[nodiscard]] bool stopped() const { return stopped_; }

  private:
    bool sealing_ = false;
    bool pending_ = false;  // saved again while sealing
    bool stopped_ = false;
    bool failureTold_ = false;
    int refusals_ = 0;  // in a row, since the last checkpoint kept
    std::optional<TimePoint> due_;
};

}  // namespace m2
