// What waveOut sits on: an output endpoint opens streams; a stream plays blocks in order.
#pragma once

#include <cstdint>
#include <memory>

#include "endpoints/EndpointResult.h"
#include "endpoints/PcmFormat.h"

namespace platform {

// The waveOut device's queue as a stream that takes its blocks itself sees it (see
// OutputStream::takesBlocks). Called on the stream's own device thread, or on a thread that
// holds that thread's lock (the one in poke()), never by two threads at once.
class BlockQueue {
  public:
    virtual ~BlockQueue() = default;
    // The oldest queued block not handed out yet, or false when there is none; the queue then
    // calls the stream's poke() once the next block is queued.
    virtual bool nextBlock(const std::uint8_t** data, std::uint32_t* bytes) = 0;
    // The oldest block handed out has been taken whole, so its memory may be reused: its
    // WOM_DONE is delivered on the calling thread before this returns.
    virtual void blockTaken() = 0;
    // The stream has lost its device and takes nothing more: every block still queued, handed
    // out or not, is handed back unplayed, on a thread of the queue's.
    virtual void streamLost() = 0;
};

// One open output stream, owned by the waveOut device that opened it; the endpoint outlives it.
// Threads: write() and blockDone() run on the waveOut device's completion thread only, one
// block at a time in queue order; abort() runs on the thread calling waveOutReset or
// waveOutClose, while write() may be blocked; blockQueued() runs on the thread calling
// waveOutWrite. resume() and the destructor run on the thread calling waveOutReset or
// waveOutClose: they may wait on the device, and so may those calls, as on Windows.
class OutputStream {
  public:
    virtual ~OutputStream() = default;

    // Plays one block. Returns once its bytes have been taken, so the memory may be reused,
    // pacing the completion thread as the device requires. Returns false when the stream was
    // aborted or the device is lost; the block then counts as finished all the same.
    virtual bool write(const std::uint8_t* data, std::uint32_t bytes) = 0;

    // Makes a blocked or later write() return false promptly. Never waits on the device.
    virtual void abort() = 0;

    // After abort(), once no write() is blocked: drops what is buffered and ends the aborted
    // state, so writes play again (waveOutReset leaves the device open). A write() may start
    // while it runs; until it has returned such writes return false, as after abort().
    virtual void resume() = 0;

    // Volume as given to waveOutSetVolume (low word left, high word right). Endpoints may
    // record it; none touches a mixer.
    virtual void setVolume(std::uint32_t volume) { (void)volume; }

    // A block was queued behind those already queued (waveOutWrite). Every queued block later
    // gets exactly one blockDone().
    virtual void blockQueued() {}

    // Whether the stream takes the queued blocks itself, where its device asks for them (a
    // sound server's own thread), rather than having the completion thread write() them one at
    // a time: the device then has no completion thread, and hands back on a thread it shares
    // with every such device only what a reset drops or a lost device leaves. Such a stream is
    // attached to its queue before any block is queued, and takes nothing while aborted. abort()
    // and resume() keep their meaning; write() is not called.
    virtual bool takesBlocks() const { return false; }
    virtual void attach(BlockQueue* queue) { (void)queue; }
    // A block was queued after nextBlock() found none: take it now. On the thread calling
    // waveOutWrite or waveOutReset, outside the queue's lock.
    virtual void poke() {}

    // The block's WOM_DONE has been delivered. played is false when the block was dropped
    // by a reset without being written, or its write() returned false.
    virtual void blockDone(bool played) { (void)played; }

    // Whether the device is gone (a sound server that died): the stream plays nothing more, and
    // waveOutWrite fails as for a device removed. Any thread.
    virtual bool lost() const { return false; }

    // Asked by waveOutClose once nothing is queued: a result other than Ok refuses the close,
    // which fails with it, and the stream stays open.
    virtual EndpointResult closeResult() { return EndpointResult::Ok; }

    // Frames the device still holds to play, asked on the completion thread right after a
    // write() returned true: how long a host that wrote its last block has still to wait
    // until it has sounded. -1 when the stream cannot tell. The library never asks.
    virtual std::int64_t framesBuffered() { return -1; }
};

// A source of output streams: the virtual card, ALSA's default PCM, a file.
// open() runs on the thread calling waveOutOpen and may wait on the device, as on Windows.
class OutputEndpoint {
  public:
    virtual ~OutputEndpoint() = default;

    // Opens a stream for format. Returns Ok and sets *stream, or BadFormat for a format the
    // device does not take, NoDevice when there is no device, Busy when it takes no more.
    virtual EndpointResult open(const PcmFormat& format, std::unique_ptr<OutputStream>* stream) = 0;
};

}  // namespace platform
