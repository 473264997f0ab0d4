// A waveOut stream on ALSA: writes each block into the PCM and returns once ALSA has taken
// all of it, so the block is finished; what then waits in ALSA's buffer is the latency of
// the ALSA periods.
//
// When the device is lost (a write fails, or it takes nothing for the stall limit) the stream
// heals itself: it goes on taking blocks at the format's real-time rate, so the ring paces its
// host as a playing device would, while a thread of its own closes the lost PCM and opens the
// default device again about twice a second. The block after that open plays on the new PCM.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "alsa/AlsaPcm.h"
#include "alsa/AlsaStreamReport.h"
#include "alsa/AlsaWakeup.h"
#include "endpoints/OutputEndpoint.h"

namespace platform {

class AlsaOutputStream : public OutputStream {
  public:
    // The widest frame a stream carries (16 channels of 32 bits).
    static constexpr std::uint32_t kMaxFrameBytes = 64;
    // A lost device is opened again this often while it stays away.
    static constexpr std::chrono::milliseconds kReopenEvery{500};

    // pcm was opened for format with periods of periodFrames, `periods` to the buffer, and
    // waits on wakeup's descriptor; a reopen asks for the same.
    AlsaOutputStream(std::string device, std::unique_ptr<AlsaWakeup> wakeup,
                     std::unique_ptr<AlsaPcm> pcm, const PcmFormat& format,
                     snd_pcm_uframes_t periodFrames, unsigned periods,
                     std::shared_ptr<AlsaStreamReport> report);
    // Waits for the healing thread, which may be inside alsa-lib (on the stand-in's worker).
    ~AlsaOutputStream() override;

    bool write(const std::uint8_t* data, std::uint32_t bytes) override;
    void abort() override;
    void resume() override;
    void setVolume(std::uint32_t volume) override;
    std::int64_t framesBuffered() override;

  private:
    // Hands the block to ALSA; false when aborted or lost before all of it was taken.
    bool playBlock(const std::uint8_t* data, std::uint32_t bytes);
    // Writes frames whole frames, waiting for room; recovers underruns.
    bool writeFrames(const std::uint8_t* data, snd_pcm_uframes_t frames);
    // The device is gone: the PCM goes to the healing thread, which opens a new one.
    void lose();
    // Takes the PCM the healing thread opened, if there is one yet.
    bool takeHealed();
    // Lets bytes' worth of real time pass (or less, when aborted): a lost device's block.
    void pace(std::uint32_t bytes);
    void heal();

    const std::string device_;                  // the PCM's name, opened again after a loss
    const std::unique_ptr<AlsaWakeup> wakeup_;  // raised by abort(), cleared by resume()
    const PcmFormat format_;
    const std::uint32_t frameBytes_;
    const snd_pcm_uframes_t periodFrames_;
    const unsigned periods_;
    const int stallMs_;  // no room for this long means the device is gone
    std::shared_ptr<AlsaStreamReport> report_;

    // The PCM being played: the completion thread inside write(); the worker in resume(),
    // only while no write() is inside alsa-lib (see writing_). Null while the device is lost.
    std::unique_ptr<AlsaPcm> pcm_;

    // Blocks need not end on a frame boundary (3- and 6-byte frames); the start of a split
    // frame waits here for the rest. Completion thread only; cleared by resume() once the
    // writer is out.
    std::uint8_t partial_[kMaxFrameBytes] = {};
    std::uint32_t partialBytes_ = 0;
    int failedWaits_ = 0;                                 // completion thread only
    std::chrono::steady_clock::time_point pacedUntil_{};  // completion thread; lost blocks
    std::chrono::steady_clock::time_point lostAt_{};      // completion thread

    // Set by abort(), cleared by resume(); read by write() (completion thread). Together with
    // writing_ a Dekker pair, hence sequentially consistent.
    std::atomic<bool> aborted_{false};
    // Raised by write() while it may be inside alsa-lib; resume() waits for it to fall before
    // it drops the PCM, so the PCM is never used from two threads at once.
    std::atomic<bool> writing_{false};
    // Set by the completion thread when the device is gone, cleared there when a healed PCM
    // is taken; read by resume() once the writer is out.
    std::atomic<bool> lost_{false};
    // Raised by the healing thread when ready_ holds a PCM; read by write() before it locks.
    std::atomic<bool> healed_{false};

    // Guards what the completion thread and the healing thread hand each other.
    std::mutex healLock_;
    std::condition_variable healChanged_;
    std::unique_ptr<AlsaPcm> lostPcm_;  // to be closed by the healing thread
    std::unique_ptr<AlsaPcm> ready_;    // opened by the healing thread, not yet taken
    bool reopen_ = false;               // the device is away: open it again
    bool quit_ = false;                 // the destructor: end the healing thread
    std::thread healer_;                // started at the first loss; joined by the destructor
};

}  // namespace platform
