// A host that plays a looping tone through QZVAudioPlay_playData from a thread of its own,
// pushing whenever the ring has room, and that can be paused to starve the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "qzvaudio.h"

namespace devicetest {

class TonePusher {
  public:
    // handle must be initialised for the layout of pcm; pcm loops (whole frames).
    TonePusher(QZVAudioPlay* handle, std::vector<std::uint8_t> pcm);
    ~TonePusher();

    void pause() { paused_.store(true); }
    void resume() { paused_.store(false); }
    void stop();

    // Bytes playData accepted, and whether it ever answered -1.
    std::uint64_t accepted() const { return accepted_.load(); }
    bool refused() const { return refused_.load(); }

  private:
    void run();

    QZVAudioPlay* const handle_;
    const std::vector<std::uint8_t> pcm_;
    std::atomic<bool> paused_{false};         // test thread writes, pusher reads
    std::atomic<bool> stopping_{false};       // test thread writes, pusher reads
    std::atomic<std::uint64_t> accepted_{0};  // pusher writes, test thread reads
    std::atomic<bool> refused_{false};        // pusher writes, test thread reads
    std::thread thread_;
};

}  // namespace devicetest
