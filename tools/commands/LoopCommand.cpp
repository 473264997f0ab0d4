/*
 * Copies captured audio to the output until the duration is reached, the user interrupts or the
 * input falls too far behind. One thread does it: it sleeps briefly, polls the capture monitor,
 * and in the callback trims, converts and queues each chunk. The first chunks are held back until
 * there is enough to start on. Progress is counted in frames, which stay the same when the output
 * uses another sample depth. After the loop the capture stops first, then the output drains and
 * closes, and only then are the totals final.
 */
#include "commands/LoopCommand.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "cli/ToolError.h"
#include "devices/DeviceChoice.h"
#include "files/PcmCodec.h"
#include "sessions/CaptureMonitor.h"
#include "sessions/CaptureSession.h"
#include "sessions/PlaybackSession.h"
#include "terminal/FormatText.h"
#include "terminal/Interrupt.h"
#include "terminal/StatusLine.h"

namespace {

constexpr std::uint32_t kPrebufferMs = 100;
constexpr auto kGrace = std::chrono::seconds(5);

}  // namespace

int runLoop(const Options& options) {
    AudioFormat format{options.channels.value_or(2), options.rate.value_or(44100),
                       options.bits.value_or(16)};
    std::uint64_t limit = UINT64_MAX;  // frames
    if (options.duration) {
        limit = static_cast<std::uint64_t>(std::llround(*options.duration * format.samplesPerSec));
    }

    // Both directions come from one DeviceChoice, which also supplies the restart count, the tail
    // to drain and the name for the summary.
    DeviceChoice devices(options, format,
                         DeviceChoice::kOutput | DeviceChoice::kInput | DeviceChoice::kOrCable);
    CaptureSession capture(format);
    CaptureMonitor monitor(capture);
    PlaybackSession playback(devices);
    const AudioFormat device = playback.open(format);
    capture.start();

    // When the device took another depth, the captured samples are converted on the way.
    const PcmCodec from(format.bitsPerSample);
    const PcmCodec to(device.bitsPerSample);
    std::vector<std::int32_t> samples;
    std::vector<std::uint8_t> converted;
    StatusLine status(options.quiet);
    std::uint64_t looped = 0;  // frames
    std::vector<std::uint8_t> pending;
    bool started = false;
    // The first open is not a restart: 3 opens give 2. The test also keeps the unsigned
    // subtraction from wrapping when nothing has opened yet.
    auto restarts = [&] {
        std::uint32_t opens = devices.inputOpens();
        return opens > 1 ? opens - 1 : 0;
    };

    // An input that delivers less than it should gets a few seconds' grace, not forever.
    const auto giveUp =
        std::chrono::steady_clock::now() + kGrace +
        std::chrono::milliseconds(limit == UINT64_MAX ? 0 : limit * 1000 / format.samplesPerSec);
    bool short_ = false;
    while (looped < limit && !interrupt::requested()) {
        // Without a duration there is no expected amount, so the loop waits for an interrupt
        // however little arrives. With 10 seconds asked for, it gives up 15 seconds after this
        // point was set.
        if (limit != UINT64_MAX && std::chrono::steady_clock::now() > giveUp) {
            short_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        monitor.poll([&](const std::uint8_t* data, std::size_t bytes) {
            // Trims the chunk that crosses the limit: with 900 of 1000 frames done, a chunk of 200
            // gives 100. This also keeps limit - looped from going below zero.
            std::size_t frames = static_cast<std::size_t>(
                std::min<std::uint64_t>(bytes / format.blockAlign(), limit - looped));
            const std::uint8_t* out = data;
            // Only the depth is converted; the code relies on the device having the same channel
            // count and rate as the capture.
            if (device.bitsPerSample != format.bitsPerSample) {
                samples.resize(frames * format.channels);
                converted.resize(frames * device.blockAlign());
                from.decode(data, samples.size(), samples.data());
                to.encode(samples.data(), samples.size(), converted.data());
                out = converted.data();
            }
            looped += frames;
            if (!started) {
                // Start playing only with some audio in hand, so the capture's jitter does
                // not run the ring dry.
                pending.insert(pending.end(), out, out + frames * device.blockAlign());
                // For 16-bit stereo at 44100 Hz, 176400 bytes a second, playing starts once 17640
                // bytes are held.
                if (pending.size() < kPrebufferMs * device.bytesPerSec() / 1000) {
                    return;
                }
                started = true;
                playback.play(pending.data(), pending.size(), nullptr);
                return;
            }
            playback.play(out, frames * device.blockAlign(), nullptr);
        });
        if (status.due()) {
            status.show(text::clock(double(looped) / format.samplesPerSec) + "  " +
                        text::meter(monitor.meter().takeWindowPeaks()) + "  underruns " +
                        std::to_string(playback.underruns()) + "  restarts " +
                        std::to_string(restarts()));
        }
    }
    capture.stop();
    // A run that ended before the prebuffer filled still has its audio in pending, which would
    // otherwise go unheard.
    if (!started) {
        playback.play(pending.data(), pending.size(), nullptr);
    }
    playback.drain(devices.playTail(), nullptr);
    playback.close();
    status.clear();
    // What the device took: after Ctrl-C, less than was captured.
    looped = std::min(looped, playback.bytesPlayed() / device.blockAlign());

    if (!options.quiet) {
        std::string frequency = monitor.tone().frequency() > 0
                                    ? ", " + text::oneDecimal(monitor.tone().frequency()) + " Hz"
                                    : "";
        std::printf(
            "loop: %llu bytes, %s, %s on %s, peak %s, RMS %s%s, underruns %u, restarts %u%s\n",
            static_cast<unsigned long long>(looped * format.blockAlign()),
            text::seconds(double(looped) / format.samplesPerSec).c_str(),
            text::format(format).c_str(), devices.name().c_str(),
            text::dbfs(monitor.meter().peak()).c_str(), text::dbfs(monitor.meter().rms()).c_str(),
            frequency.c_str(), playback.underruns(), restarts(),
            interrupt::requested() ? ", interrupted" : "");
    }
    // Thrown only after the devices are closed and the summary is printed, so a short run still
    // reports its figures.
    if (short_) {
        throw ToolError::failure("loop: the input delivered " +
                                 text::seconds(double(looped) / format.samplesPerSec) + " of " +
                                 text::seconds(double(limit) / format.samplesPerSec));
    }
    return 0;
}
