// Reads its input as a sequence of export calls, their arguments and fault knobs, runs them on
// the virtual card under the test clock, and checks every status against a small model of
// each handle's state. Every input starts on fresh devices and ends with each handle
// destroyed; nothing may be left open then. A handle is never used after its destroy.
#include <fuzzer/FuzzedDataProvider.h>

#include <windows.h>

#include <dsound.h>
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "qzvaudio.h"

#include "endpoints/EndpointControl.h"
#include "playback/OpenedWaveOut.h"
#include "playback/PlaybackPace.h"
#include "testing/CaptureCallFaults.h"
#include "testing/OpenObjects.h"
#include "testing/ReaderBarrier.h"
#include "testing/TestClock.h"
#include "virtual/VirtualInput.h"
#include "virtual/VirtualOutput.h"
#include "winapi/KernelControl.h"

namespace {

using platform::PcmFormat;

constexpr int kSlots = 3;
constexpr int kMaxCalls = 96;
constexpr std::int32_t kBlockBytes = 4096;
constexpr int kRingSlots = 8;  // of which seven may be queued at a time
constexpr std::int32_t kSourceBytes = 40000;

int gCall = 0;  // the call being run, for the message

[[noreturn]] void violated(const char* what, long long got, long long expected) {
    std::fprintf(stderr, "export calls: call %d: %s returned %lld, the model expects %lld\n", gCall,
                 what, got, expected);
    std::fflush(stderr);
    std::abort();
}

void expectStatus(const char* what, long long got, long long expected) {
    if (got != expected) {
        violated(what, got, expected);
    }
}

void expectTrue(const char* what, bool holds) {
    if (!holds) {
        std::fprintf(stderr, "export calls: call %d: %s\n", gCall, what);
        std::fflush(stderr);
        std::abort();
    }
}

// What the stand-in hands the device for the caller's triple: channels and bits in 16 bits.
PcmFormat asOpened(std::int32_t channels, std::int32_t rate, std::int32_t bits) {
    return PcmFormat{static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate),
                     static_cast<std::uint16_t>(bits)};
}

// One init's callback context: calls are counted and must all come while it is live.
struct Delivery {
    std::uint32_t frameBytes = 0;
    std::atomic<bool> live{true};  // the fuzzing thread clears it once the capture has stopped
};

void onAudio(void* userData, const void* data, std::uint32_t bytes) {
    auto* delivery = static_cast<Delivery*>(userData);
    expectTrue("a callback came after its capture stopped", delivery->live.load());
    expectTrue("a callback without data", data != nullptr && bytes > 0);
    expectTrue("a callback with part of a frame",
               delivery->frameBytes == 0 || bytes % delivery->frameBytes == 0);
}

int nextSlot(int index) {
    return (index + 1) % kRingSlots;
}

// When a block of any of the process's devices last finished: a device is lost only while none
// does. Read where the library reads it, as a push begins; no block finishes meanwhile here.
std::uint32_t anyDeviceFinished() {
    return OpenedWaveOut::anyFinishedTick.load(std::memory_order_relaxed);
}

// One state a running playback handle may be in, driven by the library's own pacing rule
// (PlaybackPace: when the device is lost, which paced slots are free, when a trial passes).
// Playing, the ring is the device's; lost, the ring is paced; on trial a reopened device is
// fed from the paced ring while it lasts, and once it has played on long enough the ring is
// its own again. Copied and compared as bytes (see copyOf).
struct PlayState {
    enum Mode { kPlaying, kLost, kTrial };

    Mode mode;
    PlaybackPace pace;
    int written;  // the ring's next slot
    int done;     // playing: the device's finished count
    std::uint32_t lengths[kRingSlots];
    // On trial: the reopened device's own slots.
    int trialWritten;
    int trialDone;
    std::uint32_t trialLengths[kRingSlots];
    bool mayHeal;  // lost: the default device could open since

