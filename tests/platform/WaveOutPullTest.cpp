// waveOut over a stream that takes its blocks itself, as a sound server's does: the blocks it
// takes come back in queue order on the thread that took them, a block queued while it waits
// for one is taken at once, and what a reset drops or a lost device leaves is handed back
// unplayed, in order, before the call returns. One thread of the process calls back what no
// stream does, for every such device, and lives only while one is open.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "endpoints/EndpointControl.h"
#include "support/FolderEntries.h"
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
    std::vector<std::thread::id> openedOn, closedOn;  // WOM_OPEN's and WOM_CLOSE's threads
    static void CALLBACK onMessage(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                   DWORD_PTR) {
        auto* self = reinterpret_cast<Recorder*>(instance);
        std::lock_guard<std::mutex> guard(self->lock);
        if (message == WOM_DONE) {
            self->done.push_back({reinterpret_cast<WAVEHDR*>(p1), std::this_thread::get_id()});
        } else {
            (message == WOM_OPEN ? self->openedOn : self->closedOn)
                .push_back(std::this_thread::get_id());
        }
    }
    std::vector<Done> snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return done;
    }
};

std::size_t threadCount() {
    return testsupport::folderEntries("/proc/self/task");
}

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

// Devices beside the fixture's, each with its own stream and callback record; their streams
// take nothing, so what is written stays queued until it is handed back.
struct Extra {
    HWAVEOUT hwo = nullptr;
    PullingStream* stream = nullptr;
    Recorder recorder;
    char data[8] = {};
    WAVEHDR h = {};
};

void openExtra(PullingOutput& endpoint, Extra& e) {
    const WAVEFORMATEX format = qzvtest::pcm(2, 44100, 16);
    ASSERT_EQ(
        waveOutOpen(&e.hwo, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&Recorder::onMessage),
                    reinterpret_cast<DWORD_PTR>(&e.recorder), CALLBACK_FUNCTION),
        MMSYSERR_NOERROR);
    e.stream = endpoint.last;
    e.stream->allow(-1);
    e.h.lpData = e.data;
    e.h.dwBufferLength = sizeof e.data;
    ASSERT_EQ(waveOutPrepareHeader(e.hwo, &e.h, sizeof e.h), MMSYSERR_NOERROR);
}

TEST_F(WaveOutPullTest, OneThreadServesEveryDeviceAndEndsWithTheLast) {
    const std::size_t withOne = threadCount();
    ASSERT_EQ(recorder.openedOn.size(), 1u);
    const std::thread::id handBack = recorder.openedOn[0];
    EXPECT_NE(handBack, std::this_thread::get_id());

    Extra extra[3];
    for (Extra& e : extra) {
        openExtra(*endpoint, e);
    }
    // No thread of its own for any of them. At most: an emulator may still count a thread an
    // earlier test joined.
    EXPECT_LE(threadCount(), withOne);
    // One device lost and one reset at once: each hands its queue back, on the same thread.
    for (Extra& e : extra) {
        ASSERT_EQ(waveOutWrite(e.hwo, &e.h, sizeof e.h), MMSYSERR_NOERROR);
    }
    extra[0].stream->loseDevice();
    EXPECT_EQ(waveOutReset(extra[1].hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutReset(extra[0].hwo), MMSYSERR_NOERROR);  // the loss's hand-back is done
    for (Extra& e : extra) {
        EXPECT_EQ(waveOutReset(e.hwo), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutClose(e.hwo), MMSYSERR_NOERROR);
        EXPECT_EQ(e.h.dwFlags & (WHDR_DONE | WHDR_INQUEUE), static_cast<DWORD>(WHDR_DONE));
        const std::vector<Done> d = e.recorder.snapshot();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].thread, handBack);
        EXPECT_EQ(e.recorder.openedOn, std::vector<std::thread::id>{handBack});
        EXPECT_EQ(e.recorder.closedOn, std::vector<std::thread::id>{handBack});
    }
    EXPECT_LE(threadCount(), withOne);

    ASSERT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    hwo = nullptr;
    EXPECT_EQ(recorder.closedOn, std::vector<std::thread::id>{handBack});
    EXPECT_LE(testsupport::folderEntriesSettled("/proc/self/task", withOne - 1), withOne - 1);
    // The next device starts it again.
    Extra again;
    openExtra(*endpoint, again);
    EXPECT_EQ(again.recorder.openedOn.size(), 1u);
    EXPECT_EQ(waveOutClose(again.hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(again.recorder.closedOn.size(), 1u);
}

// A callback on that thread may not make it wait for itself: a reset or a close of any such
// device is refused there, and a device opened there is opened without waiting.
struct Reentrant {
    HWAVEOUT other = nullptr;
    PullingOutput* endpoint = nullptr;
    Extra opened;
    MMRESULT reset = 0, close = 0, closeOpened = 0;
    bool ran = false;
    static void CALLBACK onMessage(HWAVEOUT self, UINT message, DWORD_PTR instance, DWORD_PTR,
                                   DWORD_PTR) {
        auto* r = reinterpret_cast<Reentrant*>(instance);
        if (message != WOM_DONE || r->ran) {
            return;
        }
        r->ran = true;
        r->reset = waveOutReset(self);
        r->close = waveOutClose(r->other);
        openExtra(*r->endpoint, r->opened);
        r->closeOpened = waveOutClose(r->opened.hwo);
    }
};

TEST_F(WaveOutPullTest, ACallbackOnTheHandBackThreadIsNotMadeToWaitForIt) {
    Reentrant r;
    r.other = hwo;
    r.endpoint = endpoint.get();
    const WAVEFORMATEX format = qzvtest::pcm(2, 44100, 16);
    HWAVEOUT dev = nullptr;
    ASSERT_EQ(
        waveOutOpen(&dev, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&Reentrant::onMessage),
                    reinterpret_cast<DWORD_PTR>(&r), CALLBACK_FUNCTION),
        MMSYSERR_NOERROR);
    PullingStream* devStream = endpoint->last;
    char bytes[8] = {};
    WAVEHDR block = {};
    block.lpData = bytes;
    block.dwBufferLength = sizeof bytes;
    ASSERT_EQ(waveOutPrepareHeader(dev, &block, sizeof block), MMSYSERR_NOERROR);
    devStream->allow(-1);  // the block stays queued for the reset to hand back
    ASSERT_EQ(waveOutWrite(dev, &block, sizeof block), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutReset(dev), MMSYSERR_NOERROR);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.reset, static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    EXPECT_EQ(r.close, static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    EXPECT_EQ(r.closeOpened, static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    ASSERT_NE(r.opened.hwo, nullptr);
    EXPECT_EQ(r.opened.recorder.openedOn.size(), 1u);  // delivered before its open returned
    EXPECT_EQ(waveOutClose(r.opened.hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(dev), MMSYSERR_NOERROR);
}

}  // namespace
