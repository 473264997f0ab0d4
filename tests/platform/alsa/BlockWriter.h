// Stands in for the waveOut completion thread: writes 4096-byte blocks of silence into an
// output stream, one after another, until a write is refused or a count is reached.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "endpoints/OutputEndpoint.h"

namespace devicetest {

class BlockWriter {
  public:
    BlockWriter(platform::OutputStream* stream, int blocks);
    ~BlockWriter();

    // Waits until at least n blocks were taken; false at the deadline.
    bool waitForWritten(int n, std::chrono::milliseconds deadline) const;
    // Waits for the thread to end; true once a write returned false.
    bool finish();

  private:
    platform::OutputStream* const stream_;
    const std::vector<std::uint8_t> block_;
    std::atomic<int> written_{0};       // writer thread writes, test thread reads
    std::atomic<bool> refused_{false};  // writer thread writes, test thread reads
    std::thread thread_;
};

}  // namespace devicetest
