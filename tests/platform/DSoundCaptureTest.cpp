/*
 * Drives the DirectSound capture API against a virtual input device and checks its result codes,
 * reference counts, cursor arithmetic, notifications and locking. The fixture installs the virtual
 * device before a test and afterwards requires that no capture object, buffer, notify object or
 * stream is left open, so a test must release what it created. Most tests go through openBuffer,
 * which leaves a looping capture running, then push bytes with input_->capture and read the
 * outcome from the buffer or an event. No real time is involved: the cursor moves by exactly the
 * bytes a test pushes. Failures are injected through faults_, which acts on the same virtual
 * device.
 */
#include <windows.h>
#include <dsound.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "endpoints/EndpointControl.h"
#include "testing/CaptureCallFaults.h"
#include "testing/OpenObjects.h"
#include "virtual/VirtualInput.h"
#include "support/PcmRecord.h"

namespace {

using platform::CaptureCall;
using platform::EndpointResult;
using platform::VirtualInput;

constexpr GUID kZeroGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

using qzvtest::pcm;

class DSoundCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        input_ = VirtualInput::install();
        faults_ = std::make_unique<platform::CaptureCallFaults>(*input_);
    }
    void TearDown() override {
        // The counts are read after uninstalling, through the reference input_ still holds. A test
        // that forgets releaseAll passes its own checks and fails here.
        input_->uninstall();
        const platform::OpenObjects open = platform::openObjects(*input_);
        EXPECT_EQ(open.captures, 0);
        EXPECT_EQ(open.buffers, 0);
        EXPECT_EQ(open.notifies, 0);
        EXPECT_EQ(open.streams, 0);
    }

    // A running 8000 Hz 16-bit mono buffer of `bytes` with notify positions at `offsets`.
    void openBuffer(DWORD bytes, const std::vector<DWORD>& offsets, HANDLE event) {
        ASSERT_EQ(DirectSoundCaptureCreate(&kZeroGuid, &capture_, nullptr), S_OK);
        WAVEFORMATEX f = pcm(1, 8000, 16);
        DSCBUFFERDESC desc = {};
        desc.dwSize = sizeof desc;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &f;
        ASSERT_EQ(capture_->CreateCaptureBuffer(&desc, &buffer_, nullptr), S_OK);
        ASSERT_EQ(
            buffer_->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify_)),
            S_OK);
        // An empty offset list is allowed: the call then sets zero positions and must still
        // succeed.
        std::vector<DSBPOSITIONNOTIFY> positions;
        for (DWORD o : offsets) {
            positions.push_back(DSBPOSITIONNOTIFY{o, event});
        }
        // Positions have to be set before Start, because a capturing buffer refuses them with
        // DSERR_INVALIDCALL.
        ASSERT_EQ(notify_->SetNotificationPositions(static_cast<DWORD>(positions.size()),
                                                    positions.data()),
                  S_OK);
        ASSERT_EQ(buffer_->Start(DSCBSTART_LOOPING), S_OK);
    }
    // Releases in the reverse order of creation and nulls each pointer, so it does nothing for an
    // interface that was not obtained or that a test has already released and nulled itself.
    void releaseAll() {
        if (notify_ != nullptr) {
            notify_->Release();
            notify_ = nullptr;
        }
        if (buffer_ != nullptr) {
            buffer_->Release();
            buffer_ = nullptr;
        }
        if (capture_ != nullptr) {
            capture_->Release();
            capture_ = nullptr;
        }
    }
    DWORD readPosition() {
        DWORD capture = 0;
        DWORD read = 0;
        EXPECT_EQ(buffer_->GetCurrentPosition(&capture, &read), S_OK);
        return read;
    }

    std::shared_ptr<VirtualInput> input_;
    // Built on *input_, so it is declared after it and is destroyed first.
    std::unique_ptr<platform::CaptureCallFaults> faults_;
    IDirectSoundCapture* capture_ = nullptr;
    IDirectSoundCaptureBuffer* buffer_ = nullptr;
    IDirectSoundNotify* notify_ = nullptr;
};

