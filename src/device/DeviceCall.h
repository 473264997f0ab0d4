// A device call that may not return (waveOutOpen, waveOutReset, waveOutClose; the capture
// object's creation, Stop and Release), made on a thread of the library's so that the host's
// thread waits for it only up to a deadline. Past the deadline the call is left to its thread,
// which finishes it and then lets go of what it got; nothing it touches is freed under it.
//
// Everything the call touches lives in the call object, which the caller and the call's thread
// own jointly (a reference count): the last one out deletes it, never the caller that gave up.
//
// Use: derive, put the call's inputs and results in the object, then from the owner's thread
//
//     ShutdownCall* call = new (std::nothrow) ShutdownCall(...);   // one reference: the caller's
//     if (call != nullptr) {
//         if (call->runWithin(200)) { ...read results... }        // done in time
//         call->release();                                          // left: the thread frees it
//     }
//
// or, for a call that is not waited for at once, start(), then later finished() or wait(), and
// abandon() to give up (true when it had finished after all: its results are the caller's).
// run() runs on the call's thread. leftBehind() runs there too, after run(), only when the
// caller gave up before run() returned: there it lets go of whatever run() got that the caller
// would have taken (a device it opened).
#pragma once

#include <windows.h>

#include <atomic>

class DeviceCall {
  public:
    DeviceCall(const DeviceCall&) = delete;
    DeviceCall& operator=(const DeviceCall&) = delete;

    // Starts run() on a thread of its own; false when no thread can be had (run() never runs,
    // and the caller still has whatever it gave the call, and may try again). Once a thread
    // was had, never again.
    bool start();
    // Whether start() had a thread for the call. The caller's thread.
    bool started() const { return thread_ != NULL; }
    // Waits until run() has returned or milliseconds have passed; true when it has returned.
    bool wait(DWORD milliseconds);
    // Whether run() has returned. Any thread.
    bool finished() const;
    // The caller stops waiting: true when run() had already returned (the results are the
    // caller's), false when the call is left to its thread, which calls leftBehind() once run()
    // returns. Idempotent: later calls give the same answer.
    bool abandon();
    // start(), wait(milliseconds), then abandon() if it is not done: true when run() returned
    // in time. False too when no thread can be had: the call is not run on the caller's thread,
    // which it might never leave.
    bool runWithin(DWORD milliseconds);

    void addRef();
    // Drops one reference; the last deletes the call.
    void release();

  protected:
    DeviceCall();
    // On whichever thread lets go last.
    virtual ~DeviceCall();

    virtual void run() = 0;
    virtual void leftBehind() {}

  private:
    static DWORD WINAPI threadMain(LPVOID parameter);

    enum State : LONG { kRunning = 0, kFinished = 1, kAbandoned = 2 };

    // The caller's and the thread's references.
    std::atomic<LONG> references_;
    // kRunning until run() returns (kFinished, by the thread) or the caller gives up first
    // (kAbandoned, by the caller); each side exchanges it once, so exactly one of them sees the
    // other's value and knows who takes the results.
    std::atomic<LONG> state_;
    // Written by start() on the caller's thread before the thread can look at the object;
    // waited on by the caller; closed by the destructor.
    HANDLE thread_;
    // The call's thread, stored by it as it begins; read by the destructor to know whether it
    // runs there.
    std::atomic<DWORD> threadId_;

    static_assert(std::atomic<LONG>::is_always_lock_free, "the call's counters are lock-free");
};
