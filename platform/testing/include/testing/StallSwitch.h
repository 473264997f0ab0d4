// Makes the calls of a stalling endpoint hang, as those of a sound server stopped with SIGSTOP
// do, until the test lets them go. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class StallSwitch {
  public:
    // Calls that pass() from now on wait until release().
    void hold();
    void release();

    // Called by a stalling call: waits while held. A call held past a generous deadline goes
    // on and marks the switch, so a test that forgot to release fails instead of hanging.
    void pass();

    // Calls waiting in pass() now.
    int waiting() const;
    // Waits, in real time, until at least n calls wait; true when they do.
    bool awaitWaiting(int n, std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
    // Whether a call gave up waiting at the deadline.
    bool overran() const;

  private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool held_ = false;
    int waiting_ = 0;
    bool overran_ = false;
};

}  // namespace platform