TEST_F(DSoundCapture, CreationWithoutADeviceFailsAndLeavesItsOutputNull) {
    // Each case takes away one condition for opening a device: an installed input, its presence,
    // or a GUID that it answers to.
    struct Case {
        const char* name;
        bool installed, present;
        LPCGUID guid;
    };
    static constexpr GUID kOther = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    for (const Case c : {Case{"nothing installed", false, true, nullptr},
                         Case{"device absent", true, false, &kZeroGuid},
                         Case{"unknown device", true, true, &kOther}}) {
        if (!c.installed) {
            input_->uninstall();
            platform::setBuiltinDevices(false);  // nor may a sound card on this machine answer
        }
        input_->setPresent(c.present);
        // Any non-null address will do, as it is never dereferenced. It shows that the failing
        // call itself writes null instead of leaving the output untouched.
        auto* poisoned = reinterpret_cast<IDirectSoundCapture*>(&capture_);
        IDirectSoundCapture* out = poisoned;
        EXPECT_EQ(DirectSoundCaptureCreate(c.guid, &out, nullptr), DSERR_NODRIVER) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        // Puts back everything a case may have changed, so that the next one differs from a
        // working setup only in its own fields. The successful creation after the loop depends on
        // this too.
        platform::setBuiltinDevices(true);
        platform::setDefaultInput(input_);
        input_->setPresent(true);
    }
    EXPECT_EQ(DirectSoundCaptureCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
    IDirectSoundCapture* out = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &out, nullptr), S_OK);
    EXPECT_EQ(out->Release(), 0u);
}

TEST_F(DSoundCapture, CreateCaptureBufferChecksItsDescription) {
    struct Case {
        const char* name;
        DWORD size;
        WAVEFORMATEX format;
        DWORD bufferBytes;
        bool noFormat;
        HRESULT expected;
    };
    // Only the tag is changed, so the sizes still agree with each other and the tag alone can
    // cause the refusal.
    WAVEFORMATEX notPcm = pcm(1, 8000, 16);
    notPcm.wFormatTag = 3;
    WAVEFORMATEX badAlign = pcm(2, 8000, 16);
    // Two 16-bit channels make a frame of 2 * 2 = 4 bytes, so a block align of 2 contradicts the
    // other fields.
    badAlign.nBlockAlign = 2;
    // Each failing row spoils one thing in an otherwise valid request. The 28-byte row is judged
    // by the build: it succeeds where the structure really has that size and fails where pointers
    // make it larger. For whole frames, 25602 bytes of 4-byte frames leave 2 over, whereas 25600
    // would be exactly 6400 frames.
    const Case cases[] = {
        {"valid", sizeof(DSCBUFFERDESC), pcm(1, 8000, 16), 25600, false, S_OK},
        {"28-byte record on a 64-bit build", 28, pcm(1, 8000, 16), 25600, false,
         sizeof(DSCBUFFERDESC) == 28 ? S_OK : DSERR_INVALIDPARAM},
        {"wrong size", sizeof(DSCBUFFERDESC) + 4, pcm(1, 8000, 16), 25600, false,
         DSERR_INVALIDPARAM},
        {"no format", sizeof(DSCBUFFERDESC), pcm(1, 8000, 16), 25600, true, DSERR_INVALIDPARAM},
        {"not PCM", sizeof(DSCBUFFERDESC), notPcm, 25600, false, DSERR_BADFORMAT},
        {"inconsistent block align", sizeof(DSCBUFFERDESC), badAlign, 25600, false,
         DSERR_BADFORMAT},
        {"4-bit samples", sizeof(DSCBUFFERDESC), pcm(1, 8000, 4), 25600, false, DSERR_BADFORMAT},
        {"zero bytes", sizeof(DSCBUFFERDESC), pcm(1, 8000, 16), 0, false, DSERR_INVALIDPARAM},
        {"not whole frames", sizeof(DSCBUFFERDESC), pcm(2, 8000, 16), 25602, false,
         DSERR_INVALIDPARAM},
    };
    ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &capture_, nullptr), S_OK);
    for (const Case& c : cases) {
        WAVEFORMATEX format = c.format;
        DSCBUFFERDESC desc = {};
        desc.dwSize = c.size;
        desc.dwBufferBytes = c.bufferBytes;
        desc.lpwfxFormat = c.noFormat ? nullptr : &format;
        // Starts non-null so that the check for null after a refusal proves the call cleared it.
        IDirectSoundCaptureBuffer* buffer = reinterpret_cast<IDirectSoundCaptureBuffer*>(this);
        EXPECT_EQ(capture_->CreateCaptureBuffer(&desc, &buffer, nullptr), c.expected) << c.name;
        if (c.expected == S_OK) {
            ASSERT_NE(buffer, nullptr) << c.name;
            // The format is a constant, not c.format: rows that expect S_OK have to use 8000 Hz
            // 16-bit mono.
            EXPECT_EQ(input_->lastFormat(), (platform::PcmFormat{1, 8000, 16})) << c.name;
            buffer->Release();
        } else {
            EXPECT_EQ(buffer, nullptr) << c.name;
        }
    }
    // The description below is valid, so DSERR_BADFORMAT can come only from the injected result,
    // which shows how an endpoint's refusal is translated for the caller.
    faults_->fail(CaptureCall::CreateBuffer, EndpointResult::BadFormat, 1);
    WAVEFORMATEX format = pcm(1, 8000, 16);
    DSCBUFFERDESC desc = {sizeof(DSCBUFFERDESC), 0, 25600, 0, &format, 0, nullptr};
    IDirectSoundCaptureBuffer* buffer = nullptr;
    EXPECT_EQ(capture_->CreateCaptureBuffer(&desc, &buffer, nullptr), DSERR_BADFORMAT);
    EXPECT_EQ(buffer, nullptr);
    releaseAll();
}

