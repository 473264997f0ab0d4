/*
 * The writing runs on a thread started by the constructor, and the test follows it through two
 * atomics; the stream is borrowed and must outlive that thread, which finish() or the destructor
 * joins.
 */
#include "BlockWriter.h"

namespace devicetest {

// thread_ is declared last in the class, so the block and both atomics exist before the loop can
// use them.
BlockWriter::BlockWriter(platform::OutputStream* stream, int blocks)
    : stream_(stream), block_(4096, 0), thread_([this, blocks] {
          for (int i = 0; i < blocks && !refused_.load(); ++i) {
              if (stream_->write(block_.data(), 4096)) {
                  written_.fetch_add(1);
              } else {
                  refused_.store(true);
              }
          }
      }) {}

BlockWriter::~BlockWriter() {
    finish();
}

bool BlockWriter::waitForWritten(int n, std::chrono::milliseconds deadline) const {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (written_.load() < n && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return written_.load() >= n;
}

bool BlockWriter::finish() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return refused_.load();
}

}  // namespace devicetest
