/*
 * Implements a circular capture buffer between an input device and a reader that polls or waits on
 * events. create() opens a device stream on the buffer's gate; Start() lets push() copy data in at
 * the write cursor, advance it and signal the notification positions passed. The reader then takes
 * the cursor from GetCurrentPosition() and reads through Lock() and Unlock(). One mutex guards
 * cursor, lock and capture state. It is released before calls to the stream and before collected
 * events are set, since both can lead straight back into this object.
 */
#include "dsound/CaptureBufferObject.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dsound/CaptureNotifyObject.h"
#include "dsound/CapturePolicyHook.h"
#include "dsound/HResultOf.h"
#include "winapi/DSoundObjectCount.h"

namespace platform {
namespace dsound {

// The buffer is built first because the endpoint needs its gate as the target to open on.
// Exceptions become HRESULTs here, and *buffer stays null unless everything succeeded.
HRESULT CaptureBufferObject::create(const std::shared_ptr<InputEndpoint>& endpoint,
                                    const PcmFormat& format, DWORD bytes,
                                    IDirectSoundCaptureBuffer** buffer) {
    *buffer = nullptr;
    CaptureBufferObject* object = nullptr;
    try {
        object = new CaptureBufferObject(endpoint, bytes);
    } catch (...) {
        return DSERR_OUTOFMEMORY;
    }
    // Opened on the calling thread: a device that does not answer holds it, as on Windows.
    std::unique_ptr<InputStream> stream;
    HRESULT hr;
    try {
        hr = hResultOf(endpoint->open(format, object->gate_.get(), &stream));
    } catch (...) {
        hr = DSERR_OUTOFMEMORY;
    }
    // Success without a stream is treated as a missing driver, so every buffer handed out has a
    // stream_, which Start() and Stop() use unchecked.
    if (FAILED(hr) || stream == nullptr) {
        stream.reset();
        object->Release();
        return FAILED(hr) ? hr : DSERR_NODRIVER;
    }
    object->stream_ = std::move(stream);
    *buffer = object;
    return S_OK;
}

CaptureBufferObject::CaptureBufferObject(std::shared_ptr<InputEndpoint> endpoint, DWORD bytes)
    : endpoint_(std::move(endpoint)),
      gate_(std::make_shared<CaptureGate>(this)),
      size_(bytes),
      memory_(new std::uint8_t[bytes]()) {
    countObject(ObjectKind::Buffer, +1);
}

CaptureBufferObject::~CaptureBufferObject() {
    gate_->close();  // nothing reaches this buffer from now on
    if (stream_ != nullptr) {
        // Stopping and closing may wait on a device that does not answer, as on Windows.
        stream_->stop();
        stream_.reset();
    }
    countObject(ObjectKind::Buffer, -1);
}

// Callers ask before taking lock_, so a slow policy does not hold up push().
HRESULT CaptureBufferObject::injected(CaptureCall call) const {
    return policyResult(*endpoint_, call);
}

HRESULT CaptureBufferObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown)) {
        AddRef();
        *object = static_cast<IDirectSoundCaptureBuffer*>(this);
        return S_OK;
    }
    if (!IsEqualGUID(iid, IID_IDirectSoundNotify)) {
        return E_NOINTERFACE;
    }
    const HRESULT hr = injected(CaptureCall::QueryNotify);
    if (FAILED(hr)) {
        return hr;
    }
    IDirectSoundNotify* notify = CaptureNotifyObject::create(this);
    if (notify == nullptr) {
        return DSERR_OUTOFMEMORY;
    }
    *object = notify;
    return S_OK;
}

HRESULT CaptureBufferObject::GetCurrentPosition(LPDWORD capturePosition, LPDWORD readPosition) {
    const HRESULT hr = injected(CaptureCall::GetPosition);
    if (FAILED(hr)) {
        return hr;
    }
    // One cursor serves as both positions. push() moves it in the same locked section as the copy,
    // so it never shows a stretch still being written.
    std::lock_guard<std::mutex> guard(lock_);
    if (capturePosition != nullptr) {
        *capturePosition = writePosition_;
    }
    if (readPosition != nullptr) {
        *readPosition = writePosition_;
    }
    return S_OK;
}

