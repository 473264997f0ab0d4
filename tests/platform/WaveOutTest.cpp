// The waveOut stand-in over the virtual output device: argument and format checks, the
// header state machine, callbacks in order on the completion thread, reset, close and threads.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/FolderEntries.h"
#include "support/PcmRecord.h"
#include "support/VirtualOutputFixture.h"

namespace {

using platform::VirtualOutput;

using qzvtest::pcm;

// Checks waveOut calls from both ends: the result codes and header flags the caller sees, and what
// the virtual device behind them, reached through `out`, reports as played, pending or open. Where
// callbacks matter, a test opens with its Recorder as the instance value, queues headers, lets the
// device finish or drop them, then compares a snapshot of the messages with the expected order.
// The Recorder is shared between the test thread and the thread that calls back, so its mutex
// guards the list. Thread counts come from /proc/self/task, where Linux keeps one entry per live
// thread.
std::size_t threadCount() {
    return testsupport::folderEntries("/proc/self/task");
}

// What the callback saw, in order.
struct Message {
    // One of WOM_OPEN, WOM_DONE or WOM_CLOSE.
    UINT message;
    DWORD_PTR instance;
    // Address of the WAVEHDR for WOM_DONE, kept as a number so it can be compared with the test's
    // own header.
    DWORD_PTR header;
    DWORD flags;  // the header's flags as the callback saw them
    std::thread::id thread;
};

struct Recorder {
    std::mutex lock;
    std::vector<Message> messages;

    // Returns a copy taken under the lock, so a test can walk it while callbacks go on appending
    // to the original.
    std::vector<Message> snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return messages;
    }
    // Static because waveOut takes a plain function pointer; the object comes back through the
    // instance value that openRecorded passed in.
    static void CALLBACK onMessage(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                   DWORD_PTR) {
        Recorder* self = reinterpret_cast<Recorder*>(instance);
        // Flags are copied here, during the call, because the header may change once the callback
        // has returned. Messages that carry no header have p1 zero and record 0.
        DWORD flags = p1 != 0 ? reinterpret_cast<WAVEHDR*>(p1)->dwFlags : 0;
        std::lock_guard<std::mutex> guard(self->lock);
        self->messages.push_back({message, instance, p1, flags, std::this_thread::get_id()});
    }
};

class WaveOutTest : public qzvtest::VirtualOutputFixture {
  protected:
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed open
    // therefore still returns to the test, which has to check the handle itself. The device calls
    // back into `recorder`, so it must be closed while the fixture is still alive.
    HWAVEOUT openRecorded(const WAVEFORMATEX& format) {
        HWAVEOUT hwo = nullptr;
        EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &format,
                              reinterpret_cast<DWORD_PTR>(&Recorder::onMessage),
                              reinterpret_cast<DWORD_PTR>(&recorder), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        return hwo;
    }
    // Takes the header by reference because waveOut works on that very object: header and data
    // must stay in place until the block is done. A failed ASSERT leaves only this helper, not the
    // test that called it.
    void queue(HWAVEOUT hwo, WAVEHDR& h, char* data, DWORD bytes) {
        // The headers passed in are uninitialised locals, so stray flag bits have to go before
        // prepare and write look at dwFlags.
        std::memset(&h, 0, sizeof h);
        h.lpData = data;
        h.dwBufferLength = bytes;
        ASSERT_EQ(waveOutPrepareHeader(hwo, &h, sizeof h), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(hwo, &h, sizeof h), MMSYSERR_NOERROR);
    }

    Recorder recorder;
};

