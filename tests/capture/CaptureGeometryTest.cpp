/*
 * Checks the arithmetic that lays out the capture buffer, using tables of inputs and expected
 * results. A requested format gives a frame size and a byte rate, these give a chunk of at most
 * 1600 bytes, and the chunk gives a buffer of sixteen chunks with notifications on chunk-final
 * bytes. The other cases cover how many whole chunks lie ready behind the capture cursor and how
 * the read offset goes round the end of the buffer.
 */
#include <gtest/gtest.h>

#include "capture/CaptureGeometry.h"

namespace {

struct FormatCase {
    int channels, rate, bits;
    unsigned blockAlign, bytesPerSec, chunk, buffer, offset0, offset1, offset15;
};

// Found by GoogleTest through the parameter's namespace, so a failing row is printed as a readable
// format instead of raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.channels << " x " << c.rate << " Hz x " << c.bits << " bits";
}

class CaptureFormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CaptureFormatTable, FormatChunkBufferAndOffsets) {
    const FormatCase& c = GetParam();
    const WAVEFORMATEX f = qzv::buildCaptureFormat(c.channels, c.rate, c.bits);
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, static_cast<DWORD>(c.rate));
    EXPECT_EQ(f.wBitsPerSample, c.bits);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(f.nBlockAlign, c.blockAlign);
    EXPECT_EQ(f.nAvgBytesPerSec, c.bytesPerSec);
    const std::uint32_t chunk = qzv::captureChunkBytes(f);
    EXPECT_EQ(chunk, c.chunk);
    EXPECT_EQ(qzv::captureBufferBytes(chunk), c.buffer);
    // A chunk of 0 means the format cannot be captured in whole frames; there are no notification
    // positions to compare, and the zeros in such rows are placeholders.
    if (chunk != 0) {
        EXPECT_EQ(qzv::notificationOffset(chunk, 0), c.offset0);
        EXPECT_EQ(qzv::notificationOffset(chunk, 1), c.offset1);
        EXPECT_EQ(qzv::notificationOffset(chunk, 15), c.offset15);
    }
}

// For 11025 Hz, 8 bits: 11025 / 8 rounds down to a chunk of 1378, the buffer is 16 x 1378 = 22048,
// and notification i sits at (i + 1) x 1378 - 1, so 1377, 2755 and 22047.
INSTANTIATE_TEST_SUITE_P(
    Formats, CaptureFormatTable,
    ::testing::Values(
        FormatCase{1, 8000, 8, 1, 8000, 1000, 16000, 999, 1999, 15999},
        FormatCase{1, 8000, 16, 2, 16000, 1600, 25600, 1599, 3199, 25599},
        FormatCase{1, 11025, 8, 1, 11025, 1378, 22048, 1377, 2755, 22047},
        // An eighth of a second is 1375 bytes, rounded down to whole frames.
        FormatCase{1, 5500, 16, 2, 11000, 1374, 21984, 1373, 2747, 21983},
        FormatCase{2, 3000, 16, 4, 12000, 1500, 24000, 1499, 2999, 23999},
        // 22050 bytes per eighth, capped at 1600.
        FormatCase{2, 44100, 16, 4, 176400, 1600, 25600, 1599, 3199, 25599},
        // 3- and 6-byte frames: the cap rounded down to whole frames.
        FormatCase{1, 48000, 24, 3, 144000, 1599, 25584, 1598, 3197, 25583},
        FormatCase{2, 48000, 24, 6, 288000, 1596, 25536, 1595, 3191, 25535},
        // No whole frame in an eighth of a second.
        FormatCase{2, 1, 16, 4, 4, 0, 0, 0, 0, 0},
        // A frame of no bytes (fewer than 8 bits, or no channels): no division by zero.
        FormatCase{1, 8000, 4, 0, 0, 0, 0, 0, 0, 0}, FormatCase{0, 8000, 16, 0, 0, 0, 0, 0, 0, 0},
        // More than two channels are used unchanged.
        FormatCase{6, 8000, 16, 12, 96000, 1596, 25536, 1595, 3191, 25535}));

// Cursor and readOffset are byte positions inside the buffer; lockable is the expected count of
// bytes ready to read.
struct LockCase {
    const char* name;
    unsigned cursor, readOffset, buffer, chunk, lockable;
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

class LockableTable : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockableTable, WholeChunksBehindTheCursor) {
    const LockCase& c = GetParam();
    EXPECT_EQ(qzv::lockableBytes(c.cursor, c.readOffset, c.buffer, c.chunk), c.lockable) << c.name;
}

// The distance is taken round the buffer and cut to whole chunks: 1700 - 24000 + 25600 = 3300, so
// 3200. Equal positions mean nothing to read, so a completely full buffer would look empty and
// fifteen chunks is the largest result. An empty geometry must give 0 without dividing by it.
INSTANTIATE_TEST_SUITE_P(
    Cursors, LockableTable,
    ::testing::Values(LockCase{"two chunks and a part", 4000, 0, 25600, 1600, 3200},
                      LockCase{"wrap 24000 to 1700", 1700, 24000, 25600, 1600, 3200},
                      LockCase{"cursor equals offset", 3200, 3200, 25600, 1600, 0},
                      LockCase{"less than a chunk", 1599, 0, 25600, 1600, 0},
                      LockCase{"exactly one chunk", 1600, 0, 25600, 1600, 1600},
                      LockCase{"fifteen chunks round the end", 20800, 22400, 25600, 1600, 24000},
                      LockCase{"odd chunk", 5000, 1374, 21984, 1374, 2748},
                      LockCase{"empty geometry", 100, 0, 0, 0, 0}));

// Landing exactly on the end gives 0, not 25600, so the offset stays inside the buffer; 24000 +
// 3200 passes the end by 1600 and continues there.
TEST(ReadOffset, AdvancesRoundTheBuffer) {
    EXPECT_EQ(qzv::advanceReadOffset(0, 3200, 25600), 3200u);
    EXPECT_EQ(qzv::advanceReadOffset(24000, 1600, 25600), 0u);
    EXPECT_EQ(qzv::advanceReadOffset(0, 1600, 25600), 1600u);
    EXPECT_EQ(qzv::advanceReadOffset(24000, 3200, 25600), 1600u);
}

}  // namespace
