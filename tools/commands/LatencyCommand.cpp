#include "commands/LatencyCommand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <thread>
#include <vector>

#include "analysis/OnsetDetector.h"
#include "cli/ToolError.h"
#include "devices/DeviceChoice.h"
#include "files/PcmCodec.h"
#include "sessions/CaptureSession.h"
#include "sessions/PlaybackSession.h"
#include "terminal/FormatText.h"
#include "terminal/Interrupt.h"
#include "terminal/StatusLine.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double kClickSeconds = 0.005;
constexpr double kPi = 3.14159265358979323846;
// A click not back after this long is lost.
constexpr auto kWindow = std::chrono::seconds(2);
// Clicks are at least this far apart, and the next one waits this long after the last came
// back, so each is heard after the quiet the detector needs.
constexpr auto kSpacing = std::chrono::milliseconds(200);

// Follows the capture: finds click onsets and tells when each reached the host: when the
// callback that carried its first sample ran. (Working back from there by the audio after it
// in the chunk would assume a device that captures in step with the wall clock; a sound
// server's monitor hands on what its sink mixed ahead of time, which makes such figures
// come out before the click was even played.)
class ClickFinder {
  public:
    explicit ClickFinder(CaptureSession& capture)
        : capture_(capture),
          format_(capture.format()),
          codec_(format_.bitsPerSample),
          detector_(format_.samplesPerSec, format_.channels),
          bytes_(16384 - 16384 % format_.blockAlign()),
          samples_(bytes_.size() / codec_.bytesPerSample()) {}

    // Takes what was captured; returns the arrival times of the onsets now resolved.
    std::vector<Clock::time_point> poll() {
        CaptureQueue::Arrival arrival;
        while (capture_.queue().popArrival(&arrival)) {
            arrivals_.push_back(arrival);
        }
        for (;;) {
            std::size_t n = capture_.queue().pop(bytes_.data(), bytes_.size());
            if (n == 0) {
                break;
            }
            std::size_t frames = n / format_.blockAlign();
            codec_.decode(bytes_.data(), frames * format_.channels, samples_.data());
            for (auto frame : detector_.add(samples_.data(), frames)) {
                pending_.push_back(frame * format_.blockAlign());
            }
        }
        std::vector<Clock::time_point> found;
        while (!pending_.empty()) {
            std::uint64_t at = pending_.front();
            while (!arrivals_.empty() && arrivals_.front().end <= at) {
                arrivals_.pop_front();
            }
            if (arrivals_.empty()) {
                break;  // its callback's time is not in yet
            }
            found.push_back(arrivals_.front().time);
            pending_.pop_front();
        }
        return found;
    }

  private:
    CaptureSession& capture_;
    const AudioFormat format_;
    const PcmCodec codec_;
    OnsetDetector detector_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::int32_t> samples_;
    std::deque<CaptureQueue::Arrival> arrivals_;
    std::deque<std::uint64_t> pending_;  // byte positions of onsets awaiting their arrival
};

std::vector<std::uint8_t> makeClick(const AudioFormat& device) {
    auto frames = static_cast<std::size_t>(kClickSeconds * device.samplesPerSec);
    double hz = std::min(1000.0, device.samplesPerSec / 8.0);
    std::vector<std::int32_t> samples(frames * device.channels);
    for (std::size_t f = 0; f < frames; ++f) {
        // Starts at a crest, so the first sample already crosses the detector's threshold.
        auto v =
            PcmCodec::fromUnit(0.5 * std::cos(2 * kPi * hz * double(f) / device.samplesPerSec));
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(f * device.channels),
                    device.channels, v);
    }
    std::vector<std::uint8_t> bytes(frames * device.blockAlign());
    PcmCodec(device.bitsPerSample).encode(samples.data(), samples.size(), bytes.data());
    return bytes;
}

}  // namespace

int runLatency(const Options& options) {
    AudioFormat format{options.channels.value_or(2), options.rate.value_or(44100),
                       options.bits.value_or(16)};
    DeviceChoice devices(options, format,
                         DeviceChoice::kOutput | DeviceChoice::kInput | DeviceChoice::kOrCable);
    CaptureSession capture(format);
    ClickFinder finder(capture);
    PlaybackSession playback(devices);
    const AudioFormat device = playback.open(format);
    playback.countUnderruns(false);  // the ring runs dry between clicks on purpose
    capture.start();
    const auto click = makeClick(device);
    StatusLine status(options.quiet);

    std::vector<Clock::time_point> onsets;
    auto waitUntil = [&](Clock::time_point end, auto done) {
        while (Clock::now() < end && !interrupt::requested() && !done()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto found = finder.poll();
            onsets.insert(onsets.end(), found.begin(), found.end());
        }
    };
    // Clicks only once the capture delivers (a sound server may take a while to start it),
    // and after it has settled: a device's start may itself click.
    waitUntil(Clock::now() + kWindow, [&] { return capture.queue().delivered() > 0; });
    if (capture.queue().delivered() == 0 && !interrupt::requested()) {
        throw ToolError::failure("latency: " + devices.name() + " captures nothing");
    }
    waitUntil(Clock::now() + std::chrono::milliseconds(300), [] { return false; });
    onsets.clear();

    std::vector<double> latencies;
    for (std::uint32_t k = 0; k < options.count && !interrupt::requested(); ++k) {
        auto sent = Clock::now();
        playback.play(click.data(), click.size(), nullptr);
        // Onsets from before the click (what the input heard before, resolved late) are not
        // its echo.
        auto echo = [&] {
            return std::find_if(onsets.begin(), onsets.end(), [&](auto t) { return t >= sent; });
        };
        waitUntil(sent + kWindow, [&] { return echo() != onsets.end(); });
        if (echo() != onsets.end()) {
            latencies.push_back(Ms(*echo() - sent).count());
            status.show("click " + std::to_string(k + 1) + "/" + std::to_string(options.count) +
                        ": " + text::oneDecimal(latencies.back()) + " ms");
        } else if (latencies.empty() && k == 0) {
            break;  // the first click did not come back: the input does not hear the output
        }
        auto next = std::max(sent, Clock::now()) + kSpacing;
        waitUntil(next, [] { return false; });
        onsets.clear();
    }
    capture.stop();
    playback.close();
    status.clear();

    if (latencies.empty() && interrupt::requested()) {
        throw ToolError::failure("latency: interrupted before a click came back");
    }
    if (latencies.empty()) {
        throw ToolError::failure("latency: no click came back on " + devices.name() +
                                 " (does its input hear its output?)");
    }
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    std::size_t n = sorted.size();
    double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf(
        "latency: median %s ms, spread %s ms (min %s, max %s ms), %zu of %u clicks, on %s, %s\n",
        text::oneDecimal(median).c_str(), text::oneDecimal(sorted.back() - sorted.front()).c_str(),
        text::oneDecimal(sorted.front()).c_str(), text::oneDecimal(sorted.back()).c_str(), n,
        options.count, devices.name().c_str(), text::format(format).c_str());
    return 0;
}