    // Playing, with nothing queued, from now.
    static PlayState started(std::uint32_t bytesPerSecond, std::uint32_t now) {
        PlayState s;
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.mode = kPlaying;
        s.pace.start(bytesPerSecond, kBlockBytes, now);
        return s;
    }
    // Byte for byte, padding included, so that equal states compare equal.
    PlayState copyOf() const {
        PlayState s;
        std::memcpy(static_cast<void*>(&s), this, sizeof s);
        return s;
    }
    bool operator==(const PlayState& o) const { return std::memcmp(this, &o, sizeof o) == 0; }

    // What a push of bytes > 0 at now looks at first, as the device does: whether a playing or
    // reopened device still answers, a lost one's paced slots that are free, and, with healed,
    // a reopened device taken on trial. opens: the default device opens now.
    void watch(std::uint32_t now, bool healed, bool opens) {
        switch (mode) {
            case kPlaying:
                if (!pace.answers(done, written, anyDeviceFinished(), now)) {
                    pace.lose(done, now);
                    for (int i = done; i != written; i = nextSlot(i)) {
                        pace.take(i, lengths[i], now);
                    }
                    mode = kLost;
                    mayHeal = opens;
                }
                break;
            case kLost:
                pace.release(written, now);
                mayHeal = mayHeal || opens;
                if (healed && mayHeal) {
                    pace.beginTrial(now);
                    trialWritten = trialDone = 0;
                    mode = kTrial;
                }
                break;
            case kTrial:
                pace.release(written, now);
                if (!pace.answers(trialDone, trialWritten, anyDeviceFinished(), now)) {
                    pace.loseAgain(now);
                    mode = kLost;
                    mayHeal = opens;
                } else if (pace.trialPassed(now)) {
                    written = trialWritten;
                    done = trialDone;
                    std::memcpy(lengths, trialLengths, sizeof lengths);
                    mode = kPlaying;
                }
                break;
        }
    }
    // Lost, and a reopen may have come back by the next push.
    bool mayTakeReopen(bool opens) const { return mode == kLost && (mayHeal || opens); }

    // The answer to a push of bytes > 0 at now, once watched.
    std::int32_t push(std::int32_t bytes, std::uint32_t now) {
        std::int32_t remaining = bytes;
        while (remaining > 0) {
            const int next = nextSlot(written);
            if (next == (mode == kPlaying ? done : pace.done())) {
                break;
            }
            const std::uint32_t n = static_cast<std::uint32_t>(std::min(remaining, kBlockBytes));
            if (mode == kPlaying) {
                lengths[written] = n;
            } else {
                pace.take(written, n, now);
                if (mode == kTrial && nextSlot(trialWritten) != trialDone) {
                    trialLengths[trialWritten] = n;
                    trialWritten = nextSlot(trialWritten);
                }
            }
            written = next;
            remaining -= static_cast<std::int32_t>(n);
        }
        return remaining <= 0 ? bytes : 0;
    }

    // The manual clock plays every block queued to a device.
    void finishAll() {
        if (mode == kPlaying) {
            done = written;
        } else if (mode == kTrial) {
            trialDone = trialWritten;
        }
    }
};
static_assert(std::is_trivially_copyable<PlayState>::value, "states are copied as bytes");

struct PlayModel {
    QZVAudioPlay* handle = nullptr;
    // Running: every state its device may be in. When a lost device's reopen comes back is up
    // to a thread of the library's, so each push branches into both; the answers seen prune.
    std::vector<PlayState> states;
};

struct CaptureModel {
    QZVAudioCapture* handle = nullptr;
    Delivery* delivery = nullptr;  // that of the running init, or none
};

// The outputs's refusals as the model mirrors them: tried in order, each for `times` opens.
struct Refusal {
    std::uint32_t bits;
    int times;
};

class Session {
  public:
    Session(platform::TestClock& clock, const std::uint8_t* data, std::size_t size)
        : clock_(clock), in_(data, size) {
        out_ = std::make_shared<platform::VirtualOutput>(platform::VirtualOutput::Clock::Manual);
        platform::setDefaultOutput(out_);
        input_ = platform::VirtualInput::install();
        calls_ = std::make_unique<platform::CaptureCallFaults>(*input_);
    }

