/*
 * The constructor starts run(), which offers the tone block by block, keeps its place until a
 * block is accepted, and reports through atomics until stop() joins it.
 */
#include "TonePusher.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace devicetest {

// thread_ is declared last, so the buffer and flags run() reads are already built when it starts.
TonePusher::TonePusher(QZVAudioPlay* handle, std::vector<std::uint8_t> pcm)
    : handle_(handle), pcm_(std::move(pcm)), thread_([this] { run(); }) {}

TonePusher::~TonePusher() {
    stop();
}

void TonePusher::stop() {
    stopping_.store(true);
    // A repeated stop(), such as the destructor's after an explicit one, finds nothing left to
    // join.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TonePusher::run() {
    std::size_t at = 0;
    while (!stopping_.load()) {
        if (paused_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // One block at a time: a push of at most 4096 bytes that returns 0 queued nothing.
        const std::size_t n = std::min<std::size_t>(4096, pcm_.size() - at);
        const std::int32_t r =
            QZVAudioPlay_playData(handle_, pcm_.data() + at, static_cast<std::int32_t>(n));
        if (r < 0) {
            refused_.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (r == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the ring is full
        } else {
            accepted_.fetch_add(static_cast<std::uint64_t>(r));
            // The last block is cut to fit: 176400 bytes go as 43 full blocks and one of 272,
            // which brings at back to 0.
            at = (at + n) % pcm_.size();
        }
    }
}

}  // namespace devicetest
