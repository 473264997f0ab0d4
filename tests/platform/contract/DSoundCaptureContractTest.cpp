// What the capture device relies on from DirectSound capture and COM, in Win32 terms only: the
// same source runs against our stand-in on Linux and against Windows (Wine) on Windows, on the
// default capture device in real time.
#include <windows.h>
#include <dsound.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "support/Slowdown.h"

namespace {

// Checks DirectSound capture against the real default device, so the looping test takes as long as
// the audio it waits for. The fixture opens a device and a 12800-byte buffer, which the
// notification and lock tests share through its two interface pointers. The creation and COM tests
// stand apart and balance their own CoInitialize calls, because the count belongs to the thread
// and a leftover one would change what the last test sees.
constexpr GUID kDefaultDevice = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// 16 kHz 16-bit mono: 50 ms chunks of 1600 bytes, eight of them round the buffer.
constexpr DWORD kChunk = 1600;
constexpr DWORD kChunks = 8;
constexpr DWORD kBuffer = kChunk * kChunks;

// The derived fields must agree with the basic ones: one channel of 16 bits gives 2 bytes a frame,
// and 16000 frames give 32000 bytes a second, so 1600 bytes last 50 ms.
WAVEFORMATEX mono16k() {
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 16000;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = 2 * 16000;
    return f;
}

class DSoundCaptureContract : public ::testing::Test {
  protected:
    // A failed assertion returns from here early with the later pointers still null, which is why
    // TearDown tests each one.
    void SetUp() override {
        CoInitialize(nullptr);
        ASSERT_EQ(DirectSoundCaptureCreate(&kDefaultDevice, &capture_, nullptr), S_OK);
        WAVEFORMATEX format = mono16k();
        DSCBUFFERDESC desc = {};
        desc.dwSize = sizeof desc;
        desc.dwBufferBytes = kBuffer;
        desc.lpwfxFormat = &format;
        ASSERT_EQ(capture_->CreateCaptureBuffer(&desc, &buffer_, nullptr), S_OK);
    }
    // Releases in the reverse order of creation, with COM let go only after both interfaces are
    // gone.
    void TearDown() override {
        if (buffer_ != nullptr) {
            buffer_->Stop();
            buffer_->Release();
        }
        if (capture_ != nullptr) {
            capture_->Release();
        }
        CoUninitialize();
    }

    IDirectSoundCapture* capture_ = nullptr;
    IDirectSoundCaptureBuffer* buffer_ = nullptr;
};

TEST_F(DSoundCaptureContract, NotificationsFireAsCaptureLoopsPastTheirOffsets) {
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer_->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)),
              S_OK);
    HANDLE events[kChunks];
    DSBPOSITIONNOTIFY positions[kChunks];
    for (DWORD i = 0; i < kChunks; ++i) {
        // Auto-reset, so a successful wait clears the event and the second lap has to be signalled
        // afresh.
        events[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        // The offset is that of the chunk's last byte: 1599 for the first chunk, 12799 for the
        // eighth, which is still inside the buffer.
        positions[i] = DSBPOSITIONNOTIFY{kChunk * (i + 1) - 1, events[i]};
    }
    // Positions are set while the buffer is stopped; DirectSound refuses them during capture.
    ASSERT_EQ(notify->SetNotificationPositions(kChunks, positions), S_OK);
    ASSERT_EQ(buffer_->Start(DSCBSTART_LOOPING), S_OK);
    DWORD status = 0;
    EXPECT_EQ(buffer_->GetStatus(&status), S_OK);
    EXPECT_EQ(status & (DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING),
              DWORD{DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING});

    // Two laps: each chunk's event in turn, and when it fires the read cursor has passed the
    // chunk's last byte, by less than half the buffer (200 ms: a waiter slowed past real time
    // may wake later).
    DWORD lastRead = 0;
    for (DWORD n = 0; n < 2 * kChunks; ++n) {
        const DWORD i = n % kChunks;
        SCOPED_TRACE(n);
        ASSERT_EQ(WaitForSingleObject(events[i], 20000), WAIT_OBJECT_0);
        // Both start at an out-of-range value, so a call that succeeds without filling them in
        // fails the checks below.
        DWORD capturePosition = kBuffer;
        DWORD readPosition = kBuffer;
        ASSERT_EQ(buffer_->GetCurrentPosition(&capturePosition, &readPosition), S_OK);
        EXPECT_LT(capturePosition, kBuffer);
        EXPECT_LT(readPosition, kBuffer);
        // Distance from the chunk's end to the read cursor, round the buffer. For the eighth chunk
        // and a cursor at 400 it is (400 + 12800 - 12800) % 12800 = 400. A cursor one byte short
        // of the end gives 12799, which fails the half-buffer limit. Adding kBuffer first keeps
        // the unsigned subtraction from going below zero.
        const DWORD past = (readPosition + kBuffer - (positions[i].dwOffset + 1)) % kBuffer;
        if (qzvtest::judgesRealTime()) {
            EXPECT_LT(past, kBuffer / 2) << "read cursor " << readPosition;
        }
        // The first round has no earlier reading to compare with.
        if (n > 0) {
            EXPECT_NE(readPosition, lastRead);
        }
        lastRead = readPosition;
    }
    EXPECT_EQ(buffer_->Stop(), S_OK);
    EXPECT_EQ(buffer_->GetStatus(&status), S_OK);
    EXPECT_EQ(status & DSCBSTATUS_CAPTURING, 0u);
    notify->Release();
    // The events are closed only after Stop, when the buffer has no more reason to signal them.
    for (HANDLE e : events) {
        CloseHandle(e);
    }
}

