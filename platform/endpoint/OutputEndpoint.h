// What waveOut sits on: an output endpoint opens streams; a stream plays blocks in order.
#pragma once

#include <cstdint>
#include <memory>

#include "endpoint/PcmFormat.h"

namespace platform {

// One open output stream, owned by the waveOut device that opened it.
// Threads: write() runs on the waveOut device's completion thread only; abort() and resume()
// run on the thread calling waveOutReset/waveOutClose, while write() may be blocked.
class OutputStream {
public:
    virtual ~OutputStream() = default;

    // Plays one block. Returns once its bytes have been taken, so the memory may be reused,
    // pacing the completion thread as the device requires. Returns false when the stream was
    // aborted or the device is lost; the block then counts as finished all the same.
    virtual bool write(const std::uint8_t* data, std::uint32_t bytes) = 0;

    // Makes a blocked or later write() return false promptly and drops what is buffered.
    virtual void abort() = 0;

    // Ends the aborted state: writes play again (waveOutReset leaves the device open).
    virtual void resume() = 0;

    // Volume as given to waveOutSetVolume (low word left, high word right). Endpoints may
    // record it; none touches a mixer.
    virtual void setVolume(std::uint32_t volume) { (void)volume; }
};

// A source of output streams: the virtual card, ALSA's default PCM, a file.
// open() runs on the caller of waveOutOpen.
class OutputEndpoint {
public:
    virtual ~OutputEndpoint() = default;

    // Opens a stream for format. Returns 0 (MMSYSERR_NOERROR) and sets *stream, or an
    // MMRESULT: WAVERR_BADFORMAT for a format the device does not take, MMSYSERR_NODRIVER when
    // there is no device.
    virtual std::uint32_t open(const PcmFormat& format, std::unique_ptr<OutputStream>* stream) = 0;
};

}  // namespace platform
