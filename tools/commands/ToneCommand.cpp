#include "commands/ToneCommand.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "analysis/LevelMeter.h"
#include "cli/ToolError.h"
#include "devices/DeviceChoice.h"
#include "files/PcmCodec.h"
#include "files/SoundFileWriter.h"
#include "sessions/CaptureMonitor.h"
#include "sessions/CaptureSession.h"
#include "sessions/PlaybackSession.h"
#include "terminal/FormatText.h"
#include "terminal/Interrupt.h"
#include "terminal/StatusLine.h"

namespace {

constexpr double kAmplitude = 0.5;  // -6 dBFS
// Ramps at both ends keep the tone from starting or stopping with a click.
constexpr double kFadeSeconds = 0.005;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

int runTone(const Options& options) {
    AudioFormat format{options.channels.value_or(2), options.rate.value_or(44100),
                       options.bits.value_or(16)};
    const double seconds = options.duration.value_or(1.0);
    const auto totalFrames =
        static_cast<std::uint64_t>(std::llround(seconds * format.samplesPerSec));
    if (options.onWavFile()) {
        SoundFileWriter::checkOverwrite(options.wavPath, options.force);
    }

    DeviceChoice devices(
        options, format,
        DeviceChoice::kOutput | DeviceChoice::kInputIfThere | DeviceChoice::kOrCable);
    std::unique_ptr<CaptureSession> capture;
    std::unique_ptr<CaptureMonitor> monitor;
    if (devices.hasInput()) {
        capture = std::make_unique<CaptureSession>(format);
        monitor = std::make_unique<CaptureMonitor>(*capture);
        capture->start();
    }
    PlaybackSession playback(devices);
    playback.keepWhatIsNotPlayed(true);  // a tone waits for a device that stops, as a file
    const AudioFormat device = playback.open(format);

    StatusLine status(options.quiet);
    LevelMeter played(format.channels);
    auto restarts = [&] {
        std::uint32_t opens = devices.inputOpens();
        return opens > 1 ? opens - 1 : 0;
    };
    auto idle = [&] {
        if (monitor) {
            monitor->poll();
        }
        if (status.due()) {
            auto peaks = monitor ? monitor->meter().takeWindowPeaks() : played.takeWindowPeaks();
            status.show(text::clock(double(played.frames()) / format.samplesPerSec) + " / " +
                        text::clock(seconds) + "  " + (monitor ? "heard " : "") +
                        text::meter(peaks) + "  underruns " + std::to_string(playback.underruns()) +
                        (monitor ? "  restarts " + std::to_string(restarts()) : ""));
        }
    };

    const PcmCodec codec(device.bitsPerSample);
    const std::size_t framesPerPiece = PlaybackSession::kMaxPiece / device.blockAlign();
    std::vector<std::int32_t> samples(framesPerPiece * format.channels);
    std::vector<std::uint8_t> bytes(framesPerPiece * device.blockAlign());
    const double step = 2 * kPi * options.frequency / format.samplesPerSec;
    const double fadeFrames = kFadeSeconds * format.samplesPerSec;
    for (std::uint64_t at = 0; at < totalFrames;) {
        std::size_t frames =
            static_cast<std::size_t>(std::min<std::uint64_t>(framesPerPiece, totalFrames - at));
        for (std::size_t f = 0; f < frames; ++f) {
            std::uint64_t n = at + f;
            double fade =
                std::min({1.0, (double(n) + 1) / fadeFrames, double(totalFrames - n) / fadeFrames});
            std::int32_t v =
                PcmCodec::fromUnit(kAmplitude * fade * std::sin(step * double(n % 100000000)));
            for (std::uint32_t c = 0; c < format.channels; ++c) {
                samples[f * format.channels + c] = v;
            }
        }
        played.add(samples.data(), frames);
        codec.encode(samples.data(), frames * format.channels, bytes.data());
        if (!playback.play(bytes.data(), frames * device.blockAlign(), idle)) {
            break;
        }
        at += frames;
        idle();
    }
    playback.drain(devices.playTail(), idle);
    playback.close();
    if (capture) {
        // What played last is still on its way back.
        auto end = std::chrono::steady_clock::now() + devices.captureTail();
        while (std::chrono::steady_clock::now() < end && !interrupt::requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            monitor->poll();
        }
        capture->stop();
        monitor->poll();
    }
    status.clear();

    // What the device took: after Ctrl-C, less than was generated.
    const std::uint64_t playedFrames = playback.bytesPlayed() / device.blockAlign();
    if (!options.quiet) {
        std::string heard = monitor ? "; " + monitor->summary() : "";
        if (restarts() > 0) {
            heard += ", capture restarts " + std::to_string(restarts());
        }
        // Played into standard output (-D wav:-), the summary keeps out of the WAV.
        std::FILE* out = options.onWavFile() && SoundFileWriter::isStandardOutput(options.wavPath)
                             ? stderr
                             : stdout;
        std::fprintf(out,
                     "tone: %s Hz, %s, %s on %s: played %llu bytes, peak %s, underruns %u%s%s\n",
                     text::oneDecimal(options.frequency).c_str(),
                     text::seconds(double(playedFrames) / format.samplesPerSec).c_str(),
                     text::format(device).c_str(), devices.name().c_str(),
                     static_cast<unsigned long long>(playedFrames * device.blockAlign()),
                     text::dbfs(played.peak()).c_str(), playback.underruns(), heard.c_str(),
                     interrupt::requested() ? ", interrupted" : "");
    }
    // What came back must be the tone, so a script can check a device with -q: heard, at its
    // frequency (5 %: a wrong rate is 8 % off at the nearest; a capture losing samples at 384 kHz
    // on a loaded machine, 2.8 %), for half its length at least.
    if (monitor && !interrupt::requested()) {
        const ToneAnalyzer& heard = monitor->tone();
        const double playedSeconds = double(playedFrames) / format.samplesPerSec;
        std::string wrong;
        if (!heard.heardSound()) {
            wrong = "silence";
        } else if (std::fabs(heard.frequency() - options.frequency) > 0.05 * options.frequency) {
            wrong = text::oneDecimal(heard.frequency()) + " Hz";
        } else if (heard.soundSeconds() < playedSeconds / 2) {
            wrong = text::seconds(heard.soundSeconds()) + " of " + text::seconds(playedSeconds);
        }
        if (!wrong.empty()) {
            throw ToolError::failure("tone: what came back is not the tone: heard " + wrong);
        }
    }
    return 0;
}
