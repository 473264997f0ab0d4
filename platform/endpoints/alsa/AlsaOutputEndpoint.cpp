/*
 * Opens playback PCMs for one device name and returns each wrapped in an AlsaOutputStream,
 * together with the wakeup that interrupts its waits. The report shared by these streams receives
 * the geometry ALSA granted, not the one asked for.
 */
#include "alsa/AlsaOutputEndpoint.h"

#include <utility>

#include "alsa/AlsaOutputStream.h"
#include "alsa/AlsaPcm.h"
#include "alsa/AlsaWakeup.h"

namespace platform {

AlsaOutputEndpoint::AlsaOutputEndpoint(std::string device)
    : device_(std::move(device)), report_(std::make_shared<AlsaStreamReport>()) {}

EndpointResult AlsaOutputEndpoint::open(const PcmFormat& format,
                                        std::unique_ptr<OutputStream>* stream) {
    stream->reset();
    const std::uint32_t frameBytes = format.blockAlign();
    // Zero would divide by zero below, and a wider frame would not fit the stream's buffer for
    // split frames.
    if (frameBytes == 0 || frameBytes > AlsaOutputStream::kMaxFrameBytes) {
        return EndpointResult::BadFormat;
    }
    // Rounds down: 4-byte frames give 1024, 6-byte frames 682, which is 4092 of the 4096 bytes.
    const snd_pcm_uframes_t periodFrames = kBlockBytes / frameBytes;
    auto wakeup = std::make_unique<AlsaWakeup>();
    std::unique_ptr<AlsaPcm> pcm;
    const AlsaPcm::OpenResult opened = AlsaPcm::open(device_, SND_PCM_STREAM_PLAYBACK, format,
                                                     periodFrames, kPeriods, wakeup->fd(), &pcm);
    if (opened != AlsaPcm::OpenResult::ok) {
        return endpointResultOf(opened);
    }
    report_->opened(format.samplesPerSec, pcm->periodFrames(), pcm->bufferFrames());
    *stream =
        std::make_unique<AlsaOutputStream>(std::move(wakeup), std::move(pcm), format, report_);
    return EndpointResult::Ok;
}

}  // namespace platform
