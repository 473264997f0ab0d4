// waveOut over a stream that takes its blocks itself, as a sound server's does: the blocks it
// takes come back in queue order on the thread that took them, a block queued while it waits
// for one is taken at once, and what a reset drops or a lost device leaves is handed back
// unplayed by the completion thread, in order, before the call returns.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "endpoints/EndpointControl.h"
#include "support/PcmRecord.h"

namespace {

using platform::BlockQueue;
using platform::EndpointResult;
using platform::OutputStream;
using platform::PcmFormat;

// The "device": takes blocks only when the test says, under a lock of its own as a mainloop
// would, from whichever thread calls take() or poke().
class PullingStream : public OutputStream {
  public:
    bool write(const std::uint8_t*, std::uint32_t) override {
        ADD_FAILURE() << "write() called on a stream that takes its blocks";
        return false;
    }
    void abort() override {
        std::lock_guard<std::mutex> guard(lock_);
        aborted_ = true;
        holding_ = false;
    }
    void resume() override {
        std::lock_guard<std::mutex> guard(lock_);
        aborted_ = false;
    }
    bool lost() const override { return lost_.load(); }
    bool takesBlocks() const override { return true; }
    void attach(BlockQueue* queue) override { queue_ = queue; }
    void poke() override {
        std::lock_guard<std::mutex> guard(lock_);
        ++pokes;
        takeUpTo(room_);
    }
    void blockDone(bool played) override {
        std::lock_guard<std::mutex> guard(doneLock_);
        done.push_back(played);
    }

    // Lets the device take up to n more blocks whole, now and as they come.
    void allow(int n) {
        std::lock_guard<std::mutex> guard(lock_);
        room_ += n;
        takeUpTo(room_);
    }
    // Gives one block out without taking it (it is then the device's, half played).
    void holdOne() {
        std::lock_guard<std::mutex> guard(lock_);
        holding_ = queue_->nextBlock(&data_, &bytes_);
    }
    void loseDevice() {
        std::lock_guard<std::mutex> guard(lock_);
        lost_.store(true);
        holding_ = false;
        queue_->streamLost();
    }
    std::vector<bool> doneList() {
        std::lock_guard<std::mutex> guard(doneLock_);
        return done;
    }

    std::vector<std::string> taken;  // under lock_
    int pokes = 0;                   // under lock_

  private:
    void takeUpTo(int& room) {
        while (room > 0 && !aborted_ && !lost_.load()) {
            if (!holding_ && !queue_->nextBlock(&data_, &bytes_)) {
                return;
            }
            holding_ = false;
            taken.emplace_back(reinterpret_cast<const char*>(data_), bytes_);
            --room;
            queue_->blockTaken();
        }
    }

    std::mutex lock_;
    BlockQueue* queue_ = nullptr;
    bool aborted_ = false;
    bool holding_ = false;
    const std::uint8_t* data_ = nullptr;
    std::uint32_t bytes_ = 0;
    int room_ = 1;  // the server asked for a block before the queue was attached
    std::atomic<bool> lost_{false};
    std::mutex doneLock_;
    std::vector<bool> done;
};

class PullingOutput : public platform::OutputEndpoint {
  public:
    EndpointResult open(const PcmFormat&, std::unique_ptr<OutputStream>* stream) override {
        auto s = std::make_unique<PullingStream>();
        last = s.get();
        *stream = std::move(s);
        return EndpointResult::Ok;
    }
    PullingStream* last = nullptr;
};

struct Done {
    WAVEHDR* header;
    std::thread::id thread;
};

struct Recorder {
    std::mutex lock;
    std::vector<Done> done;
    static void CALLBACK onMessage(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                   DWORD_PTR) {
        if (message == WOM_DONE) {
            auto* self = reinterpret_cast<Recorder*>(instance);
            std::lock_guard<std::mutex> guard(self->lock);
            self->done.push_back({reinterpret_cast<WAVEHDR*>(p1), std::this_thread::get_id()});
        }
    }
    std::vector<Done> snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return done;
    }
};

class WaveOutPullTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setDefaultOutput(endpoint);
        const WAVEFORMATEX format = qzvtest::pcm(2, 44100, 16);
        ASSERT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &format,
                              reinterpret_cast<DWORD_PTR>(&Recorder::onMessage),
                              reinterpret_cast<DWORD_PTR>(&recorder), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        stream = endpoint->last;
        for (int i = 0; i < 4; ++i) {
            std::memset(data[i], 'a' + i, sizeof data[i]);
            std::memset(&h[i], 0, sizeof h[i]);
            h[i].lpData = data[i];
            h[i].dwBufferLength = sizeof data[i];
            ASSERT_EQ(waveOutPrepareHeader(hwo, &h[i], sizeof h[i]), MMSYSERR_NOERROR);
        }
    }
    void TearDown() override {
        if (hwo != nullptr) {
            waveOutReset(hwo);
            EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
        }
        platform::setDefaultOutput(nullptr);
    }
    void write(int i) { ASSERT_EQ(waveOutWrite(hwo, &h[i], sizeof h[i]), MMSYSERR_NOERROR); }

    std::shared_ptr<PullingOutput> endpoint = std::make_shared<PullingOutput>();
    PullingStream* stream = nullptr;
    HWAVEOUT hwo = nullptr;
    Recorder recorder;
    char data[4][8];
    WAVEHDR h[4];
};

TEST_F(WaveOutPullTest, TakenBlocksComeBackInOrderOnTheTakingThread) {
    write(0);  // asked for before it was queued: taken at once, on this thread
    write(1);
    write(2);
    std::thread device([this] { stream->allow(2); });
    const std::thread::id deviceId = device.get_id();
    device.join();
    // Room left over once the queue ran dry: the next block is taken by the thread queueing it.
    stream->allow(1);
    write(3);
    const std::vector<Done> d = recorder.snapshot();
    ASSERT_EQ(d.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d[static_cast<std::size_t>(i)].header, &h[i]);
        EXPECT_EQ(h[i].dwFlags & (WHDR_DONE | WHDR_INQUEUE), static_cast<DWORD>(WHDR_DONE));
    }
    EXPECT_EQ(d[0].thread, std::this_thread::get_id());
    EXPECT_EQ(d[1].thread, deviceId);
    EXPECT_EQ(d[2].thread, deviceId);
    EXPECT_EQ(d[3].thread, std::this_thread::get_id());
    EXPECT_EQ(stream->taken,
              (std::vector<std::string>{"aaaaaaaa", "bbbbbbbb", "cccccccc", "dddddddd"}));
    EXPECT_EQ(stream->doneList(), (std::vector<bool>{true, true, true, true}));
}

TEST_F(WaveOutPullTest, AResetHandsBackWhatWasNotTakenAndLaterBlocksPlay) {
    write(0);  // a taken
    write(1);
    write(2);
    stream->holdOne();  // b given out, half played
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    std::vector<Done> d = recorder.snapshot();
    ASSERT_EQ(d.size(), 3u);  // b and c handed back before the reset returned, in order
    EXPECT_EQ(d[1].header, &h[1]);
    EXPECT_EQ(d[2].header, &h[2]);
    EXPECT_NE(d[1].thread, std::this_thread::get_id());
    EXPECT_EQ(stream->doneList(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(stream->taken, (std::vector<std::string>{"aaaaaaaa"}));

    write(3);  // the stream takes again after the reset
    stream->allow(1);
    EXPECT_EQ(stream->taken.back(), "dddddddd");
    EXPECT_EQ(recorder.snapshot().size(), 4u);
}

TEST_F(WaveOutPullTest, ALostStreamHandsEverythingBackAndRefusesMore) {
    write(0);  // a taken
    write(1);
    write(2);
    stream->holdOne();  // b given out
    stream->loseDevice();
    for (int i = 0; i < 400 && recorder.snapshot().size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(recorder.snapshot().size(), 3u);
    EXPECT_EQ(recorder.snapshot()[2].header, &h[2]);
    EXPECT_EQ(stream->doneList(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(waveOutWrite(hwo, &h[3], sizeof h[3]), static_cast<MMRESULT>(MMSYSERR_NODRIVER));
}

}  // namespace
