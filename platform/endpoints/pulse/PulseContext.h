// The process's one connection to a PulseAudio-protocol server (PulseAudio, or PipeWire's
// server for it): a context and the threaded mainloop that runs it, shared by every stream,
// so a process with many streams has one client thread, not one per stream. Made when the
// first stream needs it, gone with the last: a process that closes all it opened keeps no
// descriptor and no thread. A server that dies fails the context and every stream on it; the
// next open makes a new one.
//
// Every wait on the server is bounded: connecting gives up at its deadline and closes what it
// opened, so a call left behind on a server that does not answer ends by itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "pulse/PulseLib.h"

namespace platform {

class PulseContext {
  public:
    enum class Result {
        ready,
        noServer,  // no libpulse, or nothing listens where the server would be
        noAnswer,  // a server is there but did not finish the handshake in time, or failed
    };

    // The connection, connected within deadline; null and why not otherwise. Callers that
    // come while it is connecting wait for the same connection. Any thread but a mainloop's.
    static std::shared_ptr<PulseContext> acquire(std::chrono::milliseconds deadline, Result* why);

    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    const PulseLib& lib() const { return lib_; }
    pa_context* context() const { return context_; }
    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    // The server has gone (or never came): no stream on it plays or captures any more.
    bool failed() const;

    // Holds the mainloop's lock: libpulse calls from any thread but the mainloop's are made
    // under it. Never held while waiting on anything of ours.
    class Lock {
      public:
        explicit Lock(const PulseContext& c) : c_(c) {
            c_.lib_.pa_threaded_mainloop_lock(c_.mainloop_);
        }
        ~Lock() { c_.lib_.pa_threaded_mainloop_unlock(c_.mainloop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        const PulseContext& c_;
    };

    // Waits until ready() holds or the deadline passes; ready() runs under this object's own
    // lock, and a callback that may make it true calls notify(). Not under the mainloop's lock.
    template <typename Ready>
    bool waitUntil(std::chrono::steady_clock::time_point deadline, Ready ready) {
        std::unique_lock<std::mutex> guard(waitLock_);
        return changed_.wait_until(guard, deadline, ready);
    }
    // Wakes waitUntil()'s waiters; from the mainloop's callbacks and from abort paths.
    void notify();

  private:
    PulseContext(const PulseLib& lib, pa_threaded_mainloop* mainloop, pa_context* context);
    static void onState(pa_context* context, void* self);
    // Starts connecting; noServer when the connect fails at once.
    static std::shared_ptr<PulseContext> create(Result* why);

    const PulseLib& lib_;
    pa_threaded_mainloop* mainloop_;  // owned; set before the thread starts
    pa_context* context_;             // owned; set before the thread starts

    // The context's state, stored by the mainloop thread's state callback, read by anyone.
    std::atomic<int> state_{PA_CONTEXT_UNCONNECTED};
    std::mutex waitLock_;
    std::condition_variable changed_;
};

}  // namespace platform