TEST_F(WaveOutTest, OpenRefusesAndStoresNoHandle) {
    struct Case {
        const char* name;
        WAVEFORMATEX format;
        MMRESULT expected;
    };
    std::vector<Case> cases;
    // Takes the format by value, so `f` can be reused and altered for the next case without
    // changing those already stored.
    auto add = [&](const char* name, WAVEFORMATEX f, MMRESULT r) { cases.push_back({name, f, r}); };
    WAVEFORMATEX f = pcm(2, 44100, 16);
    f.wFormatTag = 3;
    add("tag not PCM", f, WAVERR_BADFORMAT);
    add("bits 0", pcm(2, 44100, 0), WAVERR_BADFORMAT);
    f = pcm(2, 44100, 16);
    f.wBitsPerSample = 12;
    // Block align and byte rate are made to fit 12 bits, so that only the sample size is at fault:
    // 2 channels * 12 / 8 = 3 bytes a frame, and 3 * 44100 = 132300 bytes a second.
    f.nBlockAlign = 3;
    f.nAvgBytesPerSec = 3 * 44100;
    add("bits not a multiple of 8", f, WAVERR_BADFORMAT);
    add("no channels", pcm(0, 44100, 16), WAVERR_BADFORMAT);
    add("rate 0", pcm(2, 0, 16), WAVERR_BADFORMAT);
    f = pcm(2, 44100, 16);
    // Two 16-bit channels need 4 bytes a frame, so 2 contradicts the other fields.
    f.nBlockAlign = 2;
    add("block align wrong", f, WAVERR_BADFORMAT);
    f = pcm(2, 44100, 16);
    f.nAvgBytesPerSec += 1;
    add("byte rate wrong", f, WAVERR_BADFORMAT);
    add("refused by the device", pcm(2, 44100, 24), WAVERR_BADFORMAT);

    // Must come before the loop: the 24-bit case is a consistent format that fails only because
    // the device turns it down.
    out->refuseBits(24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A recognisable non-null value shows that a refused open leaves the caller's variable
        // alone, which a null start could not tell from a handle being cleared.
        HWAVEOUT hwo = reinterpret_cast<HWAVEOUT>(0x5EED);
        EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &c.format, 0, 0, CALLBACK_NULL), c.expected);
        EXPECT_EQ(hwo, reinterpret_cast<HWAVEOUT>(0x5EED));
    }

    // From here each call spoils one argument of an otherwise good open, so the result code can be
    // pinned to that argument.
    WAVEFORMATEX good = pcm(2, 44100, 16);
    HWAVEOUT hwo = nullptr;
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &good, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, nullptr, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &good, 0, 0, 0x50000), MMSYSERR_INVALFLAG);
    EXPECT_EQ(waveOutOpen(&hwo, 7, &good, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    // Left until last, since with no device even the good arguments fail.
    out->setNoDevice(true);
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &good, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    EXPECT_EQ(hwo, nullptr);
    EXPECT_EQ(out->openStreams(), 0);
}

TEST_F(WaveOutTest, CallbacksComeInQueueOrderOnTheCompletionThread) {
    HWAVEOUT hwo = openRecorded(pcm(2, 44100, 16));
    ASSERT_NE(hwo, nullptr);
    std::vector<Message> m = recorder.snapshot();
    ASSERT_EQ(m.size(), 1u);  // WOM_OPEN is in before open returns
    EXPECT_EQ(m[0].message, WOM_OPEN);

    char data[3][64];
    for (int i = 0; i < 3; ++i) {
        // Each block gets its own letter, so the played bytes tell which block they came from.
        std::memset(data[i], 'a' + i, sizeof data[i]);
    }
    WAVEHDR h[3];
    for (int i = 0; i < 3; ++i) {
        // Lengths 16, 32 and 48 differ, so playedBlocks shows the order as well as the count; all
        // are whole 4-byte frames.
        queue(hwo, h[i], data[i], static_cast<DWORD>(16 * (i + 1)));
    }
    EXPECT_EQ(recorder.snapshot().size(), 1u);  // nothing is called back inside waveOutWrite
    EXPECT_EQ(out->finishBlocks(2), 2u);
    EXPECT_EQ(recorder.snapshot().size(), 3u);  // finishBlocks returned after the WOM_DONEs
    EXPECT_EQ(out->finishBlocks(5), 1u);        // only one was left
    // The message count is read straight after this, so WOM_CLOSE must have been delivered by the
    // time close returns: 1 open + 3 done + 1 close = 5.
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);

    m = recorder.snapshot();
    ASSERT_EQ(m.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // m[0] is WOM_OPEN, so the message for h[i] sits at i + 1.
        const Message& done = m[static_cast<std::size_t>(i) + 1];
        EXPECT_EQ(done.message, WOM_DONE);
        EXPECT_EQ(done.header, reinterpret_cast<DWORD_PTR>(&h[i]));
        EXPECT_EQ(done.flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);  // updated before the call
    }
    EXPECT_EQ(m[4].message, WOM_CLOSE);
    for (const Message& msg : m) {
        EXPECT_EQ(msg.instance, reinterpret_cast<DWORD_PTR>(&recorder));
        // Holds for WOM_OPEN and WOM_CLOSE too, not just WOM_DONE: all five arrive on one thread,
        // and it is not the caller's.
        EXPECT_NE(msg.thread, std::this_thread::get_id());
        EXPECT_EQ(msg.thread, m[0].thread);
    }
    EXPECT_EQ(out->playedBlocks(), (std::vector<std::uint32_t>{16, 32, 48}));
    std::vector<std::uint8_t> played = out->played();
    EXPECT_EQ(std::vector<std::uint8_t>(played.begin(), played.begin() + 16),
              std::vector<std::uint8_t>(16, 'a'));
    EXPECT_EQ(played.back(), 'c');
}

