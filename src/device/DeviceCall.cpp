#include "device/DeviceCall.h"

#include "device/ModuleReference.h"

namespace {

constexpr DWORD kLeavingWaitMs = 1000;

}  // namespace

DeviceCall::DeviceCall() : references_(1), state_(kRunning), thread_(NULL), threadId_(0) {}

DeviceCall::~DeviceCall() {
    if (thread_ != NULL) {
        // Off the call's own thread, the thread has let go already and is only leaving: wait
        // for that, so that nothing of it is left running once the call is gone. Bounded: a
        // host destroying handles as its process or a library of its own unloads may hold the
        // loader's lock, which the thread's end needs.
        if (threadId_.load(std::memory_order_acquire) != GetCurrentThreadId()) {
            WaitForSingleObject(thread_, kLeavingWaitMs);
        }
        CloseHandle(thread_);
        thread_ = NULL;
    }
}

bool DeviceCall::start() {
    addRef();  // the thread's
    // The thread holds the module while it runs: a host may unload while a call is left to it.
    thread_ = ModuleReference::createThread(&DeviceCall::threadMain, this);
    if (thread_ == NULL) {
        release();
        return false;
    }
    return true;
}

bool DeviceCall::wait(DWORD milliseconds) {
    if (finished()) {
        return true;
    }
    return thread_ != NULL && WaitForSingleObject(thread_, milliseconds) == WAIT_OBJECT_0;
}

bool DeviceCall::finished() const {
    return state_.load(std::memory_order_acquire) == kFinished;
}

bool DeviceCall::abandon() {
    LONG expected = kRunning;
    if (state_.compare_exchange_strong(expected, kAbandoned, std::memory_order_acq_rel)) {
        return false;
    }
    return expected == kFinished;
}

bool DeviceCall::runWithin(DWORD milliseconds) {
    return start() && (wait(milliseconds) || abandon());
}

void DeviceCall::addRef() {
    references_.fetch_add(1, std::memory_order_relaxed);
}

void DeviceCall::release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

DWORD WINAPI DeviceCall::threadMain(LPVOID parameter) {
    DeviceCall* call = static_cast<DeviceCall*>(parameter);
    call->threadId_.store(GetCurrentThreadId(), std::memory_order_release);
    call->run();
    LONG expected = kRunning;
    if (!call->state_.compare_exchange_strong(expected, kFinished, std::memory_order_acq_rel)) {
        call->leftBehind();  // nobody takes the results: they are let go here
    }
    call->release();
    return 0;
}
