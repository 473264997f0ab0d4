// One open ALSA PCM, "default" or another by its name ("hw:0", "plughw:0,0", "pulse"),
// non-blocking, with the exact PCM format asked for, waited on together with its stream's
// wake-up descriptor.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "alsa/AlsaLib.h"
#include "endpoints/EndpointResult.h"
#include "endpoints/PcmFormat.h"

namespace platform {

class AlsaPcm {
  public:
    enum class OpenResult { ok, badFormat, noDevice };
    enum class WaitResult { ready, woken, timedOut, failed };

    // The PCM the platform's own devices open when none is named.
    static constexpr const char* kDefaultDevice = "default";

    // Opens the PCM named device for stream with format exactly (channels and rate as given, no
    // rate conversion by alsa-lib's plug layer), asking for periods of periodFrames and a buffer of
    // `periods` of them; ALSA may round both. wait() also ends when wakeFd (which the caller keeps
    // open for the PCM's life) is readable. badFormat when the device refuses the format, noDevice
    // when nothing answers.
    static OpenResult open(const std::string& device, snd_pcm_stream_t stream,
                           const PcmFormat& format, snd_pcm_uframes_t periodFrames,
                           unsigned periods, int wakeFd, std::unique_ptr<AlsaPcm>* pcm);

    // Opens device for stream and leaves it as it is, for configure(); null when nothing
    // answers. open() is openBare() and then configure().
    static std::unique_ptr<AlsaPcm> openBare(const std::string& device, snd_pcm_stream_t stream);
    // Configures a PCM from openBare() as open() describes; closes it unless ok.
    static OpenResult configure(std::unique_ptr<AlsaPcm> opened, const PcmFormat& format,
                                snd_pcm_uframes_t periodFrames, unsigned periods, int wakeFd,
                                std::unique_ptr<AlsaPcm>* pcm);

    // Whether device opens for stream at all: a card or a sound server answers.
    static bool present(const std::string& device, snd_pcm_stream_t stream);

    ~AlsaPcm();
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    snd_pcm_t* handle() const { return pcm_; }
    snd_pcm_uframes_t periodFrames() const { return periodFrames_; }
    snd_pcm_uframes_t bufferFrames() const { return bufferFrames_; }

    // Waits until the PCM can move data, the wake-up descriptor is readable (woken),
    // timeoutMs passed, or the PCM reports an error or hang-up. The stream's own thread only.
    WaitResult wait(int timeoutMs);

  private:
    explicit AlsaPcm(snd_pcm_t* pcm);

    snd_pcm_t* pcm_;
    std::vector<pollfd> fds_;  // the PCM's descriptors, then the wake-up; stream thread only
    snd_pcm_uframes_t periodFrames_ = 0;
    snd_pcm_uframes_t bufferFrames_ = 0;
};

// What an endpoint answers for a PCM that did not open.
inline EndpointResult endpointResultOf(AlsaPcm::OpenResult result) {
    switch (result) {
        case AlsaPcm::OpenResult::ok:
            return EndpointResult::Ok;
        case AlsaPcm::OpenResult::badFormat:
            return EndpointResult::BadFormat;
        case AlsaPcm::OpenResult::noDevice:
            break;
    }
    return EndpointResult::NoDevice;
}

}  // namespace platform
