// A wake-up descriptor (an eventfd) that another thread raises to end a stream thread's wait
// at once: a poll on the PCM, or a pause of its own.
#pragma once

namespace platform {

class AlsaWakeup {
  public:
    // Throws std::system_error when no descriptor can be had.
    AlsaWakeup();
    ~AlsaWakeup();
    AlsaWakeup(const AlsaWakeup&) = delete;
    AlsaWakeup& operator=(const AlsaWakeup&) = delete;

    // Ends the current and every later wait until clear(). Any thread.
    void raise();
    // Forgets earlier raise() calls. Only while nobody waits.
    void clear();
    // Waits until raise() or timeoutMs; true when raised. The stream's thread.
    bool waitFor(int timeoutMs) const;
    // For polling together with a PCM's descriptors; readable while raised.
    int fd() const { return fd_; }

  private:
    int fd_;
};

}  // namespace platform
