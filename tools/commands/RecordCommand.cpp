#include "commands/RecordCommand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/DeviceOutages.h"
#include "analysis/LevelMeter.h"
#include "cli/ToolError.h"
#include "devices/DeviceChoice.h"
#include "files/PcmCodec.h"
#include "files/SoundFileReader.h"
#include "files/SoundFileWriter.h"
#include "sessions/CaptureSession.h"
#include "terminal/FormatText.h"
#include "terminal/Interrupt.h"
#include "terminal/StatusLine.h"

namespace {

constexpr auto kGrace = std::chrono::seconds(5);
// Chunks come at least every eighth of a second; a second without one is the silence after
// which the library reopens the input: the device is away until data comes again.
constexpr auto kAwayAfter = std::chrono::milliseconds(1000);
// What a reader of the recording (a pipe's, a slow disk's) may fall behind by before audio
// is dropped. The queue's memory is taken as it is first written, all of it once that much
// has been recorded.
constexpr double kReaderBehindSeconds = 10;
constexpr double kReaderBehindBytes = 64 << 20;

}  // namespace

int runRecord(const Options& options) {
    AudioFormat format{options.channels.value_or(2), options.rate.value_or(44100),
                       options.bits.value_or(16)};
    std::uint64_t limit = UINT64_MAX;  // bytes
    std::uint64_t fileBytes = UINT64_MAX;
    std::string sourceCut;  // the source file's header promises more than it holds
    if (options.onWavFile()) {
        // Capturing from a file: its format unless told otherwise, and no more than it holds.
        SoundFileReader source(options.wavPath, std::nullopt);
        const auto& held = source.format();
        format.channels = options.channels.value_or(held.channels);
        format.samplesPerSec = options.rate.value_or(held.samplesPerSec);
        format.bitsPerSample = options.bits.value_or(held.bitsPerSample);
        if (format.channels != held.channels || format.samplesPerSec != held.samplesPerSec) {
            throw ToolError::failure(source.name() + " holds " + text::format(held) +
                                     "; it cannot be captured as " + text::format(format));
        }
        if (source.frames() >= 0) {
            limit = std::uint64_t(source.frames()) * format.blockAlign();
            fileBytes = limit;
        }
        if (!source.headerShortfall().empty()) {
            sourceCut = source.name() + ": " + source.headerShortfall();
        }
    }
    if (options.duration) {
        auto frames =
            static_cast<std::uint64_t>(std::llround(*options.duration * format.samplesPerSec));
        limit = std::min(limit, frames * format.blockAlign());
    }

    const std::string& path = options.operands.front();
    // Standard output takes a WAV as arecord writes, but raw for a layout only raw holds.
    const SoundFileWriter::Type type =
        path == "-" && options.type.empty() && !options.encoding.empty()
            ? SoundFileWriter::Type::Raw
            : SoundFileWriter::typeFor(path, options.type);
    if (!options.encoding.empty() && type != SoundFileWriter::Type::Raw) {
        throw ToolError::usage("record: -f " + options.encoding +
                               " is for raw output (a .raw name, -t raw or standard output)");
    }
    std::string refused = SoundFileWriter::refusal(type, format.bitsPerSample);
    if (refused.empty()) {
        refused = SoundFileWriter::targetRefusal(path, type);
    }
    if (!refused.empty()) {
        throw ToolError::failure((path == "-" ? "standard output" : path) + ": " + refused);
    }
    SoundFileWriter::checkOverwrite(path, options.force);
    DeviceChoice devices(options, format, DeviceChoice::kInput);
    SoundFileWriter writer(path, type, format, options.encoding,
                           limit == UINT64_MAX ? SoundFileWriter::kUnknownLength : limit);
    CaptureSession capture(
        format, std::min(kReaderBehindSeconds, kReaderBehindBytes / format.bytesPerSec()));
    StatusLine status(options.quiet);
    LevelMeter meter(format.channels);
    const PcmCodec codec(format.bitsPerSample);
    std::vector<std::uint8_t> bytes(65536 - 65536 % format.blockAlign());
    std::vector<std::int32_t> samples(bytes.size() / codec.bytesPerSample());
    std::uint64_t kept = 0;
    DeviceOutages outages("input device");
    using Clock = DeviceOutages::Clock;
    const std::chrono::duration<double> chunk(std::min(0.125, 1600.0 / format.bytesPerSec()));
    // The input's outages are told by when its callbacks come, not by when this thread,
    // which a slow reader may hold up, takes them.
    capture.queue().watch(&outages, kAwayAfter, format.bytesPerSec(), format.blockAlign(), chunk);
    auto delivered = [&] { return std::min(capture.queue().delivered(), limit); };

    auto take = [&] {
        for (;;) {
            std::size_t n = capture.queue().pop(bytes.data(), bytes.size());
            if (n == 0) {
                return;
            }
            // The limit may have come down below what was kept (a source file's end).
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit - std::min(limit, kept)));
            n -= n % format.blockAlign();
            writer.write(bytes.data(), n);
            codec.decode(bytes.data(), n / codec.bytesPerSample(), samples.data());
            meter.add(samples.data(), n / format.blockAlign());
            kept += n;
        }
    };
    auto restarts = [&] {
        std::uint32_t opens = devices.inputOpens();
        return opens > 1 ? opens - 1 : 0;
    };

    capture.queue().endAt(limit);
    capture.start();
    if (options.verbose) {
        std::fputs(text::setup(true, format, devices.name()).c_str(), stderr);
    }
    const double total = limit == UINT64_MAX ? -1 : double(limit) / format.bytesPerSec();
    // An input that delivers less than it should gets a few seconds' grace, not forever.
    const auto started = std::chrono::steady_clock::now();
    const auto giveUp =
        started + std::chrono::milliseconds(static_cast<long long>(total * 1000)) + kGrace;
    bool short_ = false;
    // A source file that ends before its header says ends the recording there, as play
    // ends such a file: what came is kept, and said to be short.
    std::string cut;
    // Until the input has delivered all that is asked; what a slow reader has not taken
    // yet is written once the device is let go.
    while (delivered() < limit && !interrupt::requested()) {
        if (total >= 0 && std::chrono::steady_clock::now() > giveUp) {
            short_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        take();
        if (cut.empty()) {
            cut = devices.fileShortfall();
            if (!cut.empty()) {
                // Up to the file's last frame; the input pads its last chunk with silence.
                limit = std::min(limit, devices.fileFramesThere() * format.blockAlign());
                capture.queue().endAt(limit);
            }
        }
        if (status.due()) {
            Clock::time_point last;
            const bool silent = capture.queue().lastPush(&last) && Clock::now() - last > kAwayAfter;
            const std::string outage = silent ? "input device lost" : outages.status(Clock::now());
            status.show(text::clock(double(kept) / format.bytesPerSec()) +
                        (total >= 0 ? " / " + text::clock(total) : "") + "  " +
                        text::meter(meter.takeWindowPeaks()) + "  restarts " +
                        std::to_string(restarts()) + (outage.empty() ? "" : "  " + outage));
        }
    }
    capture.stop();
    const Clock::time_point stopped = Clock::now();
    Clock::time_point last;
    if (capture.queue().lastPush(&last) && stopped - last > kAwayAfter) {
        // Gone and never back: what it would have delivered until the recording ended, and
        // no more than was asked for.
        outages.wentAway(last);
        const double gone = std::chrono::duration<double>(stopped - last - chunk).count();
        auto missed = static_cast<std::uint64_t>(std::max(0.0, gone) * format.bytesPerSec());
        if (limit != UINT64_MAX) {
            missed = std::min(missed, limit - std::min(limit, delivered() + outages.lostBytes()));
        }
        outages.lost(missed - missed % format.blockAlign());
    }
    take();  // what came before the worker ended, and what a slow reader has yet to take
    writer.close();
    status.clear();
    // What the queue could not hold for a reader that fell behind.
    const double dropped = double(capture.queue().dropped()) / format.bytesPerSec();
    const std::string reader = writer.streaming() ? "the reader" : "writing the file";

    if (!options.quiet) {
        std::FILE* out = writer.toStandardOutput() ? stderr : stdout;
        const std::string behind =
            dropped > 0
                ? ", " + reader + " fell behind: " + text::oneDecimal(dropped) + " s dropped"
                : "";
        std::fprintf(out, "record: %s: %llu bytes, %s, %s, peak %s, RMS %s, restarts %u%s%s%s\n",
                     writer.name().c_str(), static_cast<unsigned long long>(kept),
                     text::seconds(double(kept) / format.bytesPerSec()).c_str(),
                     text::format(format).c_str(), text::dbfs(meter.peak()).c_str(),
                     text::dbfs(meter.rms()).c_str(), restarts(), behind.c_str(),
                     outages.summary(format.bytesPerSec()).c_str(),
                     interrupt::requested() ? ", interrupted" : "");
    }
    if (cut.empty() && !sourceCut.empty() && kept >= fileBytes) {
        cut = sourceCut;  // all there was, which is less than the header said
    }
    if (!cut.empty()) {
        throw ToolError::failure(cut + "; recorded what is there");
    }
    if (outages.lostBytes() > 0) {
        throw ToolError::failure(
            "record: " + text::seconds(double(outages.lostBytes()) / format.bytesPerSec()) +
            " of audio not captured while the input device was away; the file holds what came");
    }
    if (dropped > 0) {
        throw ToolError::failure("record: " + reader + " fell behind: " + text::seconds(dropped) +
                                 " dropped; the rest was written");
    }
    if (short_) {
        throw ToolError::failure("record: the input delivered " +
                                 text::seconds(double(delivered()) / format.bytesPerSec()) +
                                 " of " + text::seconds(total) + "; the file holds what came");
    }
    return 0;
}
