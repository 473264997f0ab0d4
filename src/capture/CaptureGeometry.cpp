/*
 * Derives the capture sizes from one format, the chunk from the byte rate and the buffer and its
 * notification offsets from the chunk, then tracks reading round that buffer.
 */
#include "capture/CaptureGeometry.h"

#include "device/PcmFormatRecord.h"

namespace qzv {

WAVEFORMATEX buildCaptureFormat(std::int32_t channels, std::int32_t samplesPerSec,
                                std::int32_t bitsPerSample) {
    return buildPcmFormat(channels, samplesPerSec, bitsPerSample);
}

std::uint32_t captureChunkBytes(const WAVEFORMATEX& format) {
    if (format.nBlockAlign == 0) {
        return 0;
    }
    std::uint32_t size = format.nAvgBytesPerSec / 8;
    if (size > kMaxChunkBytes) {
        size = kMaxChunkBytes;
    }
    // At 48000 Hz, 2 channels and 24 bits, 36000 is capped to 1600, then cut to 1596, or 266
    // frames of 6 bytes.
    return size - size % format.nBlockAlign;
}

std::uint32_t captureBufferBytes(std::uint32_t chunkBytes) {
    return kChunksPerBuffer * chunkBytes;
}

std::uint32_t notificationOffset(std::uint32_t chunkBytes, std::uint32_t index) {
    return chunkBytes * (index + 1) - 1;
}

std::uint32_t lockableBytes(std::uint32_t readCursor, std::uint32_t readOffset,
                            std::uint32_t bufferBytes, std::uint32_t chunkBytes) {
    if (chunkBytes == 0 || bufferBytes == 0) {
        return 0;
    }
    // A negative difference means the cursor has wrapped: cursor 1600, offset 24000 and buffer
    // 25600 give -22400, then 3200, two chunks of 1600.
    std::int32_t available = static_cast<std::int32_t>(readCursor - readOffset);
    if (available < 0) {
        available += static_cast<std::int32_t>(bufferBytes);
    }
    const auto bytes = static_cast<std::uint32_t>(available);
    return bytes - bytes % chunkBytes;
}

std::uint32_t advanceReadOffset(std::uint32_t readOffset, std::uint32_t bytes,
                                std::uint32_t bufferBytes) {
    return bufferBytes == 0 ? 0 : (readOffset + bytes) % bufferBytes;
}

}  // namespace qzv
