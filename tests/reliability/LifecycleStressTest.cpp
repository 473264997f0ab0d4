// Many handle lifecycles at once: eight threads, each running 2000 lifecycles (create, init,
// push or capture, deinit, destroy), playback and capture in turn, capturing from the virtual
// input in real time. Afterwards the process holds the threads, descriptors and memory it held
// before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "support/FolderEntries.h"
#include "qzvaudio.h"

#include "endpoints/EndpointControl.h"
#include "support/HangGuard.h"
#include "testing/OpenObjects.h"
#include "virtual/VirtualInput.h"

namespace {

constexpr int kThreads = 8;
constexpr int kLifecycles = 2000;
constexpr int kWarmUpLifecycles = kLifecycles / 2;
// What the allocator may keep after the run: 340-500 kB measured, on two cores and on all, once
// the warm-up has settled the threads' stacks and arenas. A leak of 64 bytes a lifecycle would
// fill it.
constexpr long kRssMarginKb = 1024;
// Under a sanitizer, freed memory is held back on purpose (quarantine, shadow): RSS says nothing
// of leaks there, which the sanitizer reports itself.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRssTellsLeaks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kRssTellsLeaks = false;
#else
constexpr bool kRssTellsLeaks = true;
#endif
#else
constexpr bool kRssTellsLeaks = true;
#endif

long rssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Footprint {
    std::size_t threads = testsupport::folderEntries("/proc/self/task");
    std::size_t descriptors = testsupport::folderEntries("/proc/self/fd");
    long rss = rssKb();
};

// An output that plays every block at once and keeps no record, unlike the virtual output,
// whose record of every call and byte would grow with the run and hide the library's own.
class QuietOutput : public platform::OutputEndpoint {
  public:
    platform::EndpointResult open(const platform::PcmFormat&,
                                  std::unique_ptr<platform::OutputStream>* stream) override {
        *stream = std::make_unique<Stream>();
        opened.fetch_add(1);
        return platform::EndpointResult::Ok;
    }
    std::atomic<int> opened{0};

  private:
    struct Stream : platform::OutputStream {
        bool write(const std::uint8_t*, std::uint32_t) override { return true; }
        void abort() override {}
        void resume() override {}
    };
};

struct Counts {
    std::atomic<int> deliveries{0};
    std::atomic<int> failures{0};
};

void countDelivery(void* userData, const void*, std::uint32_t) {
    static_cast<Counts*>(userData)->deliveries.fetch_add(1);
}

void fail(Counts& counts, bool ok) {
    if (!ok) {
        counts.failures.fetch_add(1);
    }
}

// One lifecycle each way. 48 kHz stereo 16-bit: a capture chunk is 8.3 ms, so a capture
// deinit waits that long at most for its worker's wait to end.
void playbackLifecycle(Counts& counts) {
    static const char block[4096] = {};
    QZVAudioPlay* play = QZVAudioPlay_create();
    fail(counts, play != nullptr);
    fail(counts, QZVAudioPlay_init(play, 2, 48000, 16) == 0);
    fail(counts, QZVAudioPlay_playData(play, block, 4096) == 4096);
    fail(counts, QZVAudioPlay_playData(play, block, 4096) == 4096);
    fail(counts, QZVAudioPlay_deinit(play) == 0);
    fail(counts, QZVAudioPlay_destroy(play) == 0);
}

void captureLifecycle(Counts& counts, bool awaitDelivery) {
    QZVAudioCapture* capture = QZVAudioCapture_create();
    fail(counts, capture != nullptr);
    const int before = counts.deliveries.load();
    fail(counts, QZVAudioCapture_init(capture, 2, 48000, 16, countDelivery, &counts) == 0);
    if (awaitDelivery) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (counts.deliveries.load() == before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        fail(counts, counts.deliveries.load() != before);
    }
    fail(counts, QZVAudioCapture_deinit(capture) == 0);
    fail(counts, QZVAudioCapture_destroy(capture) == 0);
}

void runThreads(int lifecycles, Counts& counts) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&counts, lifecycles, t] {
            for (int i = 0; i < lifecycles; ++i) {
                if ((i + t) % 2 == 0) {
                    playbackLifecycle(counts);
                } else {
                    // Every 16th capture waits to be called back, so data does flow.
                    captureLifecycle(counts, i % 32 == 1);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

TEST(LifecycleStress, EightThreadsOf2000LifecyclesLeaveNothingBehind) {
    qzvtest::HangGuard guard("8 x 2000 lifecycles", std::chrono::minutes(4));
    auto out = std::make_shared<QuietOutput>();
    platform::setDefaultOutput(out);
    auto input = platform::VirtualInput::install();
    input->startRealTime();

    // A first round settles what the process keeps once it has run threads at all: the C
    // library's cached stacks and heap arenas for the threads of the library's device calls
    // (one for each capture creation and release) settle only after some hundreds of rounds.
    Counts counts;
    runThreads(kWarmUpLifecycles, counts);
    const Footprint before;

    runThreads(kLifecycles, counts);
    EXPECT_EQ(counts.failures.load(), 0);
    EXPECT_GT(counts.deliveries.load(), 0);

    EXPECT_EQ(testsupport::folderEntriesSettled("/proc/self/task", before.threads), before.threads);
    const Footprint after;
    input->stopRealTime();
    input->uninstall();
    platform::setDefaultOutput(nullptr);
    EXPECT_EQ(after.descriptors, before.descriptors);
    if (kRssTellsLeaks) {
        EXPECT_LE(after.rss, before.rss + kRssMarginKb) << "RSS before " << before.rss << " kB";
    }
    EXPECT_EQ(out->opened.load(), (kWarmUpLifecycles + kLifecycles) * kThreads / 2);
    const platform::OpenObjects open = platform::openObjects(*input);
    EXPECT_EQ(open.captures + open.buffers + open.notifies + open.streams, 0);
    EXPECT_EQ(open.events, 0u);
    EXPECT_EQ(open.threads, 0u);
    std::printf("lifecycles: %d on %d threads; RSS %ld kB before, %ld kB after\n",
                kThreads * kLifecycles, kThreads, before.rss, after.rss);
}

}  // namespace
