// A waveOut stream on ALSA: writes each block into the PCM and returns once ALSA has taken
// all of it, so the block is finished; what then waits in ALSA's buffer is the latency of
// the ALSA periods.
//
// Like a Windows device, it does not heal: a device that takes nothing holds the block until
// the stream is aborted, and a device that fails (a sound server gone) is lost for good: the
// stream then plays nothing more and says so (lost()), and the library opens another.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "alsa/AlsaPcm.h"
#include "alsa/AlsaStreamReport.h"
#include "alsa/AlsaWakeup.h"
#include "endpoints/OutputEndpoint.h"

namespace platform {

class AlsaOutputStream : public OutputStream {
  public:
    // The widest frame a stream carries (16 channels of 32 bits).
    static constexpr std::uint32_t kMaxFrameBytes = 64;

    // pcm was opened for format and waits on wakeup's descriptor.
    AlsaOutputStream(std::unique_ptr<AlsaWakeup> wakeup, std::unique_ptr<AlsaPcm> pcm,
                     const PcmFormat& format, std::shared_ptr<AlsaStreamReport> report);

    bool write(const std::uint8_t* data, std::uint32_t bytes) override;
    void abort() override;
    void resume() override;
    void setVolume(std::uint32_t volume) override;
    std::int64_t framesBuffered() override;
    bool lost() const override { return lost_.load(); }

  private:
    // Hands the block to ALSA; false when aborted or lost before all of it was taken.
    bool playBlock(const std::uint8_t* data, std::uint32_t bytes);
    // Writes frames whole frames, waiting for room; recovers underruns.
    bool writeFrames(const std::uint8_t* data, snd_pcm_uframes_t frames);
    // The device is gone: nothing more is written to it.
    void lose();

    const std::unique_ptr<AlsaWakeup> wakeup_;  // raised by abort(), cleared by resume()
    const std::uint32_t frameBytes_;
    std::shared_ptr<AlsaStreamReport> report_;

    // The PCM being played: the completion thread inside write(); the thread in resume(),
    // only while no write() is inside alsa-lib (see writing_).
    const std::unique_ptr<AlsaPcm> pcm_;

    // Blocks need not end on a frame boundary (3- and 6-byte frames); the start of a split
    // frame waits here for the rest. Completion thread only; cleared by resume() once the
    // writer is out.
    std::uint8_t partial_[kMaxFrameBytes] = {};
    std::uint32_t partialBytes_ = 0;
    int failedWaits_ = 0;  // completion thread only

    // Set by abort(), cleared by resume(); read by write() (completion thread). Together with
    // writing_ a Dekker pair, hence sequentially consistent.
    std::atomic<bool> aborted_{false};
    // Raised by write() while it may be inside alsa-lib; resume() waits for it to fall before
    // it touches the PCM, so the PCM is never used from two threads at once.
    std::atomic<bool> writing_{false};
    // Set by the completion thread when the device is gone; read by anyone.
    std::atomic<bool> lost_{false};
    // Set by resume() once it has dropped what the PCM held; the next write() prepares the PCM
    // again and clears it. A reset just before a close (waveOutReset, then waveOutClose) so
    // costs the device no prepare it never uses.
    std::atomic<bool> dropped_{false};
};

}  // namespace platform
