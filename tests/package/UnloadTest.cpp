// A host may load and unload the library as often as it likes: each dlclose really unmaps it,
// and round after round leaves no thread running and no heap behind.
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

typedef void* (*CreateFn)();
typedef std::int32_t (*DestroyFn)(void*);
typedef std::int32_t (*PlayInitFn)(void*, std::int32_t, std::int32_t, std::int32_t);
typedef std::int32_t (*PlayDataFn)(void*, const void*, std::int32_t);
typedef std::int32_t (*CaptureInitFn)(void*, std::int32_t, std::int32_t, std::int32_t,
                                      void (*)(void*, const void*, std::uint32_t), void*);
typedef std::int32_t (*DeinitFn)(void*);

template <typename Fn>
Fn resolve(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    Fn fn = nullptr;
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

int threadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(tasks);
    return count;
}

// One round of a host's life with the library: load, make a handle of each kind, free each
// through the other kind's destroy name, unload. With run, the handles are initialised and
// deinitialised between: the capture worker starts whether or not there is an input device,
// the output opens where there is one, and deinit must have ended every thread of ours before
// the host unloads the code they ran.
void oneRound(bool run) {
    void* library = dlopen(QZV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto playCreate = resolve<CreateFn>(library, "QZVAudioPlay_create");
    auto playInit = resolve<PlayInitFn>(library, "QZVAudioPlay_init");
    auto playData = resolve<PlayDataFn>(library, "QZVAudioPlay_playData");
    auto playDeinit = resolve<DeinitFn>(library, "QZVAudioPlay_deinit");
    auto playDestroy = resolve<DestroyFn>(library, "QZVAudioPlay_destroy");
    auto captureCreate = resolve<CreateFn>(library, "QZVAudioCapture_create");
    auto captureInit = resolve<CaptureInitFn>(library, "QZVAudioCapture_init");
    auto captureDeinit = resolve<DeinitFn>(library, "QZVAudioCapture_deinit");
    auto captureDestroy = resolve<DestroyFn>(library, "QZVAudioCapture_destroy");
    ASSERT_TRUE(playCreate && playInit && playData && playDeinit && playDestroy && captureCreate &&
                captureInit && captureDeinit && captureDestroy);

    void* play = playCreate();
    void* capture = captureCreate();
    ASSERT_TRUE(play != nullptr && capture != nullptr);
    if (run) {
        EXPECT_EQ(captureInit(capture, 1, 16000, 16, nullptr, nullptr), 0);
        static const unsigned char silence[4096] = {};
        if (playInit(play, 2, 44100, 16) == 0) {
            const std::int32_t queued = playData(play, silence, 4096);
            EXPECT_TRUE(queued == 4096 || queued == 0) << queued;
        }
        EXPECT_EQ(playDeinit(play), 0);
        EXPECT_EQ(captureDeinit(capture), 0);
    }
    EXPECT_EQ(captureDestroy(play), 0);
    EXPECT_EQ(playDestroy(capture), 0);

    ASSERT_EQ(dlclose(library), 0) << dlerror();
    // Still mapped after the last dlclose means something pinned it (a unique symbol, a
    // thread-local destructor, a thread of its own).
    void* still = dlopen(QZV_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (still != nullptr) {
        dlclose(still);
        ADD_FAILURE() << "the library stayed loaded after dlclose";
    }
}

TEST(Unload, AThousandLoadsLeaveNoThreadAndNoHeap) {
    // The first rounds pay for the runtime's one-time set-up, and the loader keeps some of its
    // bookkeeping from each of the first few loads (about a kilobyte each, up to the sixth).
    for (int round = 0; round < 20 && !::testing::Test::HasFailure(); ++round) {
        oneRound(false);
    }
    ASSERT_FALSE(::testing::Test::HasFailure());
    const int threadsBefore = threadCount();
    ASSERT_GT(threadsBefore, 0);
    const std::size_t heapBefore = mallinfo2().uordblks;

    constexpr int kRounds = 1000;
    for (int round = 0; round < kRounds && !::testing::Test::HasFailure(); ++round) {
        oneRound(false);
    }

    EXPECT_EQ(threadCount(), threadsBefore);
    // Under half the smallest heap chunk per round: a leak of anything at all each round shows.
    const long grown = static_cast<long>(mallinfo2().uordblks) - static_cast<long>(heapBefore);
    EXPECT_LT(grown, static_cast<long>(kRounds * 2 * sizeof(void*))) << grown << " bytes";
}

TEST(Unload, HandlesThatRanLeaveNoThreadBehind) {
    // The first round lets the runtime start what it keeps for good (a sanitizer's own thread).
    oneRound(true);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const int threadsBefore = threadCount();
    ASSERT_GT(threadsBefore, 0);
    for (int round = 0; round < 50 && !::testing::Test::HasFailure(); ++round) {
        oneRound(true);
    }
    EXPECT_EQ(threadCount(), threadsBefore);
}

bool stillLoaded() {
    void* still = dlopen(QZV_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (still != nullptr) {
        dlclose(still);
    }
    return still != nullptr;
}

// A host that unloads with a handle still running: the library's own threads (the capture
// worker, the output's completion and device threads) keep it loaded, so nothing runs unmapped
// code. Loaded again, the same handle is destroyed, and then the library goes with its last
// dlclose, leaving no thread behind.
TEST(Unload, WithAHandleStillRunningTheLibraryStaysUntilItIsDestroyed) {
    oneRound(true);  // what the runtime and the sound server's client keep for good
    ASSERT_FALSE(::testing::Test::HasFailure());
    const int threadsBefore = threadCount();
    for (const bool capture : {true, false}) {
        SCOPED_TRACE(capture ? "capturing" : "playing");
        void* library = dlopen(QZV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        void* handle = nullptr;
        if (capture) {
            handle = resolve<CreateFn>(library, "QZVAudioCapture_create")();
            ASSERT_EQ(resolve<CaptureInitFn>(library, "QZVAudioCapture_init")(handle, 1, 16000, 16,
                                                                              nullptr, nullptr),
                      0);
        } else {
            handle = resolve<CreateFn>(library, "QZVAudioPlay_create")();
            if (resolve<PlayInitFn>(library, "QZVAudioPlay_init")(handle, 2, 44100, 16) != 0) {
                resolve<DestroyFn>(library, "QZVAudioPlay_destroy")(handle);
                dlclose(library);
                continue;  // no output here; the capture row stands alone
            }
            static const unsigned char silence[4096] = {};
            for (int i = 0; i < 8; ++i) {
                resolve<PlayDataFn>(library, "QZVAudioPlay_playData")(handle, silence, 4096);
            }
        }
        ASSERT_EQ(dlclose(library), 0) << dlerror();
        EXPECT_TRUE(stillLoaded()) << "unmapped under a running handle";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its threads run on

        library = dlopen(QZV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        EXPECT_EQ(resolve<DestroyFn>(library, "QZVAudioCapture_destroy")(handle), 0);
        ASSERT_EQ(dlclose(library), 0) << dlerror();
        EXPECT_FALSE(stillLoaded()) << "the library stayed loaded once its handle was gone";
    }
    EXPECT_EQ(threadCount(), threadsBefore);
}

}  // namespace