    void run() {
        for (gCall = 0; gCall < kMaxCalls && in_.remaining_bytes() > 0; ++gCall) {
            step();
        }
        ++gCall;
        for (int s = 0; s < kSlots; ++s) {
            destroyPlay(s, true);
            destroyCapture(s, false);
        }
        platform::kernel::failEventCreations(0);
        platform::setDefaultOutput(nullptr);
        input_->uninstall();
        // A device call left to its thread past its bound (on a loaded machine) lets go of what
        // it holds a moment later, as promised: give it two seconds of wall time before counting.
        const auto closed = [this] {
            const platform::OpenObjects open = platform::openObjects(*input_);
            return out_->openStreams() == 0 &&
                   open.captures + open.buffers + open.notifies + open.streams == 0 &&
                   open.events == 0 && open.threads == 0;
        };
        for (int waited = 0; waited < 2000 && !closed(); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        expectStatus("open output streams at the end", out_->openStreams(), 0);
        const platform::OpenObjects open = platform::openObjects(*input_);
        expectStatus("capture objects at the end", open.captures + open.buffers + open.notifies, 0);
        expectStatus("input streams at the end", open.streams, 0);
        expectStatus("events at the end", static_cast<long long>(open.events), 0);
        expectStatus("threads at the end", static_cast<long long>(open.threads), 0);
    }

  private:
    int slot() { return in_.ConsumeIntegralInRange<int>(0, kSlots - 1); }

    std::int32_t pick(std::initializer_list<std::int32_t> usual) {
        if (in_.ConsumeBool()) {
            return in_.ConsumeIntegral<std::int32_t>();
        }
        const std::vector<std::int32_t> values(usual);
        return values[in_.ConsumeIntegralInRange<std::size_t>(0, values.size() - 1)];
    }

    void format(std::int32_t* channels, std::int32_t* rate, std::int32_t* bits) {
        *channels = pick({-65535, -1, 0, 1, 2, 3, 8, 256, 257, 65537});
        *rate = pick({-1, 0, 1, 8000, 44100, 48000, 768000, 768001, 0x7FFFFFFF});
        *bits = pick({-8, 0, 4, 8, 12, 16, 24, 32, 40, 65552});
    }

    // Runs a capture call that may wait for a worker: the worker sees the stop only when its
    // wait ends, so the test clock moves on while the call blocks.
    template <typename Call>
    void joiningWorker(Call call) {
        std::atomic<bool> done{false};
        std::thread caller([&] {
            call();
            done.store(true);
        });
        // Most such calls have no worker to wait for: let them end before moving the clock.
        for (int spin = 0; spin < 1000 && !done.load(); ++spin) {
            std::this_thread::yield();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done.load()) {
            if (clock_.awaitWaiters(1, 1, std::chrono::milliseconds(2))) {
                clock_.advance(1000);
            }
            expectTrue("a capture call hung", std::chrono::steady_clock::now() < deadline);
        }
        caller.join();
    }

    // What a waveOutOpen of format leads to on the virtual output, as the model sees it. Clears
    // sure when the answer hangs on a refusal count the model no longer knows (see
    // refusalsKnown_), used up or not.
    std::uint32_t modelOpen(const PcmFormat& format, bool* sure) {
        if (!format.withinDeviceLimits()) {
            return WAVERR_BADFORMAT;  // the stand-in refuses it before the device sees it
        }
        if (noDevice_) {
            return MMSYSERR_NODRIVER;
        }
        for (Refusal& r : refusals_) {
            if (r.bits != format.bitsPerSample) {
                continue;
            }
            *sure = *sure && refusalsKnown_;
            if (r.times != 0) {
                --r.times;
                return WAVERR_BADFORMAT;
            }
        }
        return MMSYSERR_NOERROR;
    }

    // What an init answers, and the byte rates of what it may open. sure: false when a reopen
    // of a lost device may have used up refusals the model still counts, so either answer holds
    // and the device may have opened as asked or with 16-bit samples.
    std::int32_t modelPlayInit(std::int32_t channels, std::int32_t rate, std::int32_t bits,
                               std::vector<std::uint32_t>* bytesPerSecond, bool* sure) {
        const std::int32_t asked = channels > 2 ? 2 : channels;
        PcmFormat format = asOpened(asked, rate, bits);
        *sure = true;
        std::uint32_t result = modelOpen(format, sure);
        if (result == WAVERR_BADFORMAT) {
            format.bitsPerSample = 16;
            result = modelOpen(format, sure);
        }
        bytesPerSecond->assign(1, format.bytesPerSec());
        if (!*sure) {
            bytesPerSecond->clear();
            for (const std::int32_t b : {bits, 16}) {
                const PcmFormat possible = asOpened(asked, rate, b);
                if (possible.withinDeviceLimits()) {
                    bytesPerSecond->push_back(possible.bytesPerSec());
                }
            }
        }
        return result == MMSYSERR_NOERROR ? 0 : -1;
    }

    // Whether a lost device's reopen may be under way on some handle.
    bool reopening() const {
        for (const PlayModel& p : play_) {
            for (const PlayState& state : p.states) {
                if (state.mode != PlayState::kPlaying) {
                    return true;
                }
            }
        }
        return false;
    }

    // A push on every state the handle's device may be in; the states whose answer is the one
    // seen stay.
    void push(PlayModel& p, std::int32_t bytes, std::int32_t got) {
        const std::uint32_t now = clock_.tick();
        std::vector<PlayState> next;
        std::int32_t expected = 0;
        for (const PlayState& state : p.states) {
            for (const bool healed : {false, true}) {
                if (healed && !state.mayTakeReopen(!noDevice_)) {
                    continue;
                }
                PlayState s = state.copyOf();
                s.watch(now, healed, !noDevice_);
                const std::int32_t answer = s.push(bytes, now);
                if (s.mode == PlayState::kLost && state.mode != PlayState::kLost &&
                    !refusals_.empty()) {
                    refusalsKnown_ = false;  // its reopens may meet them
                }
                if (next.empty()) {
                    expected = answer;
                }
                if (answer == got && std::find(next.begin(), next.end(), s) == next.end()) {
                    next.push_back(s.copyOf());
                }
            }
        }
        if (next.empty()) {
            violated("QZVAudioPlay_playData", got, expected);
        }
        p.states = std::move(next);
    }

    void destroyPlay(int s, bool throughPlayName) {
        PlayModel& p = play_[s];
        const std::int32_t r =
            throughPlayName ? QZVAudioPlay_destroy(p.handle) : QZVAudioCapture_destroy(p.handle);
        expectStatus("destroy of a playback handle", r, 0);
        p = PlayModel();
    }

    void stopped(CaptureModel& c) {
        if (c.delivery != nullptr) {
            c.delivery->live.store(false);
            c.delivery = nullptr;
        }
    }

    void destroyCapture(int s, bool throughPlayName) {
        CaptureModel& c = capture_[s];
        std::int32_t r = -2;
        joiningWorker([&] {
            r = throughPlayName ? QZVAudioPlay_destroy(c.handle)
                                : QZVAudioCapture_destroy(c.handle);
        });
        expectStatus("destroy of a capture handle", r, 0);
        stopped(c);
        c.handle = nullptr;
    }

    void step() {
        static char source[kSourceBytes] = {};
        const int call = in_.ConsumeIntegralInRange<int>(0, 15);
        // Capture's calls and its workers (woken by time or input) take events too.
        const bool playbackOnly = call <= 4 || call == 10 || call == 13 || call == 15;
        eventFailuresExact_ = eventFailuresExact_ && (playbackOnly || eventFailuresAtMost_ == 0);
        switch (call) {
            case 0: {  // QZVAudioPlay_create into an empty slot
                const int s = slot();
                if (play_[s].handle == nullptr) {
                    play_[s].handle = QZVAudioPlay_create();
                    expectTrue("QZVAudioPlay_create returned NULL", play_[s].handle != nullptr);
                }
                break;
            }
            case 1: {  // QZVAudioPlay_init, also a second one and one on NULL
                PlayModel& p = play_[slot()];
                std::int32_t channels, rate, bits;
                format(&channels, &rate, &bits);
                // Its device's thread takes two events before the device is asked: a failed
                // creation fails the init with no open tried.
                const bool eventsFail =
                    p.handle != nullptr && eventFailuresExact_ && eventFailuresAtMost_ > 0;
                const bool eventsMayFail = p.handle != nullptr && eventFailuresAtMost_ > 0;
                std::vector<std::uint32_t> bytesPerSecond;
                bool sure = true;
                const std::int32_t expected =
                    p.handle == nullptr || eventsFail
                        ? -1
                        : modelPlayInit(channels, rate, bits, &bytesPerSecond, &sure);
                const std::int32_t got = QZVAudioPlay_init(p.handle, channels, rate, bits);
                if (eventsMayFail && !eventsFail && got == -1) {
                    // Failed by an event or by the open: the model cannot tell whether the
                    // open met the refusals it counted.
                    refusalsKnown_ = refusalsKnown_ && refusals_.empty();
                } else if (sure || (got != 0 && got != -1)) {
                    expectStatus("QZVAudioPlay_init", got, expected);
                }
                if (p.handle != nullptr) {
                    eventFailuresAtMost_ = got == 0 ? 0 : std::max(0, eventFailuresAtMost_ - 2);
                    eventFailuresExact_ = eventFailuresExact_ || got == 0;
                }
                p.states.clear();
                if (p.handle != nullptr && got == 0) {
                    for (const std::uint32_t byteRate : bytesPerSecond) {
                        p.states.push_back(PlayState::started(byteRate, clock_.tick()));
                    }
                }
                break;
            }
            case 2: {  // QZVAudioPlay_playData: any count, NULL data
                PlayModel& p = play_[slot()];
                const bool nullData = in_.ConsumeIntegralInRange<int>(0, 7) == 0;
                std::int32_t bytes =
                    pick({0, 1, 100, 4095, 4096, 4097, 10000, 28672, 28673, kSourceBytes, -1, -4096,
                          std::numeric_limits<std::int32_t>::min()});
                if (bytes > kSourceBytes) {
                    bytes = 1 + bytes % kSourceBytes;
                }
                const std::int32_t got =
                    QZVAudioPlay_playData(p.handle, nullData ? nullptr : source, bytes);
                if (p.handle == nullptr || p.states.empty() || (nullData && bytes > 0)) {
                    expectStatus("QZVAudioPlay_playData", got, -1);
                } else if (bytes <= 0) {
                    expectStatus("QZVAudioPlay_playData", got, bytes);
                } else {
                    push(p, bytes, got);
                }
                break;
            }
            case 3: {  // QZVAudioPlay_deinit
                PlayModel& p = play_[slot()];
                expectStatus("QZVAudioPlay_deinit", QZVAudioPlay_deinit(p.handle),
                             p.handle == nullptr ? -1 : 0);
                p.states.clear();
                break;
            }
            case 4:  // destroy a playback handle through either name
                destroyPlay(slot(), in_.ConsumeBool());
                break;
            case 5: {  // QZVAudioCapture_create into an empty slot
                const int s = slot();
                if (capture_[s].handle == nullptr) {
                    capture_[s].handle = QZVAudioCapture_create();
                    expectTrue("QZVAudioCapture_create returned NULL",
                               capture_[s].handle != nullptr);
                }
                break;
            }
            case 6: {  // QZVAudioCapture_init, also a second one, and with no callback
                CaptureModel& c = capture_[slot()];
                std::int32_t channels, rate, bits;
                format(&channels, &rate, &bits);
                const bool callback = in_.ConsumeIntegralInRange<int>(0, 3) != 0;
                deliveries_.push_back(std::make_unique<Delivery>());
                Delivery* delivery = deliveries_.back().get();
                delivery->frameBytes = asOpened(channels, rate, bits).blockAlign();
                std::int32_t r = -2;
                joiningWorker([&] {
                    r = QZVAudioCapture_init(c.handle, channels, rate, bits,
                                             callback ? onAudio : nullptr, delivery);
                });
                expectStatus("QZVAudioCapture_init", r, c.handle == nullptr ? -1 : 0);
                if (c.handle != nullptr) {
                    stopped(c);  // the old capture has stopped once init returns
                    c.delivery = delivery;
                }
                break;
            }
            case 7: {  // QZVAudioCapture_deinit
                CaptureModel& c = capture_[slot()];
                std::int32_t r = -2;
                joiningWorker([&] { r = QZVAudioCapture_deinit(c.handle); });
                expectStatus("QZVAudioCapture_deinit", r, c.handle == nullptr ? -1 : 0);
                stopped(c);
                break;
            }
            case 8:  // destroy a capture handle through either name
                destroyCapture(slot(), in_.ConsumeBool());
                break;
            case 9: {  // QZVAudioCapture_getData: always refused
                CaptureModel& c = capture_[slot()];
                char buffer[64];
                expectStatus("QZVAudioCapture_getData",
                             QZVAudioCapture_getData(c.handle, buffer, pick({0, 64, -1})), -1);
                break;
            }
            case 10: {  // the manual clock plays every queued block
                out_->finishBlocks(out_->pendingBlocks());
                for (PlayModel& p : play_) {
                    for (PlayState& state : p.states) {
                        state.finishAll();
                    }
                }
                break;
            }
            case 11: {  // the input captures some of its pattern
                input_->capture(in_.ConsumeIntegralInRange<std::uint32_t>(1, 64000));
                expectTrue("a capture worker did not catch up", platform::awaitReaderIdle(*input_));
                break;
            }
            case 12:  // time passes: silent seconds make the watchdogs reopen
                clock_.advance(in_.ConsumeIntegralInRange<std::uint32_t>(1, 2500));
                break;
            case 13:  // output fault knobs
                switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
                    case 0:
                        noDevice_ = in_.ConsumeBool();
                        out_->setNoDevice(noDevice_);
                        for (PlayModel& p : play_) {
                            for (PlayState& state : p.states) {
                                state.mayHeal = state.mayHeal || !noDevice_;
                            }
                        }
                        break;
                    case 1: {
                        const Refusal r{static_cast<std::uint32_t>(pick({8, 16, 24, 32})),
                                        in_.ConsumeIntegralInRange<int>(1, 3)};
                        if (refusals_.size() < 8) {
                            refusalsKnown_ = refusalsKnown_ && !reopening();
                            refusals_.push_back(r);
                            out_->refuseBits(r.bits, platform::EndpointResult::BadFormat, r.times);
                        }
                        break;
                    }
                    default:
                        out_->refuseCloses(in_.ConsumeIntegralInRange<int>(0, 3));
                        break;
                }
                break;
            case 14:  // input fault knobs
                switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
                    case 0:
                        input_->setPresent(in_.ConsumeBool());
                        break;
                    case 1:
                        input_->setSilent(in_.ConsumeBool());
                        break;
                    default:
                        calls_->fail(static_cast<platform::CaptureCall>(
                                         in_.ConsumeIntegralInRange<int>(0, 4)),
                                     platform::EndpointResult::DeviceError,
                                     in_.ConsumeIntegralInRange<int>(1, 3));
                        break;
                }
                break;
            default:  // the kernel's event creations fail
                eventFailuresAtMost_ = in_.ConsumeIntegralInRange<int>(0, 3);
                eventFailuresExact_ = true;
                platform::kernel::failEventCreations(eventFailuresAtMost_);
                break;
        }
    }

    platform::TestClock& clock_;
    FuzzedDataProvider in_;
    std::shared_ptr<platform::VirtualOutput> out_;
    std::shared_ptr<platform::VirtualInput> input_;
    std::unique_ptr<platform::CaptureCallFaults> calls_;  // on input_, which outlives it
    std::array<PlayModel, kSlots> play_;
    std::array<CaptureModel, kSlots> capture_;
    std::vector<std::unique_ptr<Delivery>> deliveries_;  // outlive every worker of the session
    bool noDevice_ = false;
    std::vector<Refusal> refusals_;
    // Each refusal's count is what the virtual output holds: no reopen of a lost device, and no
    // init that may have failed before its open, has left the model unsure.
    bool refusalsKnown_ = true;
    // Event creations still to fail, at most; exactly that many until a capture call or worker
    // may have used some up.
    int eventFailuresAtMost_ = 0;
    bool eventFailuresExact_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One test clock for the whole run; no real device is ever asked.
    static platform::TestClock* clock = [] {
        platform::setBuiltinDevices(false);
        return new platform::TestClock();
    }();
    Session(*clock, data, size).run();
    return 0;
}
