// The arithmetic of the capture format and the circular capture buffer: the PCM record, the
// chunk in which data is handed on, the buffer of sixteen chunks, the notification offsets and
// the read offset that follows the read cursor round the buffer. No platform call.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstdint>

namespace qzv {

constexpr std::uint32_t kChunksPerBuffer = 16;
constexpr std::uint32_t kMaxChunkBytes = 1600;

// Linear PCM for the triple; the channel count is used as given.
WAVEFORMATEX buildCaptureFormat(std::int32_t channels, std::int32_t samplesPerSec,
                                std::int32_t bitsPerSample);

// min(1/8 s, 1600 bytes), rounded down to whole frames; 0 when a frame has no bytes or an
// eighth of a second holds less than one frame.
std::uint32_t captureChunkBytes(const WAVEFORMATEX& format);

// Sixteen chunks.
std::uint32_t captureBufferBytes(std::uint32_t chunkBytes);

// The last byte of chunk `index` (0..15): where capture signals that the chunk is complete.
std::uint32_t notificationOffset(std::uint32_t chunkBytes, std::uint32_t index);

// Whole chunks between readOffset and the read cursor, going round the buffer. A cursor equal
// to readOffset counts as nothing: a full lap cannot be told from none. 0 for an empty geometry.
std::uint32_t lockableBytes(std::uint32_t readCursor, std::uint32_t readOffset,
                            std::uint32_t bufferBytes, std::uint32_t chunkBytes);

// readOffset after a piece of `bytes` has been handed on.
std::uint32_t advanceReadOffset(std::uint32_t readOffset, std::uint32_t bytes,
                                std::uint32_t bufferBytes);

}  // namespace qzv