TEST_F(DSoundCaptureContract, LockPastTheEndSplitsEndOfBufferFirst) {
    LPVOID first = nullptr;
    LPVOID second = nullptr;
    DWORD firstLength = 0;
    DWORD secondLength = 0;
    ASSERT_EQ(buffer_->Lock(0, kBuffer, &first, &firstLength, &second, &secondLength, 0), S_OK);
    auto* base = static_cast<unsigned char*>(first);
    EXPECT_EQ(firstLength, kBuffer);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(buffer_->Unlock(first, firstLength, second, secondLength), S_OK);

    // Starts at 11200 and asks for 4800 bytes: 1600 fit before the end, and the other 3200
    // continue from the start of the buffer, at the address the first lock gave.
    ASSERT_EQ(buffer_->Lock(kBuffer - kChunk, 3 * kChunk, &first, &firstLength, &second,
                            &secondLength, 0),
              S_OK);
    EXPECT_EQ(first, base + kBuffer - kChunk);
    EXPECT_EQ(firstLength, kChunk);
    EXPECT_EQ(second, base);
    EXPECT_EQ(secondLength, 2 * kChunk);
    EXPECT_EQ(buffer_->Unlock(first, firstLength, second, secondLength), S_OK);
}

TEST(DSoundCaptureContractCreate, AFailedCreationLeavesItsOutputNull) {
    CoInitialize(nullptr);
    // A device nobody has.
    const GUID unknown = {0x1234abcd, 0x5678, 0x9abc, {1, 2, 3, 4, 5, 6, 7, 8}};
    IDirectSoundCapture* capture = nullptr;
    EXPECT_TRUE(FAILED(DirectSoundCaptureCreate(&unknown, &capture, nullptr)));
    EXPECT_EQ(capture, nullptr);

    ASSERT_EQ(DirectSoundCaptureCreate(&kDefaultDevice, &capture, nullptr), S_OK);
    WAVEFORMATEX format = mono16k();
    struct Case {
        const char* name;
        DWORD bytes;
        WAVEFORMATEX* format;
    };
    // Each case spoils one field and keeps the other valid, so the failure can only come from that
    // field.
    for (const Case c : {Case{"no bytes", 0, &format}, Case{"no format", kBuffer, nullptr}}) {
        SCOPED_TRACE(c.name);
        DSCBUFFERDESC desc = {};
        desc.dwSize = sizeof desc;
        desc.dwBufferBytes = c.bytes;
        desc.lpwfxFormat = c.format;
        IDirectSoundCaptureBuffer* buffer = nullptr;
        EXPECT_TRUE(FAILED(capture->CreateCaptureBuffer(&desc, &buffer, nullptr)));
        EXPECT_EQ(buffer, nullptr);
    }
    capture->Release();
    CoUninitialize();
}

TEST(ComContract, CoInitializeCountsPerThread) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE still counts as a successful call and needs its own CoUninitialize. The S_OK after
    // two of them shows that the count went back to zero.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

}  // namespace
