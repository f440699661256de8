/*
 * Times checkpoints without a clock of its own. saved() arms due_ a short delay ahead, or marks a
 * save pending while one is sealing. start() and startNow() begin a sealing and clear what waited.
 * done() ends the sealing, counts refusals in a row and arms due_ again, for a pending save after
 * kDelay or for a retry after kRetryDelay.
 */
#include "M2 Launcher/OpenFiles/CheckpointSchedule.h"

namespace m2 {

void CheckpointSchedule::saved(TimePoint now) {
    if (stopped_) {
        return;
    }
    if (sealing_) {
        pending_ = true;
    } else if (!due_) {
        due_ = now + kDelay;
    }
}

bool CheckpointSchedule::start(TimePoint now) {
    if (stopped_ || sealing_ || !due_ || now < *due_) {
        return false;
    }
    return startNow();
}

bool CheckpointSchedule::startNow() {
    if (stopped_ || sealing_) {
        return false;
    }
    sealing_ = true;
    pending_ = false;
    due_.reset();
    return true;
}

bool CheckpointSchedule::done(bool kept, bool retry, bool copyGone, TimePoint now) {
    sealing_ = false;
    const bool failed = !kept && !copyGone;
    const bool again = failed && retry;
    refusals_ = again ? refusals_ + 1 : 0;
    // A refusal without retry is told at once. A retried one is told only at its third in a row,
    // since refusals_ reaches 1, 2, then 3. Either way it is told at most once per schedule, and
    // never after stop().
    const bool tell =
        failed && (!again || refusals_ >= kRefusalsBeforeTelling) && !failureTold_ && !stopped_;
    failureTold_ = failureTold_ || tell;
    if (stopped_) {
        return tell;
    }
    if (pending_) {
        pending_ = false;
        due_ = now + kDelay;
    } else if (again && !due_) {
        due_ = now + kRetryDelay;
    }
    return tell;
}

}  // namespace m2