TEST_F(DSoundCapture, InterfacesAreReferenceCounted) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    openBuffer(16000, {999}, event);
    void* other = this;
    static constexpr GUID kUnknownIid = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
    EXPECT_EQ(buffer_->QueryInterface(kUnknownIid, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    // The notify object keeps its buffer alive; the buffer goes with its last reference.
    EXPECT_EQ(buffer_->AddRef(), 3u);
    // openBuffer leaves two references, the test's own and the one held by the notify object.
    // AddRef makes three, and the two releases bring it down to the notify object's alone.
    EXPECT_EQ(buffer_->Release(), 2u);
    EXPECT_EQ(buffer_->Release(), 1u);
    buffer_ = nullptr;
    EXPECT_EQ(platform::openObjects(*input_).buffers, 1);
    // The capture was never stopped, so the stream must stay open as long as the buffer lives and
    // close with it, without a call to Stop.
    EXPECT_EQ(input_->openStreams(), 1);
    EXPECT_EQ(notify_->Release(), 0u);
    notify_ = nullptr;
    EXPECT_EQ(platform::openObjects(*input_).buffers, 0);
    EXPECT_EQ(input_->openStreams(), 0);
    releaseAll();
    CloseHandle(event);
}

TEST_F(DSoundCapture, NotificationsFireOnceTheirOffsetIsPassed) {
    // Manual reset: the zero-length wait below only looks at the signal, and each step clears it
    // explicitly before capturing.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    openBuffer(16000, {999, 1999, 15999}, event);
    struct Step {
        DWORD bytes;
        DWORD readPosition;
        bool signalled;
    };
    // An offset names a byte, and the event fires once that byte has been written. The first 999
    // bytes fill 0 to 998 and leave the cursor on 999, unsignalled; one more byte writes 999 and
    // signals. At the end, 15999 + 1 = 16000 wraps the cursor to 0 and fires the last position.
    for (const Step s :
         {Step{999, 999, false}, Step{1, 1000, true}, Step{999, 1999, false}, Step{1, 2000, true},
          Step{13999, 15999, false}, Step{1, 0, true}, Step{500, 500, false}}) {
        ResetEvent(event);
        input_->capture(s.bytes);
        EXPECT_EQ(readPosition(), s.readPosition);
        EXPECT_EQ(WaitForSingleObject(event, 0) == WAIT_OBJECT_0, s.signalled)
            << "at " << s.readPosition;
    }
    // The buffer goes before the event is closed, since its positions refer to that handle.
    releaseAll();
    CloseHandle(event);
}

TEST_F(DSoundCapture, NotificationPositionsMustLieInsideTheBufferAndWaitForStop) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    openBuffer(16000, {}, event);
    const DSBPOSITIONNOTIFY inside{15999, event};
    const DSBPOSITIONNOTIFY outside{16000, event};
    const DSBPOSITIONNOTIFY stop{DSBPN_OFFSETSTOP, event};
    const DSBPOSITIONNOTIFY noEvent{0, nullptr};
    // This position would be valid on a stopped buffer, so only the running capture can be the
    // reason for the refusal.
    EXPECT_EQ(notify_->SetNotificationPositions(1, &inside), DSERR_INVALIDCALL);  // capturing
    ASSERT_EQ(buffer_->Stop(), S_OK);
    // Valid offsets in a 16000-byte buffer are 0 to 15999; 16000 is the first one past the end.
    EXPECT_EQ(notify_->SetNotificationPositions(1, &outside), DSERR_INVALIDPARAM);
    EXPECT_EQ(notify_->SetNotificationPositions(1, &noEvent), DSERR_INVALIDPARAM);
    EXPECT_EQ(notify_->SetNotificationPositions(1, nullptr), DSERR_INVALIDPARAM);
    // DSBPN_OFFSETSTOP is a marker, not an offset, so the range check must let it through.
    EXPECT_EQ(notify_->SetNotificationPositions(1, &stop), S_OK);
    ASSERT_EQ(buffer_->Start(DSCBSTART_LOOPING), S_OK);
    DWORD status = 0;
    EXPECT_EQ(buffer_->GetStatus(&status), S_OK);
    EXPECT_EQ(status, DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING);
    // Starting must not signal the stop position; only the Stop that follows does.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    buffer_->Stop();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    input_->capture(100);  // stopped: the cursor stays
    EXPECT_EQ(readPosition(), 0u);
    releaseAll();
    CloseHandle(event);
}

