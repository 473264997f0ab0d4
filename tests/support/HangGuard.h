// Turns a hang into a failure that says where it hangs. While a guard is alive, a watcher
// thread waits for it to be destroyed; past the deadline it prints every thread's stack to
// standard error and aborts, so the test fails with its place instead of running into the
// runner's time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qzvtest {

class HangGuard {
  public:
    // what names the guarded work in the message. The deadline is generous by design: it is
    // there for a hang, not to time anything.
    explicit HangGuard(std::string what,
                       std::chrono::milliseconds deadline = std::chrono::minutes(2));
    // Ends the watch; the watcher thread is joined.
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

    // Prints every thread's stack of this process to standard error: through gdb when it is
    // installed, otherwise each thread's name and kernel wait channel and the calling thread's
    // own backtrace.
    static void printAllStacks();

  private:
    void watch();

    const std::string what_;
    const std::chrono::milliseconds deadline_;
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;  // guarded by lock_: the owner writes, the watcher reads
    std::thread watcher_;
};

}  // namespace qzvtest
