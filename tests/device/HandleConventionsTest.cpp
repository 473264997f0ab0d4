// What every export shares: NULL handle, a handle whose device could not be allocated, a
// handle that could not be allocated, and the one destroy function behind both names.
// Each kind of handle is a row; so is each export that takes a handle.
#include "qzvaudio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/QZVAudioCapture.h"
#include "playback/QZVAudioPlay.h"
#include "support/AllocationSeam.h"
#include "support/OwnedHandle.h"
#include "support/VirtualOutputFixture.h"
#include "testing/OpenObjects.h"
#include "virtual/VirtualInput.h"

namespace {

// The virtual devices of the running test, for the rows below.
platform::VirtualOutput* gOutput = nullptr;
platform::WaveOutCallLog* gWaveOut = nullptr;
platform::VirtualInput* gInput = nullptr;

struct HandleKind {
    const char* name;
    void* (*create)();
    int deviceAllocation;  // which of create's allocations is the device's, counting from 0
    bool (*hasDevice)(void* handle);
    std::int32_t (*init)(void* handle);  // with a format the virtual device takes
    bool (*deviceReleased)();            // after destroy: the platform device was closed
};

struct HandleExport {
    const char* name;
    const HandleKind* kind;
    std::int32_t (*call)(void* handle);  // with arguments that would otherwise be good
};

QZVAudioPlay* asPlay(void* h) {
    return static_cast<QZVAudioPlay*>(h);
}
void* createPlay() {
    return QZVAudioPlay_create();
}
QZVAudioCapture* asCapture(void* h) {
    return static_cast<QZVAudioCapture*>(h);
}
void* createCapture() {
    return QZVAudioCapture_create();
}

const HandleKind kKinds[] = {
    {"playback", createPlay, 1, [](void* h) { return asPlay(h)->device != nullptr; },
     [](void* h) { return QZVAudioPlay_init(asPlay(h), 2, 44100, 16); },
     [] {
         std::vector<std::string> names = gWaveOut->callNames();
         return gOutput->openStreams() == 0 && names.size() >= 2 &&
                names[names.size() - 2] == "waveOutReset" && names.back() == "waveOutClose";
     }},
    {"capture", createCapture, 1, [](void* h) { return asCapture(h)->device != nullptr; },
     [](void* h) { return QZVAudioCapture_init(asCapture(h), 1, 8000, 16, nullptr, nullptr); },
     [] {
         // Capture objects, stream, worker and event all gone.
         const platform::OpenObjects open = platform::openObjects(*gInput);
         return gInput->opens() > 0 &&
                open.captures + open.buffers + open.notifies + open.streams == 0 &&
                open.threads + open.events == 0;
     }},
};

const HandleKind* const kPlay = &kKinds[0];
const HandleKind* const kCapture = &kKinds[1];

const HandleExport kExports[] = {
    {"QZVAudioPlay_init", kPlay,
     [](void* h) { return QZVAudioPlay_init(asPlay(h), 2, 44100, 16); }},
    {"QZVAudioPlay_playData", kPlay,
     [](void* h) {
         static const char bytes[64] = {};
         return QZVAudioPlay_playData(asPlay(h), bytes, 64);
     }},
    {"QZVAudioPlay_deinit", kPlay, [](void* h) { return QZVAudioPlay_deinit(asPlay(h)); }},
    {"QZVAudioCapture_init", kCapture,
     [](void* h) { return QZVAudioCapture_init(asCapture(h), 1, 8000, 16, nullptr, nullptr); }},
    {"QZVAudioCapture_getData", kCapture,
     [](void* h) {
         char bytes[64];
         return QZVAudioCapture_getData(asCapture(h), bytes, 64);
     }},
    {"QZVAudioCapture_deinit", kCapture,
     [](void* h) { return QZVAudioCapture_deinit(asCapture(h)); }},
};

struct DestroyName {
    const char* name;
    std::int32_t (*destroy)(void* handle);
};
const DestroyName kDestroyNames[] = {
    {"QZVAudioCapture_destroy", QZVAudioCapture_destroy},
    {"QZVAudioPlay_destroy", QZVAudioPlay_destroy},
};

// A handle of kind k whose device allocation failed.
void* createWithoutDevice(const HandleKind& k) {
    qzvtest::FailingAllocations deviceFails(k.deviceAllocation, 1);
    void* handle = k.create();
    EXPECT_EQ(deviceFails.failed(), 1) << k.name;
    EXPECT_NE(handle, nullptr) << k.name;
    EXPECT_TRUE(handle == nullptr || !k.hasDevice(handle)) << k.name;
    return handle;
}

class HandleConventionsTest : public qzvtest::VirtualOutputFixture {
  protected:
    void SetUp() override {
        VirtualOutputFixture::SetUp();
        gOutput = out.get();
        gWaveOut = waveOut.get();
        // In real time, so a closing capture worker wakes at the next chunk, not after a second.
        input = platform::VirtualInput::install();
        input->startRealTime();
        gInput = input.get();
    }
    void TearDown() override {
        gInput = nullptr;
        input->stopRealTime();
        input->uninstall();
        gOutput = nullptr;
        gWaveOut = nullptr;
        VirtualOutputFixture::TearDown();
    }