TEST_F(DSoundCapture, LockPastTheEndSplitsEndOfBufferFirst) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    openBuffer(16000, {999}, event);
    input_->capture(15000);
    LPVOID first = nullptr;
    // Both second outputs start with junk, because a range that does not wrap must set them to
    // null and zero.
    LPVOID second = this;
    DWORD firstLength = 0;
    DWORD secondLength = 7;
    ASSERT_EQ(buffer_->Lock(0, 15000, &first, &firstLength, &second, &secondLength, 0), S_OK);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondLength, 0u);
    // Kept after the unlock as the start of the buffer's storage, against which later pointers and
    // contents are compared.
    auto* base = static_cast<std::uint8_t*>(first);
    EXPECT_EQ(base[14999], VirtualInput::patternByte(14999));
    // Only one lock can be held at a time, even for a range that is already locked.
    EXPECT_EQ(buffer_->Lock(0, 1, &first, &firstLength, nullptr, nullptr, 0), DSERR_INVALIDCALL);
    ASSERT_EQ(buffer_->Unlock(first, firstLength, nullptr, 0), S_OK);
    EXPECT_EQ(buffer_->Unlock(first, firstLength, nullptr, 0), DSERR_INVALIDPARAM);

    input_->capture(3000);  // the cursor wraps to 2000
    // From 15000 there are 1000 bytes to the end, so the remaining 2000 come from the start. Those
    // were written after the wrap and hold stream bytes from 16000 on.
    ASSERT_EQ(buffer_->Lock(15000, 3000, &first, &firstLength, &second, &secondLength, 0), S_OK);
    EXPECT_EQ(first, base + 15000);
    EXPECT_EQ(firstLength, 1000u);
    EXPECT_EQ(second, base);
    EXPECT_EQ(secondLength, 2000u);
    EXPECT_EQ(static_cast<std::uint8_t*>(first)[0], VirtualInput::patternByte(15000));
    EXPECT_EQ(static_cast<std::uint8_t*>(second)[0], VirtualInput::patternByte(16000));

    // Capture never writes under a locked region: what laps it there is lost instead.
    input_->capture(16000);
    // These 16000 bytes are stream bytes 18000 to 33999, aimed at offsets 2000 to 15999 and then 0
    // to 1999. The unlocked part takes 18000 to 30999. Offsets 15000 and 0 would have received
    // 31000 and 32000, but being locked they keep 15000 and 16000.
    EXPECT_EQ(base[2000], VirtualInput::patternByte(18000));
    EXPECT_EQ(base[14999], VirtualInput::patternByte(30999));
    EXPECT_EQ(base[15000], VirtualInput::patternByte(15000));
    EXPECT_EQ(base[0], VirtualInput::patternByte(16000));
    EXPECT_EQ(buffer_->Unlock(first, firstLength, second, secondLength), S_OK);

    // Offset 16000 starts past the end even for one byte, and 16001 bytes from 0 exceed the whole
    // buffer. The lock was given back above, so these refusals are about the arguments.
    for (const DWORD offset : {16000u, 0u}) {
        const DWORD bytes = offset == 0 ? 16001u : 1u;
        EXPECT_EQ(buffer_->Lock(offset, bytes, &first, &firstLength, &second, &secondLength, 0),
                  DSERR_INVALIDPARAM);
    }
    EXPECT_EQ(buffer_->Lock(1, 0, &first, &firstLength, &second, &secondLength, 0),
              DSERR_INVALIDPARAM);
    // The second outputs may be null only when the range does not wrap; this one needs them for
    // its last 2000 bytes.
    EXPECT_EQ(buffer_->Lock(15000, 3000, &first, &firstLength, nullptr, nullptr, 0),
              DSERR_INVALIDPARAM);
    releaseAll();
    CloseHandle(event);
}

