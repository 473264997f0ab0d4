// Reads a sound file (WAV, FLAC, Ogg, anything libsndfile reads, or headerless raw PCM) as
// 32-bit samples; floating-point samples of ±1.0 read as full scale. A file libsndfile cannot
// make sense of, or whose header asks for a format no device takes, is refused at open rather
// than played as noise. A file that ends before its header says (cut short, or damaged part
// way) reads as far as it goes, and then says so.
#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/AudioFormat.h"
#include "files/PipeBuffer.h"
#include "files/PipeRelay.h"

class SoundFileReader {
  public:
    // What a header may say and still be read: what the tool's options allow.
    static constexpr std::uint32_t kMaxRate = 768000;
    static constexpr std::uint32_t kMaxChannels = 8;

    // path "-" reads standard input. A pipe or character device is read as it comes, but for
    // FLAC and the few types that must seek, which are read whole first (see PipeBuffer).
    // raw, when given, describes headerless PCM in the library's layout. Throws
    // ToolError::failure.
    // encoding names raw's layout as -f does when it is not the library's ("S16_BE",
    // "FLOAT_LE"); raw's depth is then the one its samples are carried in.
    SoundFileReader(const std::string& path, const std::optional<AudioFormat>& raw,
                    const std::string& encoding = "");
    ~SoundFileReader();

    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    // The file's rate and channels, and the PCM depth that carries its samples unchanged
    // (16 for compressed files, 32 for floating-point ones).
    const AudioFormat& format() const { return format_; }

    // Frames in the file, or -1 when unknown (raw PCM from a pipe, a stream whose header
    // does not say).
    std::int64_t frames() const { return frames_; }

    // Reads up to frames frames into out (frames × channels samples); returns the frames
    // read, 0 at the end. A read error is an end too, told by truncation().
    std::size_t read(std::int32_t* out, std::size_t frames);

    // Once read() has come to the end: why it came sooner than the header said
    // ("truncated: the header says 8000 frames, 3989 read"), or empty when it did not.
    std::string truncation() const;

    // What truncation() will say if the header alone shows it ("truncated: the header says
    // 88200 bytes of audio, the file holds 44078"), known at open; empty otherwise.
    std::string headerShortfall() const { return headerShortfall_; }

    // Starts again from the first frame (files only), by opening the file again, so what is
    // read is what the first pass read; false, and nothing changed, for a stream or a file
    // that no longer opens as it did.
    bool rewind();

    // Each channel's place (SF_CHANNEL_MAP_...) when the file says; empty when it does not.
    const std::vector<int>& channelMap() const { return channelMap_; }

    const std::string& name() const { return name_; }

    // Read as it comes (a pipe, a socket, a character device): it may be live.
    bool streamed() const { return streamed_; }

  private:
    void fail(const std::string& why);
    // Opens readFd_ (at its start) for reading from the first frame; null when it does not.
    SNDFILE* openAtStart(SF_INFO* info);

    std::string name_;
    int fd_ = -1;            // a file the reader opened; standard input is not closed
    bool streamed_ = false;  // a pipe, socket or character device: read as it comes
    int readFd_ = -1;        // a file, not a stream: what a rewind opens again
    off_t startAt_ = -1;     // where in it the sound file begins (standard input's offset)
    SF_INFO rawInfo_{};      // what raw PCM's opening is told
    std::unique_ptr<PipeBuffer> pipe_;
    std::unique_ptr<PipeRelay> relay_;  // outlives file_
    SNDFILE* file_ = nullptr;
    AudioFormat format_;
    std::int64_t frames_ = -1;
    std::int64_t framesRead_ = 0;  // since the start or the last rewind
    bool ended_ = false;           // read() has returned 0
    std::string shortfall_;        // what the header promised that the file lacks
    std::string headerShortfall_;  // as found at open
    bool floating_ = false;        // samples read as doubles and scaled
    std::vector<double> scratch_;  // floating-point samples on their way to 32-bit
    std::vector<int> channelMap_;
};
