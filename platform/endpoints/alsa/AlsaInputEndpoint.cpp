#include "alsa/AlsaInputEndpoint.h"

#include <algorithm>
#include <utility>

#include "alsa/AlsaInputStream.h"
#include "alsa/AlsaPcm.h"
#include "alsa/AlsaWakeup.h"

namespace platform {

AlsaInputEndpoint::AlsaInputEndpoint(std::string device)
    : device_(std::move(device)), report_(std::make_shared<AlsaStreamReport>()) {}

AlsaInputEndpoint::~AlsaInputEndpoint() = default;

EndpointResult AlsaInputEndpoint::probe() {
    std::unique_ptr<AlsaPcm> pcm = AlsaPcm::openBare(device_, SND_PCM_STREAM_CAPTURE);
    if (pcm == nullptr) {
        return EndpointResult::NoDevice;
    }
    {
        std::lock_guard<std::mutex> guard(spareLock_);
        spare_.swap(pcm);
    }
    return EndpointResult::Ok;  // an older spare, if any, closes here, outside the lock
}

std::uint32_t AlsaInputEndpoint::periodFramesFor(const PcmFormat& format) {
    const std::uint32_t frameBytes = format.blockAlign();
    if (frameBytes == 0) {
        return 0;
    }
    // For 16000 bytes per second and 2-byte frames, an eighth is 2000 bytes, capped to 1600, so
    // 800 frames. A frame wider than the chunk still gets a period of one.
    std::uint32_t chunk = std::min(format.bytesPerSec() / 8, kChunkBytesMax);
    return std::max<std::uint32_t>(1, chunk / frameBytes);
}

EndpointResult AlsaInputEndpoint::open(const PcmFormat& format, CaptureTarget* target,
                                       std::unique_ptr<InputStream>* stream) {
    stream->reset();
    if (target == nullptr) {
        return EndpointResult::BadArgument;
    }
    const std::uint32_t frameBytes = format.blockAlign();
    if (frameBytes == 0) {
        return EndpointResult::BadFormat;
    }
    auto wakeup = std::make_unique<AlsaWakeup>();
    std::unique_ptr<AlsaPcm> spare;
    {
        std::lock_guard<std::mutex> guard(spareLock_);
        spare = std::move(spare_);
    }
    std::unique_ptr<AlsaPcm> pcm;
    AlsaPcm::OpenResult opened = AlsaPcm::OpenResult::noDevice;
    if (spare != nullptr) {
        opened = AlsaPcm::configure(std::move(spare), format, periodFramesFor(format), kPeriods,
                                    wakeup->fd(), &pcm);
    }
    // No probe before, or its PCM went with a server that went away since: a new one.
    if (opened == AlsaPcm::OpenResult::noDevice) {
        opened = AlsaPcm::open(device_, SND_PCM_STREAM_CAPTURE, format, periodFramesFor(format),
                               kPeriods, wakeup->fd(), &pcm);
    }
    if (opened != AlsaPcm::OpenResult::ok) {
        return endpointResultOf(opened);
    }
    report_->opened(format.samplesPerSec, pcm->periodFrames(), pcm->bufferFrames());
    *stream = std::make_unique<AlsaInputStream>(
        std::move(wakeup), std::move(pcm), target, frameBytes, format.samplesPerSec,
        static_cast<std::uint8_t>(format.bitsPerSample == 8 ? 0x80 : 0), report_);
    return EndpointResult::Ok;
}

}  // namespace platform
