/*
 * Parks calls on one condition variable that serves both sides: release() wakes the held calls,
 * and a change in the number of waiters wakes awaitWaiting().
 */
#include "testing/StallSwitch.h"

namespace platform {

void StallSwitch::hold() {
    std::lock_guard<std::mutex> guard(lock_);
    held_ = true;
}

void StallSwitch::release() {
    std::lock_guard<std::mutex> guard(lock_);
    held_ = false;
    changed_.notify_all();
}

void StallSwitch::pass() {
    std::unique_lock<std::mutex> guard(lock_);
    ++waiting_;
    // Announces the raised count first; awaitWaiting() can read it once wait_for gives up the
    // lock.
    changed_.notify_all();
    if (!changed_.wait_for(guard, std::chrono::seconds(30), [this] { return !held_; })) {
        // Nothing resets this, so one overrun stays visible for the switch's whole life.
        overran_ = true;
    }
    --waiting_;
    changed_.notify_all();
}

int StallSwitch::waiting() const {
    std::lock_guard<std::mutex> guard(lock_);
    return waiting_;
}

bool StallSwitch::awaitWaiting(int n, std::chrono::milliseconds deadline) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, deadline, [&] { return waiting_ >= n; });
}

bool StallSwitch::overran() const {
    std::lock_guard<std::mutex> guard(lock_);
    return overran_;
}

}  // namespace platform
