/*
 * Turns libpulse's asynchronous stream states into a blocking open: onState() stores each state in
 * an atomic, and open() sleeps on the context until that atomic shows an outcome. The lock is held
 * only to create and connect the stream, and released before the wait. A failed open leaves
 * stream_ set, so close() does the releasing.
 */
#include "pulse/PulseStream.h"

namespace platform {

namespace {

// Failure counts as settled too, so a refused stream ends the wait at once instead of at the
// deadline.
bool settled(int state) {
    return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

}  // namespace

PulseStream::PulseStream(std::shared_ptr<PulseContext> context, OnLost onLost, void* owner)
    : context_(std::move(context)), onLost_(onLost), owner_(owner) {}

PulseStream::~PulseStream() {
    close();
}

EndpointResult PulseStream::open(const char* name, const pa_sample_spec& sample,
                                 const pa_channel_map& map,
                                 std::chrono::steady_clock::time_point deadline,
                                 const std::function<int(pa_stream*)>& connect) {
    const PulseLib& lib = context_->lib();
    {
        PulseContext::Lock lock(*context_);
        stream_ = lib.pa_stream_new(context_->context(), name, &sample, &map);
        if (stream_ == nullptr) {
            // With the connection still up, a null stream is put down to the sample spec or
            // channel map.
            return context_->failed() ? EndpointResult::NoDevice : EndpointResult::BadFormat;
        }
        // Set before connecting, so that no state change is missed.
        lib.pa_stream_set_state_callback(stream_, &PulseStream::onState, this);
        if (connect(stream_) < 0) {
            return EndpointResult::NoDevice;
        }
    }
    context_->waitUntil(deadline, [this] { return settled(state_.load()); });
    if (state_.load() != PA_STREAM_READY) {
        return EndpointResult::NoDevice;  // closed by its owner: the server did not answer in time
    }
    return EndpointResult::Ok;
}

void PulseStream::close() {
    if (stream_ != nullptr) {
        const PulseLib& lib = context_->lib();
        PulseContext::Lock lock(*context_);
        // Cleared before the disconnect, whose TERMINATED state would otherwise reach onState()
        // and report a deliberate close as a loss.
        lib.pa_stream_set_state_callback(stream_, nullptr, nullptr);
        // Whichever of the two the direction set; the other is already clear.
        lib.pa_stream_set_read_callback(stream_, nullptr, nullptr);
        lib.pa_stream_set_write_callback(stream_, nullptr, nullptr);
        lib.pa_stream_disconnect(stream_);
        lib.pa_stream_unref(stream_);
        stream_ = nullptr;
    }
}

void PulseStream::onState(pa_stream* stream, void* self) {
    auto* s = static_cast<PulseStream*>(self);
    const int state = s->context_->lib().pa_stream_get_state(stream);
    s->state_.store(state);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        s->lost_.store(true);
        if (s->onLost_ != nullptr) {
            s->onLost_(s->owner_);
        }
    }
    s->context_->notify();
}

}  // namespace platform
