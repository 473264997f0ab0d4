// How fast the playback road moves bytes: pushes through QZVAudioPlay_playData into an
// endpoint that takes every block at once, against a plain memcpy of the same bytes, and how
// many times real time that is for 44.1 kHz 16-bit stereo. Also the heap a running handle holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <malloc.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "endpoints/EndpointControl.h"
#include "qzvaudio.h"

namespace {

// Takes every block as soon as it is written: only the library and the stand-in remain.
class InstantStream : public platform::OutputStream {
  public:
    bool write(const std::uint8_t* data, std::uint32_t bytes) override {
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(bytes);
        return true;
    }
    void abort() override {}
    void resume() override {}
};

class InstantOutput : public platform::OutputEndpoint {
  public:
    platform::EndpointResult open(const platform::PcmFormat&,
                                  std::unique_ptr<platform::OutputStream>* stream) override {
        stream->reset(new InstantStream());
        return platform::EndpointResult::Ok;
    }
};

constexpr int kPush = 4096;

void BM_Memcpy(benchmark::State& state) {
    std::vector<char> from(kPush, 1);
    std::vector<char> to(kPush);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kPush);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPush);
}
BENCHMARK(BM_Memcpy);

// One iteration is one 4096-byte push that was queued; a full ring is waited out with a yield,
// as a host would, so the figure includes the completion thread's hand-back.
void BM_PlaybackRoad(benchmark::State& state) {
    platform::setDefaultOutput(std::make_shared<InstantOutput>());
    QZVAudioPlay* play = QZVAudioPlay_create();
    if (QZVAudioPlay_init(play, 2, 44100, 16) != 0) {
        state.SkipWithError("init failed");
        return;
    }
    std::vector<char> pcm(kPush, 1);
    for (auto _ : state) {
        while (QZVAudioPlay_playData(play, pcm.data(), kPush) == 0) {
            std::this_thread::yield();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPush);
    QZVAudioPlay_deinit(play);
    QZVAudioPlay_destroy(play);
    platform::setDefaultOutput(nullptr);
}
BENCHMARK(BM_PlaybackRoad)->UseRealTime();

// Remembers bytes per second of every run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) {
                rates[run.benchmark_name()] = it->second.value;
            }
        }
    }
    std::map<std::string, double> rates;
};

// The heap a running playback handle holds, stand-in included (glibc's count of bytes in use).
std::size_t heapOfRunningHandle() {
    platform::setDefaultOutput(std::make_shared<InstantOutput>());
    const std::size_t before = mallinfo2().uordblks;
    QZVAudioPlay* play = QZVAudioPlay_create();
    QZVAudioPlay_init(play, 2, 44100, 16);
    const std::size_t held = mallinfo2().uordblks - before;
    QZVAudioPlay_destroy(play);
    platform::setDefaultOutput(nullptr);
    return held;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double copy = reporter.rates["BM_Memcpy"];
    const double road = reporter.rates["BM_PlaybackRoad/real_time"];
    const double cdRate = 44100.0 * 4.0;
    if (copy > 0 && road > 0) {
        std::printf("playback road / memcpy throughput: %.4f (road %.1f MB/s)\n", road / copy,
                    road / 1e6);
        std::printf("playback road / real time at 44.1 kHz 16-bit stereo: %.0fx\n", road / cdRate);
    }
    std::printf("heap held by a running playback handle (stand-in included): %zu bytes\n",
                heapOfRunningHandle());
    benchmark::Shutdown();
    return 0;
}
