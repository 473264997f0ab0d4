/*
 * Wraps one alsa-lib PCM handle: opens it non-blocking, installs format and geometry, and waits on
 * it with poll. open() is openBare() followed by configure(); called apart, they let a PCM opened
 * as a probe be configured later. configure() takes ownership, so a failure there closes the PCM.
 * It also builds the descriptor list, with the wake descriptor last, that wait() depends on.
 */
#include "alsa/AlsaPcm.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>

#include "alsa/AlsaQuietScope.h"

namespace platform {

namespace {

// Sample layouts by bits per sample, as waveOut and DirectSound define PCM: 8-bit samples
// are unsigned, wider ones signed little-endian, 24-bit packed in three bytes.
bool sampleFormatFor(std::uint32_t bits, snd_pcm_format_t* format) {
    switch (bits) {
        case 8:
            *format = SND_PCM_FORMAT_U8;
            return true;
        case 16:
            *format = SND_PCM_FORMAT_S16_LE;
            return true;
        case 24:
            *format = SND_PCM_FORMAT_S24_3LE;
            return true;
        case 32:
            *format = SND_PCM_FORMAT_S32_LE;
            return true;
        default:
            return false;
    }
}

// A host may unload this library and load it again, and alsa-lib would be unloaded with it,
// its parsed configuration and loaded plugins lost unfreed each time. Kept loaded for the
// life of the process, alsa-lib parses its configuration once however often we come and go.
void keepAlsaLibLoaded() {
    // Runs once per load of this library. dladdr() finds the file alsa-lib came from, RTLD_NOLOAD
    // makes dlopen() return the copy already loaded rather than load one, and RTLD_NODELETE pins
    // it. A failure only leaves alsa-lib unpinned, so the result is ignored.
    static const bool kept = [] {
        Dl_info info{};
        void* self = nullptr;
        if (dladdr(reinterpret_cast<void*>(&snd_pcm_open), &info) != 0 &&
            info.dli_fname != nullptr) {
            self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return self != nullptr;
    }();
    (void)kept;
}

bool sampleFormatOf(const PcmFormat& format, snd_pcm_format_t* sampleFormat) {
    return format.channels != 0 && format.samplesPerSec != 0 &&
           sampleFormatFor(format.bitsPerSample, sampleFormat);
}

struct HwParamsDeleter {
    void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
struct SwParamsDeleter {
    void operator()(snd_pcm_sw_params_t* p) const { snd_pcm_sw_params_free(p); }
};

}  // namespace

AlsaPcm::OpenResult AlsaPcm::open(const std::string& device, snd_pcm_stream_t stream,
                                  const PcmFormat& format, snd_pcm_uframes_t periodFrames,
                                  unsigned periods, int wakeFd, std::unique_ptr<AlsaPcm>* pcm) {
    pcm->reset();
    snd_pcm_format_t sampleFormat;
    // Checked before the device is opened, so an impossible format costs no connection and is
    // reported as badFormat even where there is no device. configure() checks again because it is
    // also called directly with a spare.
    if (!sampleFormatOf(format, &sampleFormat)) {
        return OpenResult::badFormat;
    }
    std::unique_ptr<AlsaPcm> bare = openBare(device, stream);
    if (bare == nullptr) {
        return OpenResult::noDevice;
    }
    return configure(std::move(bare), format, periodFrames, periods, wakeFd, pcm);
}

std::unique_ptr<AlsaPcm> AlsaPcm::openBare(const std::string& device, snd_pcm_stream_t stream) {
    keepAlsaLibLoaded();
    AlsaQuietScope quiet;
    snd_pcm_t* handle = nullptr;
    // Non-blocking, so a read or write returns -EAGAIN instead of sleeping inside alsa-lib; the
    // streams then sleep in wait(), where the wake descriptor can interrupt them.
    if (snd_pcm_open(&handle, device.c_str(), stream, SND_PCM_NONBLOCK) < 0) {
        return nullptr;
    }
    return std::unique_ptr<AlsaPcm>(new AlsaPcm(handle));
}

AlsaPcm::OpenResult AlsaPcm::configure(std::unique_ptr<AlsaPcm> opened, const PcmFormat& format,
                                       snd_pcm_uframes_t periodFrames, unsigned periods, int wakeFd,
                                       std::unique_ptr<AlsaPcm>* pcm) {
    pcm->reset();
    snd_pcm_format_t sampleFormat;
    if (!sampleFormatOf(format, &sampleFormat)) {
        return OpenResult::badFormat;
    }
    AlsaQuietScope quiet;
    // opened keeps ownership until the end, so each early return below also closes the PCM.
    snd_pcm_t* const handle = opened->pcm_;

    snd_pcm_hw_params_t* rawHw = nullptr;
    snd_pcm_sw_params_t* rawSw = nullptr;
    if (snd_pcm_hw_params_malloc(&rawHw) < 0 || snd_pcm_sw_params_malloc(&rawSw) < 0) {
        // Only rawHw can hold anything here: the second allocation is tried only after the first
        // succeeded.
        snd_pcm_hw_params_free(rawHw);
        return OpenResult::noDevice;
    }
    std::unique_ptr<snd_pcm_hw_params_t, HwParamsDeleter> hw(rawHw);
    std::unique_ptr<snd_pcm_sw_params_t, SwParamsDeleter> sw(rawSw);

    // Starts from everything the device can do; each call below narrows that, so the format's
    // demands come before the geometry wishes.
    if (snd_pcm_hw_params_any(handle, hw.get()) < 0) {
        return OpenResult::noDevice;
    }
    // Only devices that take the rate as it is; a plugin that resamples on its own (a
    // sound server) still may.
    snd_pcm_hw_params_set_rate_resample(handle, hw.get(), 0);
    // These four are demands, the rate exact and not the nearest. A refusal means the device is
    // there but does not take the format, hence badFormat.
    if (snd_pcm_hw_params_set_access(handle, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(handle, hw.get(), sampleFormat) < 0 ||
        snd_pcm_hw_params_set_channels(handle, hw.get(), format.channels) < 0 ||
        snd_pcm_hw_params_set_rate(handle, hw.get(), format.samplesPerSec, 0) < 0) {
        return OpenResult::badFormat;
    }
    // Geometry is a wish: ALSA rounds to what the device can do.
    int dir = 0;
    snd_pcm_uframes_t period = periodFrames;
    snd_pcm_hw_params_set_period_size_near(handle, hw.get(), &period, &dir);
    // period now holds what ALSA settled on, so the buffer wish is a multiple of it: 1024 asked
    // and 1000 granted, with 2 periods, asks for 2000, not 2048.
    snd_pcm_uframes_t buffer = period * periods;
    snd_pcm_hw_params_set_buffer_size_near(handle, hw.get(), &buffer);
    int installed = snd_pcm_hw_params(handle, hw.get());
    if (installed < 0) {
        return installed == -EINVAL ? OpenResult::badFormat : OpenResult::noDevice;
    }
    // The sizes really installed, which may differ from the wishes. The period becomes avail_min
    // below, so poll reports the PCM ready once a period is available, and the capture stream
    // sizes its read buffer from bufferFrames_.
    snd_pcm_hw_params_get_period_size(hw.get(), &opened->periodFrames_, &dir);
    snd_pcm_hw_params_get_buffer_size(hw.get(), &opened->bufferFrames_);

    // Playback starts with the first frame written; capture is started explicitly.
    if (snd_pcm_sw_params_current(handle, sw.get()) < 0 ||
        snd_pcm_sw_params_set_start_threshold(handle, sw.get(), 1) < 0 ||
        snd_pcm_sw_params_set_avail_min(handle, sw.get(), opened->periodFrames_) < 0 ||
        snd_pcm_sw_params(handle, sw.get()) < 0) {
        return OpenResult::noDevice;
    }

    int count = snd_pcm_poll_descriptors_count(handle);
    if (count <= 0) {
        return OpenResult::noDevice;
    }
    // One slot more than ALSA needs: with 2 descriptors, slots 0 and 1 are ALSA's and slot 2 is
    // the wake descriptor.
    opened->fds_.resize(static_cast<std::size_t>(count) + 1);
    if (snd_pcm_poll_descriptors(handle, opened->fds_.data(), static_cast<unsigned>(count)) !=
        count) {
        return OpenResult::noDevice;
    }
    opened->fds_.back() = pollfd{wakeFd, POLLIN, 0};
    *pcm = std::move(opened);
    return OpenResult::ok;
}

bool AlsaPcm::present(const std::string& device, snd_pcm_stream_t stream) {
    // The temporary PCM closes at the end of this statement. A device that exists but cannot be
    // opened now counts as absent.
    return openBare(device, stream) != nullptr;
}

AlsaPcm::AlsaPcm(snd_pcm_t* pcm) : pcm_(pcm) {}

AlsaPcm::~AlsaPcm() {
    if (pcm_ != nullptr) {
        AlsaQuietScope quiet;
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
}

AlsaPcm::WaitResult AlsaPcm::wait(int timeoutMs) {
    // Requires a configured PCM: on an empty list this subtraction would wrap around.
    const nfds_t pcmFds = fds_.size() - 1;
    for (pollfd& fd : fds_) {
        fd.revents = 0;
    }
    int n = ::poll(fds_.data(), fds_.size(), timeoutMs);
    if (n < 0) {
        // A signal counts as ready: the caller tries its read or write, gets -EAGAIN if nothing
        // changed, and waits again with a full timeout.
        return errno == EINTR ? WaitResult::ready : WaitResult::failed;
    }
    // Tested before the PCM's own events, so a stop or abort wins when both are pending. The
    // wakeup is not cleared here, so later waits also return woken until its owner clears it.
    if (fds_.back().revents != 0) {
        return WaitResult::woken;
    }
    if (n == 0) {
        return WaitResult::timedOut;
    }
    unsigned short revents = 0;
    // A plugin's raw poll events need not mean what they say, so alsa-lib translates them. The
    // count leaves out the wake descriptor, which is not ALSA's.
    if (snd_pcm_poll_descriptors_revents(pcm_, fds_.data(), static_cast<unsigned>(pcmFds),
                                         &revents) < 0) {
        return WaitResult::failed;
    }
    // An xrun can raise POLLERR too, so failed does not prove the device is gone; the streams
    // count several in a row before giving up.
    if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        return WaitResult::failed;
    }
    // Also reached when the translated events are empty; the caller's next read or write then
    // finds nothing to do and waits again.
    return WaitResult::ready;
}

}  // namespace platform
