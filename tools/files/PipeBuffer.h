// A pipe read whole into memory and served to libsndfile as a seekable file: FLAC and the
// few other types that seek while they read cannot be read as they come.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <string>
#include <vector>

class PipeBuffer {
  public:
    // More than this is refused rather than held: an hour of 48 kHz 24-bit stereo fits.
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 30;

    // Holds first, the bytes already read from fd, and then reads fd to its end. name is
    // what messages call it. Throws ToolError::failure on a read error or past kMaxBytes.
    PipeBuffer(int fd, const std::string& first, const std::string& name);

    PipeBuffer(const PipeBuffer&) = delete;
    PipeBuffer& operator=(const PipeBuffer&) = delete;

    // Opens the bytes with libsndfile; the buffer must outlive the file.
    SNDFILE* open(SF_INFO* info);

  private:
    static sf_count_t length(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* out, sf_count_t bytes, void* self);
    static sf_count_t write(const void* in, sf_count_t bytes, void* self);
    static sf_count_t tell(void* self);

    // Blocks of kBlock bytes, the last one shorter: growing never copies what is held, so at
    // most kMaxBytes and one block are ever allocated.
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::vector<unsigned char>> blocks_;
    sf_count_t size_ = 0;
    sf_count_t position_ = 0;
    SF_VIRTUAL_IO io_{};
};
