/*
 * Drains a pipe into memory in fixed-size blocks, then serves those bytes to libsndfile through
 * callbacks, so a stream that cannot seek can be read like a file. The constructor reads to the
 * end before returning; open then hands libsndfile the callbacks, which share one read position.
 */
#include "files/PipeBuffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/ToolError.h"

// first holds bytes already taken from the pipe, so they go ahead of what fd still yields. The
// descriptor is left open.
PipeBuffer::PipeBuffer(int fd, const std::string& first, const std::string& name) {
    blocks_.emplace_back(kBlock);
    std::memcpy(blocks_.back().data(), first.data(), std::min(first.size(), kBlock));
    std::size_t fill = std::min(first.size(), kBlock);  // bytes in the last block
    size_ = static_cast<sf_count_t>(fill);
    for (;;) {
        // A pipe may return short reads, so a block is topped up until full. Only the last block
        // can be partial, which lets read find a byte by division.
        if (fill == kBlock) {
            if (static_cast<std::size_t>(size_) >= kMaxBytes) {
                throw ToolError::failure(name + ": more than " + std::to_string(kMaxBytes >> 20) +
                                         " MiB from a pipe; play it from a file");
            }
            blocks_.emplace_back(kBlock);
            fill = 0;
        }
        ssize_t got = ::read(fd, blocks_.back().data() + fill, kBlock - fill);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw ToolError::failure(name + ": " + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        fill += static_cast<std::size_t>(got);
        size_ += got;
    }
    // Trimmed to the bytes received, so the block sizes add up to size_.
    blocks_.back().resize(fill);
    blocks_.back().shrink_to_fit();
    io_.get_filelen = &PipeBuffer::length;
    io_.seek = &PipeBuffer::seek;
    io_.read = &PipeBuffer::read;
    io_.write = &PipeBuffer::write;
    io_.tell = &PipeBuffer::tell;
}

// libsndfile keeps this pointer as its user data, so the buffer must stay in place until the
// handle is closed.
SNDFILE* PipeBuffer::open(SF_INFO* info) {
    position_ = 0;
    return sf_open_virtual(&io_, SFM_READ, info, this);
}

sf_count_t PipeBuffer::length(void* self) {
    return static_cast<PipeBuffer*>(self)->size_;
}

sf_count_t PipeBuffer::seek(sf_count_t offset, int whence, void* self) {
    auto* buffer = static_cast<PipeBuffer*>(self);
    sf_count_t base = whence == SEEK_CUR   ? buffer->position_
                      : whence == SEEK_END ? length(self)
                                           : 0;
    // Tested before adding, so the sum can neither go negative nor overflow; a refused seek leaves
    // the position alone.
    if (offset < -base || offset > SF_COUNT_MAX - base) {
        return -1;
    }
    buffer->position_ = base + offset;  // past the end reads nothing, as with a file
    return buffer->position_;
}

sf_count_t PipeBuffer::read(void* out, sf_count_t bytes, void* self) {
    auto* buffer = static_cast<PipeBuffer*>(self);
    // Zero when a seek went past the end, so the loop below never indexes a missing block.
    sf_count_t left = std::max<sf_count_t>(length(self) - buffer->position_, 0);
    sf_count_t n = std::min(std::max<sf_count_t>(bytes, 0), left);
    auto* to = static_cast<unsigned char*>(out);
    for (sf_count_t done = 0; done < n;) {
        auto at = static_cast<std::size_t>(buffer->position_);
        const auto& block = buffer->blocks_[at / kBlock];
        // Each pass stops at a block's edge: with 10 bytes left in one, a request for 30 copies
        // 10, then 20 from the next.
        std::size_t take = std::min(static_cast<std::size_t>(n - done), block.size() - at % kBlock);
        std::memcpy(to + done, block.data() + at % kBlock, take);
        done += static_cast<sf_count_t>(take);
        buffer->position_ += static_cast<sf_count_t>(take);
    }
    return n;
}

sf_count_t PipeBuffer::write(const void*, sf_count_t, void*) {
    return 0;  // opened for reading only
}

sf_count_t PipeBuffer::tell(void* self) {
    return static_cast<PipeBuffer*>(self)->position_;
}
