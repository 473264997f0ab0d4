#include "commands/PlayCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/LevelMeter.h"
#include "cli/ToolError.h"
#include "devices/DeviceChoice.h"
#include "files/PcmCodec.h"
#include "files/SoundFileReader.h"
#include "files/SoundFileWriter.h"
#include "files/StereoDownmix.h"
#include "sessions/PlaybackSession.h"
#include "terminal/FormatText.h"
#include "terminal/Interrupt.h"
#include "terminal/StatusLine.h"

namespace {

// Without a value the file readers get no layout to go by. With -t raw, options left out fall back
// to stereo, 44100 Hz and 16 bits.
std::optional<AudioFormat> rawLayout(const Options& options) {
    if (options.type != "raw") {
        return std::nullopt;
    }
    return AudioFormat{options.channels.value_or(2), options.rate.value_or(44100),
                       options.bits.value_or(16)};
}

// What the device is opened for: more than two channels are mixed down to stereo.
AudioFormat playedFormat(const AudioFormat& file) {
    AudioFormat played = file;
    played.channels = std::min<std::uint32_t>(file.channels, 2);
    return played;
}

}  // namespace

int runPlay(const Options& options) {
    // Open every file first: a bad one is reported before anything plays.
    std::vector<std::unique_ptr<SoundFileReader>> files;
    for (const auto& path : options.operands) {
        files.push_back(
            std::make_unique<SoundFileReader>(path, rawLayout(options), options.encoding));
        const auto format = playedFormat(files.back()->format());
        const auto first = playedFormat(files.front()->format());
        if (options.onWavFile() && format != first) {
            throw ToolError::failure(files.back()->name() + ": " + text::format(format) +
                                     "; one WAV holds one format, and " + files.front()->name() +
                                     " is " + text::format(first));
        }
    }
    if (options.onWavFile()) {
        SoundFileWriter::checkOverwrite(options.wavPath, options.force);
    }

    DeviceChoice devices(options, playedFormat(files.front()->format()), DeviceChoice::kOutput);
    PlaybackSession playback(devices);
    // Files wait for a device that stops taking audio; what comes through a pipe may be live
    // (a recorder) and keeps real time.
    const bool live =
        std::any_of(files.begin(), files.end(), [](const auto& file) { return file->streamed(); });
    playback.keepWhatIsNotPlayed(!live);
    // Live input comes in bursts as it is made: a start threshold rides out a late one.
    if (live && devices.realTime()) {
        playback.holdAtStart(PlaybackSession::kLiveThreshold);
    }
    StatusLine status(options.quiet);
    std::vector<std::string> summaries;
    bool opened = false;
    AudioFormat device;
    DeviceOutages* outages = devices.outputOutages();

    // The files queued on the open stream, each with the stream's byte counts before and
    // after it: what the device took of each is known once the stream has stopped, and only
    // that is said to have played (Ctrl-C drops what is still queued).
    struct Queued {
        std::string name;
        AudioFormat format;
        double peak;
        double rms;
        std::uint64_t from;
        std::uint64_t to;
    };
    std::vector<Queued> queued;
    bool incomplete = false;  // a file ended before its header said
    auto playedFrames = [&](std::uint64_t from, std::uint64_t to) {
        std::uint64_t taken = std::min(std::max(playback.bytesPlayed(), from), to);
        return (taken - from) / device.blockAlign();
    };
    auto settle = [&] {
        for (const auto& q : queued) {
            std::uint64_t frames = playedFrames(q.from, q.to);
            summaries.push_back("play: " + q.name + ": " +
                                std::to_string(frames * q.format.blockAlign()) + " bytes, " +
                                text::seconds(double(frames) / q.format.samplesPerSec) + ", " +
                                text::format(q.format) + ", peak " + text::dbfs(q.peak) + ", RMS " +
                                text::dbfs(q.rms));
        }
        queued.clear();
        // What the library played into nothing while the device was away reached no stream.
        if (outages != nullptr && outages->count() > 0) {
            outages->lost(playback.bytesUnheard());
        }
    };

    for (auto& file : files) {
        const auto& format = file->format();
        if (!opened || playedFormat(format) != playback.format()) {
            if (opened) {
                playback.drain(devices.playTail(), nullptr);  // init drops what is queued
                playback.close();
                settle();
            }
            device = playback.open(playedFormat(format));
            opened = true;
            if (options.verbose) {
                std::fputs(text::setup(false, device, devices.name()).c_str(), stderr);
            }
        }
        const std::uint64_t from = playback.bytesQueued();
        const std::uint32_t channels = format.channels;
        std::optional<StereoDownmix> downmix;
        if (channels > device.channels) {
            downmix.emplace(channels, file->channelMap());
        }
        const PcmCodec codec(device.bitsPerSample);
        const std::size_t framesPerPiece = PlaybackSession::kMaxPiece / device.blockAlign();
        std::vector<std::int32_t> samples(framesPerPiece * channels);
        std::vector<std::int32_t> mixed(downmix ? framesPerPiece * device.channels : 0);
        std::vector<std::uint8_t> bytes(framesPerPiece * device.blockAlign());
        LevelMeter meter(channels);
        double total = file->frames() >= 0 ? double(file->frames()) / format.samplesPerSec : -1;
        if (options.duration) {
            total = total < 0 ? *options.duration : std::min(total, *options.duration);
        }
        // The status line names the file playing by its last part, to leave room for the rest.
        const std::string shownName = file->name() == "standard input"
                                          ? file->name()
                                          : std::filesystem::path(file->name()).filename().string();
        auto idle = [&] {
            if (status.due()) {
                double elapsed = double(playedFrames(from, UINT64_MAX)) / format.samplesPerSec;
                const std::string outage =
                    outages != nullptr ? outages->status(DeviceOutages::Clock::now()) : "";
                status.show(shownName + "  " + text::clock(elapsed) +
                            (total >= 0 ? " / " + text::clock(total) : "") + "  " +
                            text::meter(meter.takeWindowPeaks()) + "  underruns " +
                            std::to_string(playback.underruns()) +
                            (outage.empty() ? "" : "  " + outage));
            }
        };
        bool stopped = false;
        // -d plays at most that much of each file, as aplay does.
        std::uint64_t left =
            options.duration
                ? static_cast<std::uint64_t>(std::llround(*options.duration * format.samplesPerSec))
                : UINT64_MAX;
        while (left > 0) {
            std::size_t frames =
                file->read(samples.data(),
                           static_cast<std::size_t>(std::min<std::uint64_t>(framesPerPiece, left)));
            left -= frames;
            if (frames == 0) {
                break;
            }
            meter.add(samples.data(), frames);
            const std::int32_t* out = samples.data();
            if (downmix) {
                downmix->apply(samples.data(), frames, mixed.data());
                out = mixed.data();
            }
            codec.encode(out, frames * device.channels, bytes.data());
            if (!playback.play(bytes.data(), frames * device.blockAlign(), idle)) {
                stopped = true;
                break;
            }
            idle();
        }
        queued.push_back(
            Queued{file->name(), format, meter.peak(), meter.rms(), from, playback.bytesQueued()});
        // A file that ends before its header says plays as far as it goes, as with aplay
        // and sox; it is told at once, and the exit status says it at the end.
        const std::string cut = file->truncation();
        if (!cut.empty()) {
            status.clear();
            std::fflush(stdout);
            std::fprintf(stderr, "qzvaudio: %s: %s; played what is there\n", file->name().c_str(),
                         cut.c_str());
            incomplete = true;
        }
        if (stopped) {
            break;
        }
    }
    playback.drain(devices.playTail(), nullptr);
    playback.close();
    settle();
    status.clear();
    if (!options.quiet) {
        // Played into standard output (-D wav:-), the summary keeps out of the WAV.
        std::FILE* out = options.onWavFile() && SoundFileWriter::isStandardOutput(options.wavPath)
                             ? stderr
                             : stdout;
        for (const auto& line : summaries) {
            std::fprintf(out, "%s\n", line.c_str());
        }
        std::fprintf(out, "play: on %s, %s, underruns %u%s%s\n", devices.name().c_str(),
                     text::format(device).c_str(), playback.underruns(),
                     outages != nullptr ? outages->summary(device.bytesPerSec()).c_str() : "",
                     interrupt::requested() ? ", interrupted" : "");
    }
    if (outages != nullptr && outages->lostBytes() > 0) {
        throw ToolError::failure(
            "play: " + text::seconds(double(outages->lostBytes()) / device.bytesPerSec()) +
            " of audio lost while the output device was away");
    }
    if (outages != nullptr && outages->count() > 0) {
        throw ToolError::failure(
            "play: the output device went away; " +
            text::seconds(double(playback.bytesReplayed()) / device.bytesPerSec()) +
            " of audio played again once it was back");
    }
    return incomplete ? ToolError::kFailure : 0;
}
