// A waveOut stream on a PulseAudio-protocol server. It takes the queued blocks itself, where
// the server asks for bytes: on the mainloop thread, by the stream's write callback, straight
// from the waveOut queue, copied once into the server's memory; each block's WOM_DONE is
// delivered there as soon as it is taken, so no other thread wakes for it. Only a block queued
// when the server was already waiting is taken on the thread that queued it. What the server
// then holds is the stream's target length: two blocks (46 ms at 44.1 kHz 16-bit stereo), the
// same as ALSA's buffer, plus the sink's own latency, which framesBuffered() counts in.
// Without a queue attached, write() hands over one block and waits until it has been taken.
//
// Like a Windows device it does not heal: a server that takes nothing holds the block until the
// stream is aborted, and a server that dies loses the stream for good (lost()).
#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "endpoints/OutputEndpoint.h"
#include "pulse/PulseContext.h"
#include "pulse/PulseStream.h"

namespace platform {

class PulseOutputStream : public OutputStream {
  public:
    // The widest frame a stream carries: PulseAudio's 32 channels of 32 bits.
    static constexpr std::uint32_t kMaxFrameBytes = PA_CHANNELS_MAX * 4;
    // waveOut hands over blocks of at most this many bytes; the server asks for one at a
    // time and holds two.
    static constexpr std::uint32_t kBlockBytes = 4096;
    static constexpr std::uint32_t kBlocksHeld = 2;

    // Opens a stream on context's default sink, waiting for the server until deadline.
    static EndpointResult open(std::shared_ptr<PulseContext> context, const PcmFormat& format,
                               std::chrono::steady_clock::time_point deadline,
                               std::unique_ptr<OutputStream>* stream);
    ~PulseOutputStream() override;

    bool write(const std::uint8_t* data, std::uint32_t bytes) override;
    void abort() override;
    void resume() override;
    bool lost() const override;
    std::int64_t framesBuffered() override;
    bool takesBlocks() const override { return true; }
    void attach(BlockQueue* queue) override { queue_ = queue; }
    void poke() override;

  private:
    PulseOutputStream(std::shared_ptr<PulseContext> context, const PcmFormat& format);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    // The server failed the stream: wakes the writer and lets the queue's blocks go.
    static void onLost(void* self);
    static void onTiming(pa_stream* stream, int success, void* self);
    // Asks the server for the stream's timing and waits for it, boundedly; whether it answered.
    // The completion thread's.
    bool awaitTiming();
    // Hands the server as much as it asks for: of the pending block, and with a queue attached
    // of the blocks queued after it; true once the pending block is taken and there is no queue.
    // Under the mainloop's lock.
    bool fill();
    // Hands the server what room allows of the pending block; true once all of it is taken.
    bool takePending(std::size_t* room);
    // Lets go of the pending block, taken or not; the writer's thread. Under the mainloop's lock.
    void forgetPending();

    const std::shared_ptr<PulseContext> context_;
    const std::uint32_t frameBytes_;
    const std::uint32_t rate_;
    // The waveOut queue the blocks come from; set before any is queued, read under the
    // mainloop's lock.
    BlockQueue* queue_ = nullptr;

    // The block being written and what of it the server has still to take, set by write() and
    // taken by fill(): under the mainloop's lock.
    const std::uint8_t* pending_ = nullptr;
    std::uint32_t pendingBytes_ = 0;
    // A block need not end on a frame boundary (3- and 6-byte frames); the start of a split
    // frame waits here for the rest. Under the mainloop's lock.
    std::uint8_t partial_[kMaxFrameBytes] = {};
    std::uint32_t partialBytes_ = 0;

    // Posted when the pending block has been taken, the stream is lost or aborted: wakes the
    // writer, who looks at the flags below.
    sem_t wake_;
    // Set by fill() (mainloop thread) once the pending block is taken; cleared by write().
    std::atomic<bool> taken_{false};
    // Set by abort(), cleared by resume(); read by write() (completion thread).
    std::atomic<bool> aborted_{false};
    // Set by the timing callback (mainloop thread) once the server answered; cleared by
    // awaitTiming() before it asks.
    std::atomic<bool> answered_{false};
    // Last, so it is closed first: its callbacks touch the members above.
    PulseStream stream_;
};

}  // namespace platform
