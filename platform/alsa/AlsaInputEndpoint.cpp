/*
 * Opens the ALSA capture device for a PCM format and wraps it in a stream for the given target,
 * answering in DirectSound result codes. open() takes its period size from periodFramesFor() and
 * records the opened device's sizes in report_, which the endpoint shares with each stream it
 * makes. A later successful open overwrites that report.
 */
#include "alsa/AlsaInputEndpoint.h"

#include <dsound.h>

#include <algorithm>
#include <utility>

#include "alsa/AlsaInputStream.h"
#include "alsa/AlsaPcm.h"

namespace platform {

AlsaInputEndpoint::AlsaInputEndpoint() : report_(std::make_shared<AlsaStreamReport>()) {}

std::int32_t AlsaInputEndpoint::probe() {
    return AlsaPcm::present(SND_PCM_STREAM_CAPTURE) ? S_OK : DSERR_NODRIVER;
}

std::uint32_t AlsaInputEndpoint::periodFramesFor(const PcmFormat& format) {
    const std::uint32_t frameBytes = format.blockAlign();
    if (frameBytes == 0) {
        return 0;
    }
    std::uint32_t chunk = std::min(format.bytesPerSec() / 8, kChunkBytesMax);
    // Division drops any partial frame: 1000 bytes of 6-byte frames give 166. The minimum of one
    // covers a frame larger than the chunk.
    return std::max<std::uint32_t>(1, chunk / frameBytes);
}

std::int32_t AlsaInputEndpoint::open(const PcmFormat& format, CaptureTarget* target,
                                     std::unique_ptr<InputStream>* stream) {
    // Cleared before the checks, so every failure return leaves the caller an empty stream.
    stream->reset();
    if (target == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    const std::uint32_t frameBytes = format.blockAlign();
    if (frameBytes == 0) {
        return DSERR_BADFORMAT;
    }
    std::unique_ptr<AlsaPcm> pcm;
    switch (
        AlsaPcm::open(SND_PCM_STREAM_CAPTURE, format, periodFramesFor(format), kPeriods, &pcm)) {
        case AlsaPcm::OpenResult::ok:
            break;
        case AlsaPcm::OpenResult::badFormat:
            return DSERR_BADFORMAT;
        case AlsaPcm::OpenResult::noDevice:
            return DSERR_NODRIVER;
    }
    report_->rate.store(format.samplesPerSec);
    // The sizes must be read before the move below empties pcm.
    report_->periodFrames.store(static_cast<std::uint32_t>(pcm->periodFrames()));
    report_->bufferFrames.store(static_cast<std::uint32_t>(pcm->bufferFrames()));
    *stream = std::make_unique<AlsaInputStream>(std::move(pcm), target, frameBytes,
                                                format.samplesPerSec, report_);
    return S_OK;
}

}  // namespace platform
