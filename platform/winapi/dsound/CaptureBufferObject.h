// The looping capture buffer of the DirectSound stand-in. Its endpoint stream pushes captured
// bytes in at the write cursor, through a gate; readers lock regions behind it. The read
// position is the write cursor: everything before it may be read. The stream is opened,
// started, stopped and closed on the calling thread, which a device that does not answer
// holds, as Windows' does.
#pragma once

#include <windows.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dsound/CaptureGate.h"
#include "endpoints/InputEndpoint.h"
#include "endpoints/PcmFormat.h"
#include "dsound/ComObject.h"
#include "winapi/CaptureCallPolicy.h"

namespace platform {
namespace dsound {

class CaptureBufferObject final : public ComObject<CaptureBufferObject, IDirectSoundCaptureBuffer>,
                                  public CaptureTarget {
  public:
    // Makes a buffer of `bytes` for format and opens its stream on endpoint. S_OK and *buffer,
    // or the failed HRESULT with *buffer NULL.
    static HRESULT create(const std::shared_ptr<InputEndpoint>& endpoint, const PcmFormat& format,
                          DWORD bytes, IDirectSoundCaptureBuffer** buffer);

    HRESULT QueryInterface(REFIID iid, void** object) override;

    HRESULT GetCurrentPosition(LPDWORD capturePosition, LPDWORD readPosition) override;
    HRESULT GetStatus(LPDWORD status) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* firstPiece, LPDWORD firstLength,
                 LPVOID* secondPiece, LPDWORD secondLength, DWORD flags) override;
    HRESULT Start(DWORD flags) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID firstPiece, DWORD firstLength, LPVOID secondPiece,
                   DWORD secondLength) override;

    // IDirectSoundNotify::SetNotificationPositions of this buffer's notify objects.
    HRESULT setNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions);

    // CaptureTarget: the stream's thread (or a test's) pushes.
    void push(const std::uint8_t* data, std::uint32_t bytes) override;

    // The controls' barrier (winapi/CaptureReader.h) reads the notification positions.
    friend bool readerIdle(const CaptureTarget& target);

  private:
    friend class ComObject<CaptureBufferObject, IDirectSoundCaptureBuffer>;

    CaptureBufferObject(std::shared_ptr<InputEndpoint> endpoint, DWORD bytes);
    ~CaptureBufferObject() override;

    HRESULT injected(CaptureCall call) const;  // what the controls' policy says of call
    // Copies into [offset, offset + bytes) (inside the buffer), leaving the locked region as
    // it is: what a reader holds is never written under it, the overrun is lost instead.
    void writeAround(DWORD offset, const std::uint8_t* data, DWORD bytes);
    bool insideLock(DWORD offset, DWORD* lockEnd) const;
    DWORD nextLockStart(DWORD offset) const;
    // Events to set, gathered under lock_ and set once it is released.
    class Signals {
      public:
        Signals() = default;
        Signals(const Signals&) = delete;
        Signals& operator=(const Signals&) = delete;
        void add(HANDLE event);  // caller holds lock_
        void setAll();           // caller has released lock_

      private:
        static constexpr int kRoom = 8;
        HANDLE events_[kRoom] = {};
        int count_ = 0;
    };
    void signalPassed(DWORD from, DWORD to, Signals* signals);  // caller holds lock_
    void signalStop(Signals* signals);                          // caller holds lock_

    const std::shared_ptr<InputEndpoint> endpoint_;
    // The stream pushes into this buffer only through the gate, closed at deletion.
    const std::shared_ptr<CaptureGate> gate_;
    // Made at creation, ended at deletion.
    std::shared_ptr<InputStream> stream_;
    const DWORD size_;
    std::unique_ptr<std::uint8_t[]> memory_;

    // Guards everything below, shared by the stream's thread (push), the reader's thread
    // (GetCurrentPosition, Lock, Unlock), the owner's (Start, Stop, notification positions) and
    // a barrier's (readerIdle).
    mutable std::mutex lock_;
    DWORD writePosition_ = 0;
    bool capturing_ = false;
    bool looping_ = false;
    std::vector<DSBPOSITIONNOTIFY> positions_;
    bool locked_ = false;
    DWORD lockOffset_ = 0;
    DWORD lockFirst_ = 0;
    DWORD lockSecond_ = 0;
};

}  // namespace dsound
}  // namespace platform