TEST_F(WaveOutTest, HeaderStatesResetAndClose) {
    HWAVEOUT hwo = openRecorded(pcm(1, 8000, 8));
    ASSERT_NE(hwo, nullptr);
    char data[4][32] = {};
    WAVEHDR h;
    std::memset(&h, 0, sizeof h);
    h.lpData = data[0];
    h.dwBufferLength = 32;
    // WHDR_DONE without WHDR_PREPARED: a finished look is not enough, the write must still be
    // refused.
    h.dwFlags = WHDR_DONE;
    EXPECT_EQ(waveOutWrite(hwo, &h, sizeof h), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutPrepareHeader(hwo, &h, sizeof h - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutPrepareHeader(hwo, nullptr, sizeof h), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutPrepareHeader(hwo, &h, sizeof h), MMSYSERR_NOERROR);
    EXPECT_EQ(h.dwFlags & WHDR_PREPARED, WHDR_PREPARED);
    // The header stays prepared while its data pointer is taken away, so the refusal can only come
    // from the write's own check of lpData.
    h.lpData = nullptr;
    EXPECT_EQ(waveOutWrite(hwo, &h, sizeof h), MMSYSERR_INVALPARAM);
    h.lpData = data[0];
    EXPECT_EQ(waveOutWrite(hwo, &h, sizeof h), MMSYSERR_NOERROR);
    EXPECT_EQ(h.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_INQUEUE);
    EXPECT_EQ(waveOutWrite(hwo, &h, sizeof h), WAVERR_STILLPLAYING);  // already queued
    EXPECT_EQ(waveOutUnprepareHeader(hwo, &h, sizeof h), WAVERR_STILLPLAYING);
    WAVEHDR more[3];
    for (int i = 0; i < 3; ++i) {
        queue(hwo, more[i], data[i + 1], 32);
    }
    // A refused close leaves the device open and its queue intact, as the reset below still hands
    // back every block.
    EXPECT_EQ(waveOutClose(hwo), WAVERR_STILLPLAYING);

    // The first block is in the stream's write(), blocked on the manual clock: reset must
    // unblock it and hand back all four before it returns.
    EXPECT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(recorder.snapshot().size(), 5u);  // WOM_OPEN + 4 WOM_DONE
    // Reset clears WHDR_INQUEUE but keeps WHDR_PREPARED, which is why `h` can be written again
    // below without a second prepare.
    EXPECT_EQ(h.dwFlags & (WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED), WHDR_DONE | WHDR_PREPARED);
    EXPECT_TRUE(out->played().empty());
    EXPECT_EQ(out->pendingBlocks(), 0u);

    // The device plays again after a reset.
    EXPECT_EQ(waveOutWrite(hwo, &h, sizeof h), MMSYSERR_NOERROR);
    EXPECT_EQ(out->finishBlocks(1), 1u);
    // Just the one 32-byte block written after the reset; the four that were dropped never count
    // as played.
    EXPECT_EQ(out->playedBlocks(), std::vector<std::uint32_t>{32});

    EXPECT_EQ(waveOutUnprepareHeader(hwo, &h, sizeof h), MMSYSERR_NOERROR);
    EXPECT_EQ(h.dwFlags & WHDR_PREPARED, 0u);
    EXPECT_EQ(waveOutSetVolume(hwo, 0x12345678u), MMSYSERR_NOERROR);
    EXPECT_EQ(out->volume(), 0x12345678u);
    // The next two closes are refused by the device, even with nothing queued. The handle has to
    // survive both refusals for the third close to succeed.
    out->refuseCloses(2);
    EXPECT_EQ(waveOutClose(hwo), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(hwo), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(out->openStreams(), 0);
    EXPECT_EQ(recorder.snapshot().back().message, WOM_CLOSE);
}

TEST_F(WaveOutTest, BadHandlesAreRefused) {
    WAVEFORMATEX f = pcm(2, 44100, 16);
    // One device is closed and another then opened, so a stale handle is tried while a live device
    // exists that it might wrongly reach.
    HWAVEOUT closed = nullptr;
    ASSERT_EQ(waveOutOpen(&closed, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(closed), MMSYSERR_NOERROR);
    HWAVEOUT open = nullptr;
    ASSERT_EQ(waveOutOpen(&open, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    const auto at = [](std::uintptr_t value) { return reinterpret_cast<HWAVEOUT>(value); };
    const auto openValue = reinterpret_cast<std::uintptr_t>(open);
    const struct {
        const char* name;
        HWAVEOUT hwo;
    } bad[] = {{"NULL", nullptr},
               {"closed", closed},
               {"small made-up", at(0x10)},
               {"open plus one", at(openValue + 1)},
               {"open plus a generation", at(openValue * 2)},
               {"far made-up", at(~std::uintptr_t{0xF})}};
    WAVEHDR h;
    std::memset(&h, 0, sizeof h);
    for (const auto& c : bad) {
        const HWAVEOUT hwo = c.hwo;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(waveOutPrepareHeader(hwo, &h, sizeof h), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutUnprepareHeader(hwo, &h, sizeof h), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutWrite(hwo, &h, sizeof h), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutReset(hwo), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutSetVolume(hwo, 0), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutClose(hwo), MMSYSERR_INVALHANDLE);
    }
    // The refused prepare calls must not have marked the header.
    EXPECT_EQ(h.dwFlags, 0u);
    // Still succeeds, so none of the bad handles closed the live device by mistake.
    EXPECT_EQ(waveOutClose(open), MMSYSERR_NOERROR);
}

// Enough opens and closes to give every place a handle can name to a new device more than
// once: no handle comes back, and a closed one stays refused.
TEST_F(WaveOutTest, AHandleIsNeverGivenTwice) {
    WAVEFORMATEX f = pcm(2, 44100, 16);
    HWAVEOUT first = nullptr;
    ASSERT_EQ(waveOutOpen(&first, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(first), MMSYSERR_NOERROR);
    // Starts with the first handle, so its return would be caught as well.
    std::set<HWAVEOUT> seen{first};
    for (int i = 0; i < 10000; ++i) {
        HWAVEOUT hwo = nullptr;
        ASSERT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        // insert reports false in `second` when the value was already in the set.
        ASSERT_TRUE(seen.insert(hwo).second) << "handle given twice after " << i << " opens";
        ASSERT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveOutReset(first), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveOutTest, ThreadsLiveOnlyWhileADeviceIsOpen) {
    WAVEFORMATEX f = pcm(2, 44100, 16);
    // A sanitizer may start a thread of its own at the first thread: let it, then count.
    HWAVEOUT first = openRecorded(f);
    ASSERT_EQ(waveOutClose(first), MMSYSERR_NOERROR);
    const std::size_t before = threadCount();
    // Makes the next open fail at the device, to show that a failed open leaves no thread behind.
    out->refuseBits(16);
    HWAVEOUT hwo = nullptr;
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
    EXPECT_EQ(threadCount(), before);
    // Installs a fresh device, because the next open uses the same 16-bit format that was just
    // refused.
    install(VirtualOutput::Clock::Manual);
    hwo = openRecorded(f);
    EXPECT_EQ(threadCount(), before + 1);  // the completion thread
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    // Joined before close returned; a joined thread may still take a moment to leave /proc.
    EXPECT_EQ(testsupport::folderEntriesSettled("/proc/self/task", before), before);
}

TEST_F(WaveOutTest, RealTimeClockPlaysAtTheByteRate) {
    install(VirtualOutput::Clock::RealTime);
    HWAVEOUT hwo = openRecorded(pcm(1, 8000, 8));  // 8000 bytes a second
    ASSERT_NE(hwo, nullptr);
    static char data[2][1000];
    WAVEHDR h[2];
    // Taken before the first write, since playing may begin as soon as a block is queued.
    const auto begun = std::chrono::steady_clock::now();
    queue(hwo, h[0], data[0], 1000);
    queue(hwo, h[1], data[1], 1000);
    // 2000 bytes at 8000 a second take 250 ms; the 20 seconds only keep a stuck device from
    // hanging the test.
    ASSERT_TRUE(out->waitPlayed(2000, std::chrono::seconds(20)));
    // 250 ms of audio cannot have played in much less (a lower bound only).
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(200));
    EXPECT_EQ(out->finishBlocks(2), 0u);  // the manual clock is not in charge
    // Close answers WAVERR_STILLPLAYING while a header is queued, so reset empties the queue
    // first.
    EXPECT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
}

}  // namespace