TEST_F(DSoundCapture, InjectedFailuresFailTheirCallOnly) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    openBuffer(16000, {999}, event);
    // The count of 1 limits each fault to one call, so repeating the same call must succeed.
    faults_->fail(CaptureCall::GetPosition, EndpointResult::DeviceError, 1);
    faults_->fail(CaptureCall::Lock, EndpointResult::Busy, 1);
    DWORD read = 0;
    EXPECT_EQ(buffer_->GetCurrentPosition(nullptr, &read), DSERR_GENERIC);
    EXPECT_EQ(buffer_->GetCurrentPosition(nullptr, &read), S_OK);
    LPVOID first = nullptr;
    DWORD firstLength = 0;
    EXPECT_EQ(buffer_->Lock(0, 10, &first, &firstLength, nullptr, nullptr, 0), DSERR_ALLOCATED);
    // Success here also shows that the failed Lock left nothing locked, as a held lock would give
    // DSERR_INVALIDCALL.
    EXPECT_EQ(buffer_->Lock(0, 10, &first, &firstLength, nullptr, nullptr, 0), S_OK);
    buffer_->Unlock(first, firstLength, nullptr, 0);

    faults_->fail(CaptureCall::QueryNotify, EndpointResult::NoDevice);
    void* notify = this;
    EXPECT_EQ(buffer_->QueryInterface(IID_IDirectSoundNotify, &notify), DSERR_NODRIVER);
    EXPECT_EQ(notify, nullptr);
    // Setting Ok takes back the fault above, which was given without a count.
    faults_->fail(CaptureCall::QueryNotify, EndpointResult::Ok);
    faults_->fail(CaptureCall::SetPositions, EndpointResult::BadArgument);
    // While capturing, the call would be refused with DSERR_INVALIDCALL and the injected result
    // would not show.
    buffer_->Stop();
    const DSBPOSITIONNOTIFY p{0, event};
    EXPECT_EQ(notify_->SetNotificationPositions(1, &p), DSERR_INVALIDPARAM);
    releaseAll();
    CloseHandle(event);
}

}  // namespace
