/*
 * Captures by letting the server push: open() connects a corked record stream, start() and stop()
 * uncork and cork it, and onRead() hands each fragment to the target on the mainloop thread.
 * running_ gates those pushes and changes only under the mainloop's lock, which the callback also
 * runs under.
 */
#include "pulse/PulseInputStream.h"

#include "pulse/PulseFormat.h"

namespace platform {

namespace {

// Gives up our reference without cancelling, so the request still completes. Null means it was
// never sent.
void forget(const PulseLib& lib, pa_operation* operation) {
    if (operation != nullptr) {
        lib.pa_operation_unref(operation);
    }
}

}  // namespace

// stream_ is built from the member context_, since the parameter has been moved from; this relies
// on context_ being declared first.
PulseInputStream::PulseInputStream(std::shared_ptr<PulseContext> context, CaptureTarget* target)
    : context_(std::move(context)), target_(target), stream_(context_, nullptr, nullptr) {}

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
    // Made before the stream connects because the read callback is given its address; a failed
    // open destroys it again.
    std::unique_ptr<PulseInputStream> made(new PulseInputStream(context, target));
    PulseInputStream* self = made.get();
    pa_buffer_attr attr{};
    // With fragments of 1600 bytes the server may hold 25600.
    attr.maxlength = fragmentBytes * kFragmentsHeld;
    attr.fragsize = fragmentBytes;
    // These three matter to playback only; -1 leaves them to the server.
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    const EndpointResult opened =
        self->stream_.open("capture", sample, map, deadline, [&lib, &attr, self](pa_stream* s) {
            lib.pa_stream_set_read_callback(s, &PulseInputStream::onRead, self);
            return lib.pa_stream_connect_record(s, nullptr, &attr, PA_STREAM_START_CORKED);
        });
    if (opened == EndpointResult::Ok) {
        *stream = std::move(made);
    }
    return opened;
}

PulseInputStream::~PulseInputStream() = default;

EndpointResult PulseInputStream::start() {
    PulseContext::Lock lock(*context_);
    if (stream_.lost()) {
        return EndpointResult::NoDevice;
    }
    // A second start() sends nothing and still returns Ok.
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
        // On a lost stream running_ is still cleared, but there is no one to send a cork to.
        if (!stream_.lost()) {
            cork(true);
        }
    }
}

void PulseInputStream::cork(bool corked) {
    const PulseLib& lib = context_->lib();
    forget(lib, lib.pa_stream_cork(stream_.get(), corked ? 1 : 0, nullptr, nullptr));
    if (corked) {
        // What was captured before the stop is not handed out after a start.
        forget(lib, lib.pa_stream_flush(stream_.get(), nullptr, nullptr));
    }
}

void PulseInputStream::onRead(pa_stream* stream, std::size_t bytes, void* self) {
    (void)bytes;
    auto* s = static_cast<PulseInputStream*>(self);
    const PulseLib& lib = s->context_->lib();
    const void* data = nullptr;
    std::size_t length = 0;
    // Several fragments may be waiting, so this reads until peek reports length 0. A hole has a
    // length but no data, so it does not end the loop.
    while (lib.pa_stream_peek(stream, &data, &length) == 0 && length > 0) {
        // A hole (data null) is what the server lost; it is skipped as a card's overrun is.
        if (data != nullptr && s->running_) {
            s->target_->push(static_cast<const std::uint8_t*>(data),
                             static_cast<std::uint32_t>(length));
        }
        // Holes and fragments that come while stopped are dropped too; otherwise the next peek
        // would return the same one and the loop would not end.
        lib.pa_stream_drop(stream);
    }
}

}  // namespace platform
