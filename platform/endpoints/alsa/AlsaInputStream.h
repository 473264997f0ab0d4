// A DirectSound capture stream on ALSA: a thread of its own reads the PCM and pushes what it
// read into the looping capture buffer. When the device is lost the thread stops pushing,
// so the capture cursor stands still and the consumer's watchdog reopens.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "alsa/AlsaPcm.h"
#include "alsa/AlsaStreamReport.h"
#include "alsa/AlsaWakeup.h"
#include "endpoints/InputEndpoint.h"

namespace platform {

class AlsaInputStream : public InputStream {
  public:
    // pcm waits on wakeup's descriptor. silence is the format's silent byte, what the buffer
    // starts out holding.
    AlsaInputStream(std::unique_ptr<AlsaWakeup> wakeup, std::unique_ptr<AlsaPcm> pcm,
                    CaptureTarget* target, std::uint32_t frameBytes, std::uint32_t rate,
                    std::uint8_t silence, std::shared_ptr<AlsaStreamReport> report);
    ~AlsaInputStream() override;

    EndpointResult start() override;
    void stop() override;

  private:
    void run();

    const std::unique_ptr<AlsaWakeup> wakeup_;  // raised by stop(), cleared by start()
    std::unique_ptr<AlsaPcm> pcm_;  // owner's thread while stopped, the reader while running
    CaptureTarget* const target_;
    const std::uint32_t frameBytes_;
    const int stallMs_;  // nothing captured for this long means the device is gone
    std::shared_ptr<AlsaStreamReport> report_;
    std::vector<std::uint8_t> buffer_;  // ALSA's whole buffer; the reader only

    std::thread reader_;  // owner's thread (start, stop, destructor)
    // Written by stop() (owner's thread) before it wakes the reader; read by the reader.
    std::atomic<bool> stopping_{false};
    // Set by the reader when the device is gone; read by start() after the reader ended.
    std::atomic<bool> lost_{false};
};

}  // namespace platform