    std::shared_ptr<platform::VirtualInput> input;
};

TEST_F(HandleConventionsTest, NullHandleGivesMinusOne) {
    for (const HandleExport& e : kExports) {
        EXPECT_EQ(e.call(nullptr), -1) << e.name;
    }
    for (const DestroyName& d : kDestroyNames) {
        EXPECT_EQ(d.destroy(nullptr), 0) << d.name;
    }
    EXPECT_TRUE(waveOut->calls().empty());
    EXPECT_TRUE(input->probeTicks().empty());
}

TEST_F(HandleConventionsTest, HandleWithoutDeviceGivesMinusOne) {
    std::size_t row = 0;
    for (const HandleExport& e : kExports) {
        SCOPED_TRACE(e.name);
        const DestroyName& destroy = kDestroyNames[row++ % 2];
        qzvtest::OwnedHandle<void> handle(createWithoutDevice(*e.kind));
        ASSERT_NE(handle.get(), nullptr);
        EXPECT_EQ(e.call(handle.get()), -1);
        EXPECT_EQ(e.call(handle.get()), -1);
        EXPECT_EQ(destroy.destroy(handle.release()), 0);  // frees it: the leak check would tell
    }
    EXPECT_TRUE(waveOut->calls().empty());  // no device was touched
    EXPECT_TRUE(input->probeTicks().empty());
}

TEST_F(HandleConventionsTest, CreateGivesNullWithoutMemory) {
    for (const HandleKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        qzvtest::FailingAllocations handleFails(0, 1);
        const qzvtest::OwnedHandle<void> handle(k.create());
        EXPECT_EQ(handle.get(), nullptr);
        EXPECT_EQ(handleFails.failed(), 1);
    }
}

// Either destroy name takes either kind, and closes a running device first.
TEST_F(HandleConventionsTest, EitherDestroyNameDestroysEitherKind) {
    // One function: the same address. Read back through volatile, or the compiler folds the
    // comparison of two distinct declarations to false.
    volatile std::uintptr_t capture = reinterpret_cast<std::uintptr_t>(&QZVAudioCapture_destroy);
    volatile std::uintptr_t play = reinterpret_cast<std::uintptr_t>(&QZVAudioPlay_destroy);
    EXPECT_EQ(capture, play);
    for (const HandleKind& k : kKinds) {
        for (const DestroyName& d : kDestroyNames) {
            SCOPED_TRACE(std::string(k.name) + " through " + d.name);
            qzvtest::OwnedHandle<void> handle(k.create());
            ASSERT_NE(handle.get(), nullptr);
            ASSERT_TRUE(k.hasDevice(handle.get()));
            ASSERT_EQ(k.init(handle.get()), 0);
            EXPECT_EQ(d.destroy(handle.release()), 0);
            EXPECT_TRUE(k.deviceReleased());
        }
    }
}

}  // namespace
