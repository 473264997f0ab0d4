// Carries a stream that cannot seek (a pipe, a character device such as /dev/zero) into a
// pipe of its own, behind the bytes already read from it to learn its type, so libsndfile
// reads it as a pipe from its first byte and plays it as it comes: nothing is held but what
// is on its way.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class PipeRelay {
  public:
    // Relays from fd (which stays the caller's) after first. Throws ToolError::failure when
    // no pipe or thread is to be had; name is what messages call the stream.
    PipeRelay(int fd, std::string first, const std::string& name);
    // Stops the relay however far it got, once the reading end is no longer read.
    ~PipeRelay();

    PipeRelay(const PipeRelay&) = delete;
    PipeRelay& operator=(const PipeRelay&) = delete;

    // The reading end: the stream from its first byte, then the end of file where it ends.
    int fd() const { return readEnd_; }

    // The system's error that ended the stream early, 0 for none; meaningful at its end.
    int error() const { return error_.load(std::memory_order_acquire); }

  private:
    void run();

    const int source_;
    const std::string first_;
    int readEnd_ = -1;
    int writeEnd_ = -1;  // the relay thread's, which closes it at the stream's end
    int stopRead_ = -1;  // readable once the destructor asks the relay to stop
    int stopWrite_ = -1;
    std::thread thread_;
    // Written by the relay thread, read by the reading thread.
    std::atomic<int> error_{0};
};