HRESULT CaptureBufferObject::GetStatus(LPDWORD status) {
    if (status == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard<std::mutex> guard(lock_);
    *status = capturing_ ? (DSCBSTATUS_CAPTURING | (looping_ ? DSCBSTATUS_LOOPING : 0u)) : 0u;
    return S_OK;
}

HRESULT CaptureBufferObject::Lock(DWORD offset, DWORD bytes, LPVOID* firstPiece,
                                  LPDWORD firstLength, LPVOID* secondPiece, LPDWORD secondLength,
                                  DWORD flags) {
    if (firstPiece == nullptr || firstLength == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    if ((flags & DSCBLOCK_ENTIREBUFFER) != 0) {
        bytes = size_;
    }
    if (offset >= size_ || bytes == 0 || bytes > size_) {
        return DSERR_INVALIDPARAM;
    }
    // A range past the end wraps to the start: in a 1000-byte buffer, offset 900 with 300 bytes
    // gives a first piece of 100 and a second of 200 from byte 0. As bytes never exceeds size_,
    // the pieces cannot overlap.
    const DWORD first = std::min(bytes, size_ - offset);
    const DWORD second = bytes - first;
    if (second != 0 && (secondPiece == nullptr || secondLength == nullptr)) {
        return DSERR_INVALIDPARAM;
    }
    const HRESULT hr = injected(CaptureCall::Lock);
    if (FAILED(hr)) {
        return hr;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (locked_) {
        return DSERR_INVALIDCALL;
    }
    locked_ = true;
    lockOffset_ = offset;
    lockFirst_ = first;
    lockSecond_ = second;
    *firstPiece = memory_.get() + offset;
    *firstLength = first;
    if (secondPiece != nullptr) {
        *secondPiece = second != 0 ? memory_.get() : nullptr;
    }
    if (secondLength != nullptr) {
        *secondLength = second;
    }
    return S_OK;
}

HRESULT CaptureBufferObject::Unlock(LPVOID firstPiece, DWORD firstLength, LPVOID secondPiece,
                                    DWORD secondLength) {
    std::lock_guard<std::mutex> guard(lock_);
    // The pieces must come back exactly as handed out, except that secondPiece is ignored when its
    // length is zero. On a mismatch the lock stays in force.
    const bool matches = locked_ && firstPiece == memory_.get() + lockOffset_ &&
                         firstLength == lockFirst_ && secondLength == lockSecond_ &&
                         (lockSecond_ == 0 || secondPiece == memory_.get());
    if (!matches) {
        return DSERR_INVALIDPARAM;
    }
    locked_ = false;
    return S_OK;
}

HRESULT CaptureBufferObject::Start(DWORD flags) {
    if ((flags & ~DSCBSTART_LOOPING) != 0) {
        return DSERR_INVALIDPARAM;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A repeated Start() can switch looping on or off while capture runs, without touching the
        // device.
        looping_ = (flags & DSCBSTART_LOOPING) != 0;
        if (capturing_) {
            return S_OK;
        }
        // Set before the stream starts, or push() would drop data arriving during start(). The
        // write cursor is not reset, so capture goes on from where it stood.
        capturing_ = true;
    }
    // Outside the lock: the stream may push at once. Starting may wait on the device.
    HRESULT hr;
    try {
        hr = hResultOf(stream_->start());
    } catch (...) {
        hr = DSERR_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        std::lock_guard<std::mutex> guard(lock_);
        capturing_ = false;
    }
    return hr;
}

HRESULT CaptureBufferObject::Stop() {
    bool wasCapturing;
    {
        std::lock_guard<std::mutex> guard(lock_);
        wasCapturing = capturing_;
        capturing_ = false;
    }
    // Not capturing, the buffer takes no more pushes; stopping may wait on the device.
    stream_->stop();
    // A one-shot capture that already ended has signalled its stop events in push(), so they are
    // not signalled a second time here.
    if (wasCapturing) {
        Signals signals;
        {
            std::lock_guard<std::mutex> guard(lock_);
            signalStop(&signals);
        }
        signals.setAll();
    }
    return S_OK;
}

HRESULT CaptureBufferObject::setNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) {
    if (count > 0 && positions == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    // The whole list is checked before any of it replaces the old one, so a bad entry leaves the
    // earlier positions in force. A count of zero clears them.
    for (DWORD i = 0; i < count; ++i) {
        if ((positions[i].dwOffset >= size_ && positions[i].dwOffset != DSBPN_OFFSETSTOP) ||
            positions[i].hEventNotify == nullptr) {
            return DSERR_INVALIDPARAM;
        }
    }
    const HRESULT hr = injected(CaptureCall::SetPositions);
    if (FAILED(hr)) {
        return hr;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Refused while capturing, so the positions stay the same for the whole of a running capture.
    if (capturing_) {
        return DSERR_INVALIDCALL;
    }
    try {
        positions_.assign(positions, positions + count);
    } catch (...) {
        return DSERR_OUTOFMEMORY;
    }
    return S_OK;
}

// Called with lock_ held. On true, *lockEnd is the first byte after the piece holding offset: with
// 900..999 and 0..199 locked, offset 50 gives 200.
bool CaptureBufferObject::insideLock(DWORD offset, DWORD* lockEnd) const {
    if (!locked_) {
        return false;
    }
    if (offset >= lockOffset_ && offset < lockOffset_ + lockFirst_) {
        *lockEnd = lockOffset_ + lockFirst_;
        return true;
    }
    if (offset < lockSecond_) {
        *lockEnd = lockSecond_;
        return true;
    }
    return false;
}

DWORD CaptureBufferObject::nextLockStart(DWORD offset) const {
    // The second piece starts at 0, never after offset; only the first can lie ahead.
    return locked_ && lockOffset_ > offset ? lockOffset_ : size_;
}

// Copies around the locked pieces and drops the data that falls on them, so bytes a reader has
// locked stay unchanged. With 100..199 locked, 200 bytes at offset 50 fill 50..99 from data and
// 200..249 from data + 150. The range must end within the buffer.
void CaptureBufferObject::writeAround(DWORD offset, const std::uint8_t* data, DWORD bytes) {
    const DWORD end = offset + bytes;
    DWORD at = offset;
    while (at < end) {
        DWORD lockEnd = 0;
        if (insideLock(at, &lockEnd)) {
            at = std::min(end, lockEnd);
            continue;
        }
        const DWORD next = std::min(end, nextLockStart(at));
        std::memcpy(memory_.get() + at, data + (at - offset), next - at);
        at = next;
    }
}

void CaptureBufferObject::Signals::add(HANDLE event) {
    if (count_ < kRoom) {
        events_[count_++] = event;
    } else {
        SetEvent(event);  // beyond the room: under the lock, as safe, only slower
    }
}

void CaptureBufferObject::Signals::setAll() {
    for (int i = 0; i < count_; ++i) {
        SetEvent(events_[i]);
    }
    count_ = 0;
}

void CaptureBufferObject::signalPassed(DWORD from, DWORD to, Signals* signals) {
    // The range is half open: a piece ending at 500 covers bytes up to 499, so a position at 500
    // is left to the next piece. Bytes skipped because of a lock still count as passed.
    for (const DSBPOSITIONNOTIFY& p : positions_) {
        if (p.dwOffset != DSBPN_OFFSETSTOP && p.dwOffset >= from && p.dwOffset < to) {
            signals->add(p.hEventNotify);
        }
    }
}

void CaptureBufferObject::signalStop(Signals* signals) {
    for (const DSBPOSITIONNOTIFY& p : positions_) {
        if (p.dwOffset == DSBPN_OFFSETSTOP) {
            signals->add(p.hEventNotify);
        }
    }
}

void CaptureBufferObject::push(const std::uint8_t* data, std::uint32_t bytes) {
    // Set once the lock is released: the woken reader's first call takes it.
    Signals signals;
    {
        std::lock_guard<std::mutex> guard(lock_);
        while (bytes > 0 && capturing_) {
            // A piece stops at the buffer's end. 300 bytes at cursor 900 of 1000 become 100, then
            // 200 from the start, leaving the cursor at 200; without looping, those last 200 are
            // dropped.
            const DWORD piece = std::min<DWORD>(bytes, size_ - writePosition_);
            const DWORD from = writePosition_;
            const DWORD to = from + piece;
            writeAround(from, data, piece);
            signalPassed(from, to, &signals);
            writePosition_ = to == size_ ? 0 : to;
            data += piece;
            bytes -= piece;
            if (to == size_ && !looping_) {
                capturing_ = false;  // a one-shot capture ends at the end of the buffer
                signalStop(&signals);
            }
        }
    }
    signals.setAll();
}

}  // namespace dsound
}  // namespace platform
