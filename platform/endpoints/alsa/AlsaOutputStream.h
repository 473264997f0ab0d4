// A waveOut stream on ALSA: writes each block into the PCM and returns once ALSA has taken
// all of it, so the block is finished; what then waits in ALSA's buffer is the latency of
// the ALSA periods.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "alsa/AlsaPcm.h"
#include "alsa/AlsaStreamReport.h"
#include "endpoints/OutputEndpoint.h"

namespace platform {

class AlsaOutputStream : public OutputStream {
  public:
    // The widest frame a stream carries (16 channels of 32 bits).
    static constexpr std::uint32_t kMaxFrameBytes = 64;

    AlsaOutputStream(std::unique_ptr<AlsaPcm> pcm, std::uint32_t frameBytes, std::uint32_t rate,
                     std::shared_ptr<AlsaStreamReport> report);
    ~AlsaOutputStream() override;

    bool write(const std::uint8_t* data, std::uint32_t bytes) override;
    void abort() override;
    void resume() override;
    void setVolume(std::uint32_t volume) override;

  private:
    // Hands the block to ALSA; false when aborted or lost before all of it was taken.
    bool playBlock(const std::uint8_t* data, std::uint32_t bytes);
    // Writes frames whole frames, waiting for room; recovers underruns.
    bool writeFrames(const std::uint8_t* data, snd_pcm_uframes_t frames);
    void lose();

    // The completion thread inside write(); the reset thread in abort() and resume(), only
    // while no write() is inside alsa-lib (see writing_).
    std::unique_ptr<AlsaPcm> pcm_;
    const std::uint32_t frameBytes_;
    const int stallMs_;  // no room for this long means the device is gone
    std::shared_ptr<AlsaStreamReport> report_;

    // Blocks need not end on a frame boundary (3- and 6-byte frames); the start of a split
    // frame waits here for the rest. Completion thread only; cleared by abort() once the
    // writer is out.
    std::uint8_t partial_[kMaxFrameBytes] = {};
    std::uint32_t partialBytes_ = 0;

    // Set by abort() (reset/close thread), cleared by resume(); read by write() (completion
    // thread). Together with writing_ a Dekker pair, hence sequentially consistent.
    std::atomic<bool> aborted_{false};
    // Raised by write() while it may be inside alsa-lib; abort() waits for it to fall before
    // it drops the PCM, so the PCM is never used from two threads at once.
    std::atomic<bool> writing_{false};
    // Set by the completion thread when the device is gone, never cleared; read there and by
    // resume() (reset thread) once the writer is out.
    std::atomic<bool> lost_{false};
    int failedWaits_ = 0;  // completion thread only
};

}  // namespace platform
