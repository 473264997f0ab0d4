#include "pulse/PulseInputStream.h"

#include "pulse/PulseFormat.h"

namespace platform {

namespace {

bool settled(int state) {
    return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

void forget(const PulseLib& lib, pa_operation* operation) {
    if (operation != nullptr) {
        lib.pa_operation_unref(operation);
    }
}

}  // namespace

PulseInputStream::PulseInputStream(std::shared_ptr<PulseContext> context, CaptureTarget* target)
    : context_(std::move(context)), target_(target) {}

EndpointResult PulseInputStream::open(std::shared_ptr<PulseContext> context,
                                      const PcmFormat& format, std::uint32_t fragmentBytes,
                                      CaptureTarget* target,
                                      std::chrono::steady_clock::time_point deadline,
                                      std::unique_ptr<InputStream>* stream) {
    stream->reset();
    const PulseLib& lib = context->lib();
    pa_sample_spec sample{};
    pa_channel_map map{};
    if (!pulseSampleOf(lib, format, &sample, &map)) {
        return EndpointResult::BadFormat;
    }
    std::unique_ptr<PulseInputStream> made(new PulseInputStream(context, target));
    PulseInputStream* self = made.get();
    {
        PulseContext::Lock lock(*context);
        self->stream_ = lib.pa_stream_new(context->context(), "capture", &sample, &map);
        if (self->stream_ == nullptr) {
            return context->failed() ? EndpointResult::NoDevice : EndpointResult::BadFormat;
        }
        lib.pa_stream_set_state_callback(self->stream_, &PulseInputStream::onState, self);
        lib.pa_stream_set_read_callback(self->stream_, &PulseInputStream::onRead, self);
        pa_buffer_attr attr{};
        attr.maxlength = fragmentBytes * kFragmentsHeld;
        attr.fragsize = fragmentBytes;
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        if (lib.pa_stream_connect_record(self->stream_, nullptr, &attr, PA_STREAM_START_CORKED) <
            0) {
            return EndpointResult::NoDevice;
        }
    }
    context->waitUntil(deadline, [self] { return settled(self->state_.load()); });
    if (self->state_.load() != PA_STREAM_READY) {
        return EndpointResult::NoDevice;  // closed here: the server did not answer in time
    }
    *stream = std::move(made);
    return EndpointResult::Ok;
}

PulseInputStream::~PulseInputStream() {
    if (stream_ != nullptr) {
        const PulseLib& lib = context_->lib();
        PulseContext::Lock lock(*context_);
        running_ = false;
        lib.pa_stream_set_state_callback(stream_, nullptr, nullptr);
        lib.pa_stream_set_read_callback(stream_, nullptr, nullptr);
        lib.pa_stream_disconnect(stream_);
        lib.pa_stream_unref(stream_);
        stream_ = nullptr;
    }
}

EndpointResult PulseInputStream::start() {
    PulseContext::Lock lock(*context_);
    if (lost()) {
        return EndpointResult::NoDevice;
    }
    if (!running_) {
        running_ = true;
        cork(false);
    }
    return EndpointResult::Ok;
}

void PulseInputStream::stop() {
    PulseContext::Lock lock(*context_);
    if (running_) {
        running_ = false;
        if (!lost()) {
            cork(true);
        }
    }
}

void PulseInputStream::cork(bool corked) {
    const PulseLib& lib = context_->lib();
    forget(lib, lib.pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr));
    if (corked) {
        // What was captured before the stop is not handed out after a start.
        forget(lib, lib.pa_stream_flush(stream_, nullptr, nullptr));
    }
}

bool PulseInputStream::lost() const {
    return lost_.load() || context_->failed();
}

void PulseInputStream::onRead(pa_stream* stream, std::size_t bytes, void* self) {
    (void)bytes;
    auto* s = static_cast<PulseInputStream*>(self);
    const PulseLib& lib = s->context_->lib();
    const void* data = nullptr;
    std::size_t length = 0;
    while (lib.pa_stream_peek(stream, &data, &length) == 0 && length > 0) {
        // A hole (data null) is what the server lost; it is skipped as a card's overrun is.
        if (data != nullptr && s->running_) {
            s->target_->push(static_cast<const std::uint8_t*>(data),
                             static_cast<std::uint32_t>(length));
        }
        lib.pa_stream_drop(stream);
    }
}

void PulseInputStream::onState(pa_stream* stream, void* self) {
    auto* s = static_cast<PulseInputStream*>(self);
    const int state = s->context_->lib().pa_stream_get_state(stream);
    s->state_.store(state);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        s->lost_.store(true);
    }
    s->context_->notify();
}

}  // namespace platform
