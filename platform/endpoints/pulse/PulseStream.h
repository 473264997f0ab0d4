// One stream on the server's connection, either way: made, connected and waited on until the
// server has it ready, its state followed, and torn down so no callback of it runs afterwards.
// The capture and playback streams each hold one and add what their direction moves.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "endpoints/EndpointResult.h"
#include "pulse/PulseContext.h"

namespace platform {

class PulseStream {
  public:
    // Called on the mainloop thread, under its lock, when the server fails the stream: after
    // lost() says so, before open()'s waiter is woken.
    using OnLost = void (*)(void* owner);

    PulseStream(std::shared_ptr<PulseContext> context, OnLost onLost, void* owner);
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Makes the stream, named for the server, and connects it by connect() (which sets the
    // direction's data callback and returns libpulse's answer to the connect), both under the
    // mainloop's lock; then waits for the server until deadline. Ok once the stream is ready;
    // otherwise what is open is closed by close() or the destructor.
    EndpointResult open(const char* name, const pa_sample_spec& sample, const pa_channel_map& map,
                        std::chrono::steady_clock::time_point deadline,
                        const std::function<int(pa_stream*)>& connect);
    // Clears the stream's callbacks, disconnects and releases it; from then on no callback of it
    // runs. Takes the mainloop's lock; may run twice.
    void close();

    // The stream; under the mainloop's lock.
    pa_stream* get() const { return stream_; }
    // The server failed the stream, or the connection is gone.
    bool lost() const { return lost_.load() || context_->failed(); }

  private:
    static void onState(pa_stream* stream, void* self);

    const std::shared_ptr<PulseContext> context_;
    const OnLost onLost_;
    void* const owner_;
    pa_stream* stream_ = nullptr;  // under the mainloop's lock
    // Set by the state callback when the server failed the stream; read by anyone.
    std::atomic<bool> lost_{false};
    // The stream's state, stored by the state callback (mainloop thread), read by open().
    std::atomic<int> state_{PA_STREAM_UNCONNECTED};
};

}  // namespace platform
