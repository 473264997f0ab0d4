// A test's handle, owned: however the test ends, even by a failed assertion half-way, the
// destructor destroys it through the shared destroy entry, which stops and joins any worker,
// so nothing leaks or runs on into the next test. A test whose point is destroy itself takes
// the handle back with release() and calls the export.
#pragma once

#include <utility>

#include "qzvaudio.h"

namespace qzvtest {

// Handle is QZVAudioPlay, QZVAudioCapture, or void for a handle of either kind.
template <typename Handle>
class OwnedHandle {
  public:
    OwnedHandle() = default;
    explicit OwnedHandle(Handle* handle) : handle_(handle) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    Handle* get() const { return handle_; }
    // Gives the handle up without destroying it.
    Handle* release() { return std::exchange(handle_, nullptr); }
    // Destroys the handle held, if any, and holds handle instead.
    void reset(Handle* handle = nullptr) {
        Handle* old = std::exchange(handle_, handle);
        if (old != nullptr) {
            QZVAudioCapture_destroy(old);  // the one destroy function, for either kind
        }
    }

  private:
    Handle* handle_ = nullptr;
};

using OwnedPlay = OwnedHandle<QZVAudioPlay>;
using OwnedCapture = OwnedHandle<QZVAudioCapture>;

inline OwnedPlay createPlay() {
    return OwnedPlay(QZVAudioPlay_create());
}
inline OwnedCapture createCapture() {
    return OwnedCapture(QZVAudioCapture_create());
}

}  // namespace qzvtest
