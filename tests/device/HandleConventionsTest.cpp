// What every export shares: NULL handle, a handle whose device could not be allocated, a
// handle that could not be allocated, and the one destroy function behind both names.
// Each kind of handle is a row; so is each export that takes a handle.
#include "qzvaudio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/QZVAudioPlay.h"
#include "support/AllocationSeam.h"
#include "support/VirtualOutputFixture.h"

namespace {

// The virtual devices of the running test, for the rows below.
platform::VirtualOutput* gOutput = nullptr;

struct HandleKind {
    const char* name;
    void* (*create)();
    bool (*hasDevice)(void* handle);
    std::int32_t (*init)(void* handle);  // with a format the virtual device takes
    bool (*deviceReleased)();            // after destroy: the platform device was closed
};

struct HandleExport {
    const char* name;
    void* (*create)();
    std::int32_t (*call)(void* handle);  // with arguments that would otherwise be good
};

QZVAudioPlay* asPlay(void* h) {
    return static_cast<QZVAudioPlay*>(h);
}
void* createPlay() {
    return QZVAudioPlay_create();
}

const HandleKind kKinds[] = {
    {"playback", createPlay, [](void* h) { return asPlay(h)->device != nullptr; },
     [](void* h) { return QZVAudioPlay_init(asPlay(h), 2, 44100, 16); },
     [] {
         std::vector<std::string> names = gOutput->callNames();
         return gOutput->openStreams() == 0 && names.size() >= 2 &&
                names[names.size() - 2] == "waveOutReset" && names.back() == "waveOutClose";
     }},
};

const HandleExport kExports[] = {
    {"QZVAudioPlay_init", createPlay,
     [](void* h) { return QZVAudioPlay_init(asPlay(h), 2, 44100, 16); }},
    {"QZVAudioPlay_playData", createPlay,
     [](void* h) {
         static const char bytes[64] = {};
         return QZVAudioPlay_playData(asPlay(h), bytes, 64);
     }},
    {"QZVAudioPlay_deinit", createPlay, [](void* h) { return QZVAudioPlay_deinit(asPlay(h)); }},
};

struct DestroyName {
    const char* name;
    std::int32_t (*destroy)(void* handle);
};
const DestroyName kDestroyNames[] = {
    {"QZVAudioCapture_destroy", QZVAudioCapture_destroy},
    {"QZVAudioPlay_destroy", QZVAudioPlay_destroy},
};

class HandleConventionsTest : public qzvtest::VirtualOutputFixture {
  protected:
    void SetUp() override {
        VirtualOutputFixture::SetUp();
        gOutput = out.get();
    }
    void TearDown() override {
        gOutput = nullptr;
        VirtualOutputFixture::TearDown();
    }
};

TEST_F(HandleConventionsTest, NullHandleGivesMinusOne) {
    for (const HandleExport& e : kExports) {
        EXPECT_EQ(e.call(nullptr), -1) << e.name;
    }
    for (const DestroyName& d : kDestroyNames) {
        EXPECT_EQ(d.destroy(nullptr), 0) << d.name;
    }
    EXPECT_TRUE(out->calls().empty());
}

TEST_F(HandleConventionsTest, HandleWithoutDeviceGivesMinusOne) {
    std::size_t row = 0;
    for (const HandleExport& e : kExports) {
        SCOPED_TRACE(e.name);
        const DestroyName& destroy = kDestroyNames[row++ % 2];
        void* handle;
        {
            qzvtest::FailingAllocations deviceFails(1, 1);  // the handle, then its device
            handle = e.create();
            EXPECT_EQ(deviceFails.failed(), 1);
        }
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(e.call(handle), -1);
        EXPECT_EQ(e.call(handle), -1);
        EXPECT_EQ(destroy.destroy(handle), 0);  // frees it: the leak check would tell
    }
    EXPECT_TRUE(out->calls().empty());  // no device was touched
}

TEST_F(HandleConventionsTest, CreateGivesNullWithoutMemory) {
    for (const HandleKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        qzvtest::FailingAllocations handleFails(0, 1);
        EXPECT_EQ(k.create(), nullptr);
    }
    for (const HandleKind& k : kKinds) {
        void* handle;
        {
            qzvtest::FailingAllocations deviceFails(1, 1);
            handle = k.create();
        }
        ASSERT_NE(handle, nullptr) << k.name;
        EXPECT_FALSE(k.hasDevice(handle)) << k.name;
        EXPECT_EQ(QZVAudioPlay_destroy(handle), 0);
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
            void* handle = k.create();
            ASSERT_NE(handle, nullptr);
            ASSERT_TRUE(k.hasDevice(handle));
            ASSERT_EQ(k.init(handle), 0);
            EXPECT_EQ(d.destroy(handle), 0);
            EXPECT_TRUE(k.deviceReleased());
        }
    }
}

}  // namespace
