// What the playback device relies on from waveOut, in Win32 terms only: the same source runs
// against our stand-in on Linux and against Windows (Wine) on Windows, on the default output in
// real time. Blocks are silence; only their coming back is watched.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Where Wine departs from the documented platform, the case says so and takes Wine's way.
bool runningOnWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

WAVEFORMATEX stereo44k() {
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 4 * 44100;
    return f;
}

// What the callback saw, in order.
struct Message {
    UINT message;
    DWORD_PTR header;
    DWORD flags;  // the header's flags as the callback saw them
};

class WaveOutContract : public ::testing::Test {
  protected:
    static void CALLBACK onMessage(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                   DWORD_PTR) {
        auto* self = reinterpret_cast<WaveOutContract*>(instance);
        const DWORD flags = message == WOM_DONE ? reinterpret_cast<WAVEHDR*>(p1)->dwFlags : 0;
        std::lock_guard<std::mutex> guard(self->lock_);
        self->messages_.push_back({message, message == WOM_DONE ? p1 : 0, flags});
    }

    void SetUp() override {
        const WAVEFORMATEX format = stereo44k();
        ASSERT_EQ(
            waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&onMessage),
                        reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        if (device_ != nullptr) {
            waveOutReset(device_);
            for (WAVEHDR& h : headers_) {
                waveOutUnprepareHeader(device_, &h, sizeof h);
            }
            EXPECT_EQ(waveOutClose(device_), MMSYSERR_NOERROR);
        }
    }

    // Queues `count` blocks of `ms` milliseconds of silence each.
    void queue(int count, DWORD ms) {
        data_.assign(static_cast<std::size_t>(count) * 4 * 44100 * ms / 1000, 0);
        headers_.assign(static_cast<std::size_t>(count), WAVEHDR{});
        const DWORD bytes = static_cast<DWORD>(data_.size() / static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            WAVEHDR& h = headers_[static_cast<std::size_t>(i)];
            h.lpData = data_.data() + static_cast<std::size_t>(i) * bytes;
            h.dwBufferLength = bytes;
            ASSERT_EQ(waveOutPrepareHeader(device_, &h, sizeof h), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(device_, &h, sizeof h), MMSYSERR_NOERROR);
        }
    }
    std::vector<Message> messages() {
        std::lock_guard<std::mutex> guard(lock_);
        return messages_;
    }
    std::vector<Message> done() {
        std::vector<Message> d;
        for (const Message& m : messages()) {
            if (m.message == WOM_DONE) {
                d.push_back(m);
            }
        }
        return d;
    }
    // Waits, with a generous deadline, until `count` blocks have come back.
    bool awaitDone(std::size_t count) {
        const DWORD start = GetTickCount();
        while (done().size() < count) {
            if (GetTickCount() - start > 20000) {
                return false;
            }
            Sleep(5);
        }
        return true;
    }

    HWAVEOUT device_ = nullptr;
    std::vector<char> data_;
    std::vector<WAVEHDR> headers_;
    std::mutex lock_;
    std::vector<Message> messages_;
};

TEST_F(WaveOutContract, EveryBlockComesBackOnceInQueueOrderMarkedDone) {
    queue(4, 20);
    ASSERT_TRUE(awaitDone(4));
    const std::vector<Message> d = done();
    ASSERT_EQ(d.size(), 4u);
    for (std::size_t i = 0; i < d.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d[i].header, reinterpret_cast<DWORD_PTR>(&headers_[i]));
        // Marked done and out of the queue before the callback learns of it.
        EXPECT_EQ(d[i].flags & (WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED),
                  DWORD{WHDR_DONE | WHDR_PREPARED});
    }
    const std::vector<Message> all = messages();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().message, WOM_OPEN);
}

TEST_F(WaveOutContract, ResetHandsEveryQueuedBlockBackBeforeItReturns) {
    queue(3, 1000);
    EXPECT_EQ(waveOutReset(device_), MMSYSERR_NOERROR);
    EXPECT_EQ(done().size(), 3u);
    for (const WAVEHDR& h : headers_) {
        EXPECT_EQ(h.dwFlags & (WHDR_DONE | WHDR_INQUEUE), DWORD{WHDR_DONE});
    }
}

TEST_F(WaveOutContract, CloseWhileQueuedIsRefusedAndNoCallbackFollowsAClose) {
    queue(1, 1000);
    EXPECT_EQ(waveOutUnprepareHeader(device_, &headers_[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    const MMRESULT closed = waveOutClose(device_);
    if (runningOnWine()) {
        // Wine closes a device with blocks still queued, and never hands them back; Windows
        // refuses with WAVERR_STILLPLAYING, as documented and as our stand-in does. The
        // library resets before it closes, so it sees no difference.
        EXPECT_EQ(closed, MMSYSERR_NOERROR);
        headers_.clear();
    } else {
        EXPECT_EQ(closed, WAVERR_STILLPLAYING);
        EXPECT_EQ(waveOutReset(device_), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutUnprepareHeader(device_, &headers_[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        EXPECT_EQ(headers_[0].dwFlags & WHDR_PREPARED, 0u);
        EXPECT_EQ(waveOutClose(device_), MMSYSERR_NOERROR);
    }
    device_ = nullptr;
    const std::vector<Message> atClose = messages();
    ASSERT_FALSE(atClose.empty());
    EXPECT_EQ(atClose.back().message, WOM_CLOSE);
    Sleep(100);
    EXPECT_EQ(messages().size(), atClose.size());
}

TEST(WaveOutContractOpen, AFailedOpenStoresNoHandle) {
    const WAVEFORMATEX format = stereo44k();
    HWAVEOUT device = reinterpret_cast<HWAVEOUT>(0x5EED);
    EXPECT_EQ(waveOutOpen(&device, 77, &format, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(device, reinterpret_cast<HWAVEOUT>(0x5EED));
}

}  // namespace
