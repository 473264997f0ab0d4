// A virtual capture device for tests and tools. Install it as the default input; then either
// drive it by hand ("capture the next N bytes of the pattern") or let it capture in real time
// at the format's byte rate. Fault knobs stand for a missing, silent or vanishing device;
// counters show what is still open.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "endpoints/InputEndpoint.h"

namespace platform {

class VirtualInputStream;

class VirtualInput final : public InputEndpoint, public std::enable_shared_from_this<VirtualInput> {
  public:
    // Where probeTicks() reads the time: the caller's clock (e.g. GetTickCount), or none.
    using TickSource = std::uint32_t (*)();

    // A new virtual input, installed as the default capture device.
    static std::shared_ptr<VirtualInput> install(TickSource tick = nullptr);
    ~VirtualInput() override;

    // Stops being the default capture device, if it still is. Open streams are unaffected.
    void uninstall();

    // InputEndpoint.
    EndpointResult probe() override;
    EndpointResult open(const PcmFormat& format, CaptureTarget* target,
                        std::unique_ptr<InputStream>* stream) override;

    // ---- Manual clock ----
    // Captures the next `bytes` of the pattern into every running stream (none while the
    // device is silent or gone). The pattern goes on whether anyone listens or not.
    void capture(std::uint32_t bytes);
    // Byte number `position` of the pattern: counting modulo 251, a prime, so no buffer or
    // chunk size lines up with it.
    static std::uint8_t patternByte(std::uint64_t position) {
        return static_cast<std::uint8_t>(position % 251);
    }
    // Bytes of the pattern captured so far.
    std::uint64_t patternPosition() const;
    // Whether check holds for the target of every running stream; asked under the device's
    // lock, so no target goes away meanwhile and no push runs. For a barrier between pushes.
    bool everyRunningTarget(bool (*check)(const CaptureTarget& target)) const;

    // ---- Real time ----
    // Captures the pattern at the byte rate of the first running stream until stopRealTime.
    void startRealTime();
    void stopRealTime();

    // ---- Fault knobs ----
    // false: the device is gone: probe and open answer NoDevice and streams that are
    // running go dead for good (their cursor stops). true: it is back for new opens.
    void setPresent(bool present);
    // true: the device is there but delivers nothing: every cursor stops.
    void setSilent(bool silent);

    // ---- Counters ----
    // The tick source's time at every probe, i.e. at every DirectSoundCaptureCreate on this
    // device (0 without a tick source).
    std::vector<std::uint32_t> probeTicks() const;
    int opens() const;  // successful opens
    int openStreams() const;
    int runningStreams() const;
    PcmFormat lastFormat() const;

  private:
    friend class VirtualInputStream;
    struct Stream {
        CaptureTarget* target = nullptr;
        PcmFormat format;
        bool running = false;
        bool dead = false;
    };

    explicit VirtualInput(TickSource tick) : tick_(tick) {}
    void pushPatternLocked(std::uint32_t bytes);
    void runRealTime();

    // Called by VirtualInputStream.
    EndpointResult startStream(Stream* stream);
    void stopStream(Stream* stream);
    void closeStream(Stream* stream);

    // Guards the fields below, shared by the test's or tool's thread (capture, knobs, counters),
    // the real-time thread, the capture buffers' callers (probe, open, stream start/stop/close)
    // and barriers. Held while pushing into targets, so a stopped stream is never pushed to.
    mutable std::mutex lock_;
    std::vector<Stream*> streams_;
    bool present_ = true;
    bool silent_ = false;
    std::uint64_t pattern_ = 0;
    std::vector<std::uint8_t> scratch_;  // the bytes being pushed
    TickSource tick_ = nullptr;
    std::vector<std::uint32_t> probeTicks_;
    int opens_ = 0;
    PcmFormat lastFormat_;

    std::thread realTime_;                   // owner's thread starts and joins it
    std::atomic<bool> realTimeStop_{false};  // owner writes, real-time thread reads
};

}  // namespace platform
