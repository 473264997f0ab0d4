// What the tool learns from a capture while a command runs: the captured stream's levels,
// and its tone's frequency and extent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/LevelMeter.h"
#include "analysis/ToneAnalyzer.h"
#include "files/PcmCodec.h"
#include "sessions/CaptureSession.h"

class CaptureMonitor {
  public:
    explicit CaptureMonitor(CaptureSession& capture);

    // Takes what the capture has delivered; passes each piece of bytes to sink, if given.
    template <typename Sink>
    void poll(Sink&& sink) {
        for (;;) {
            std::size_t n = capture_.queue().pop(bytes_.data(), bytes_.size());
            if (n == 0) {
                return;
            }
            consume(n);
            sink(bytes_.data(), n);
        }
    }
    void poll() {
        poll([](const std::uint8_t*, std::size_t) {});
    }

    const LevelMeter& meter() const { return meter_; }
    LevelMeter& meter() { return meter_; }
    const ToneAnalyzer& tone() const { return tone_; }

    // "heard 1.000 s, peak -6.0 dBFS, RMS -9.1 dBFS, 440.0 Hz", or "heard silence".
    std::string summary() const;

  private:
    void consume(std::size_t bytes);

    CaptureSession& capture_;
    const PcmCodec codec_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::int32_t> samples_;
    LevelMeter meter_;
    ToneAnalyzer tone_;
};
