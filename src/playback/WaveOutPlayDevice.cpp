#include "playback/WaveOutPlayDevice.h"

#include <cstring>

#include "device/PcmFormatRecord.h"

namespace {

std::int32_t nextSlot(std::int32_t index) {
    return (index + 1) & (WaveOutSession::kSlots - 1);
}

// Milliseconds from then to now on GetTickCount's wrapping clock.
DWORD since(DWORD then, DWORD now) {
    return now - then;
}

DWORD remainingOf(DWORD budget, DWORD begun) {
    const DWORD spent = since(begun, GetTickCount());
    return spent < budget ? budget - spent : 0;
}

}  // namespace

WaveOutPlayDevice::WaveOutPlayDevice()
    : session(NULL),
      healing(NULL),
      lostSession(NULL),
      writeIndex(0),
      closed(1),
      running(false),
      mode(kNormal),
      format(),
      lastHealTry(0),
      pace() {}

WaveOutPlayDevice::~WaveOutPlayDevice() {}

std::int32_t WaveOutPlayDevice::open(std::int32_t channels, std::int32_t samplesPerSec,
                                     std::int32_t bitsPerSample) {
    close();
    if (channels > 2) {
        channels = 2;
    }
    const WAVEFORMATEX requested = qzv::buildPcmFormat(channels, samplesPerSec, bitsPerSample);
    WaveOutSession* opening = WaveOutSession::create();
    if (opening == NULL) {
        return -1;
    }
    WaveOutCall* call = WaveOutCall::create(WaveOutCall::kOpen, opening, requested);
    bool opened = false;
    if (call != NULL) {
        // Past the deadline the call closes what it opens, once the device answers.
        opened = call->runWithin(kOpenWaitMs) && call->result() == MMSYSERR_NOERROR;
        call->release();
    }
    if (!opened) {
        opening->release();
        return -1;
    }
    session = opening;
    format = opening->format;
    return 0;
}

std::int32_t WaveOutPlayDevice::start(CaptureSink sink, void* context) {
    (void)sink;
    (void)context;
    if (session == NULL) {
        return -1;
    }
    if (running) {
        stop();  // started twice: hand back what is queued before its headers are reused
        if (session == NULL) {
            return -1;  // the device did not answer the reset and was let go
        }
    }
    if (!session->allocateBlock()) {
        return -1;  // stays Open: a later start may succeed; playData answers -1
    }
    writeIndex = 0;
    session->doneIndex.store(0, std::memory_order_relaxed);
    mode = kNormal;
    pace.start(format.nAvgBytesPerSec, kSlotBytes, GetTickCount());
    closed = 0;
    running = true;
    return 0;
}

void WaveOutPlayDevice::stop() {
    const DWORD begun = GetTickCount();
    endHealing(begun);
    shutDownSession(false, begun);
    running = false;
    mode = kNormal;
}

void WaveOutPlayDevice::close() {
    closed = 1;
    const DWORD begun = GetTickCount();
    endHealing(begun);
    shutDownSession(true, begun);
    running = false;
    mode = kNormal;
}

void WaveOutPlayDevice::endHealing(DWORD begun) {
    if (lostSession != NULL) {
        // No heal call could be had for it: close it on a call of its own, not waited for.
        WaveOutCall* call = WaveOutCall::create(WaveOutCall::kClose, lostSession, format);
        if (call != NULL) {
            call->runWithin(0);
            call->release();
        }
        lostSession->release();
        lostSession = NULL;
    }
    if (healing == NULL) {
        return;
    }
    healing->cancel();
    healing->wait(remainingOf(kCloseWaitMs, begun));
    if (healing->abandon()) {
        // It had opened the device again: that session is closed like the one in use.
        WaveOutSession* healed = healing->takeOpened();
        if (healed != NULL) {
            if (session != NULL) {
                session->release();  // only while on trial; the heal closes the lost one
            }
            session = healed;
        }
    }
    healing->release();
    healing = NULL;
}

void WaveOutPlayDevice::shutDownSession(bool closeDevice, DWORD begun) {
    if (session == NULL) {
        return;
    }
    WaveOutCall* call = WaveOutCall::create(
        closeDevice ? WaveOutCall::kClose : WaveOutCall::kShutDown, session, format);
    bool inTime = false;
    if (call != NULL) {
        inTime = call->runWithin(remainingOf(kCloseWaitMs, begun));
        call->release();  // left behind, it closes the device once the device answers
    } else {
        session->shutDown(closeDevice);  // no memory for a call: done here, as best it can
        inTime = true;
    }
    if (closeDevice || !inTime) {
        session->release();
        session = NULL;
    }
}

std::int32_t WaveOutPlayDevice::doneIndex() const {
    return mode == kNormal ? session->doneIndex.load(std::memory_order_acquire) : pace.done();
}

std::int32_t WaveOutPlayDevice::playData(const void* data, std::int32_t bytes) {
    if (closed != 0 || !running) {
        return -1;
    }
    if (data == NULL && bytes > 0) {
        return -1;
    }
    if (bytes > 0) {
        const DWORD now = GetTickCount();
        if (mode == kNormal &&
            !pace.answers(session->doneIndex.load(std::memory_order_acquire), writeIndex, now)) {
            lose(now);
        }
        if (mode != kNormal) {
            heal(now);
        }
    }
    const char* source = static_cast<const char*>(data);
    std::int32_t remaining = bytes;
    std::int32_t taken = 0;
    while (remaining > 0) {
        const std::int32_t next = nextSlot(writeIndex);
        if (next == doneIndex()) {
            break;  // ring full; never wait
        }
        const std::int32_t n = remaining < kSlotBytes ? remaining : kSlotBytes;
        if (mode == kNormal) {
            if (!queue(*session, writeIndex, source + taken, n)) {
                const DWORD now = GetTickCount();
                lose(now);
                pace.take(writeIndex, static_cast<std::uint32_t>(n), now);  // at real-time rate
            }
        } else {
            pace.take(writeIndex, static_cast<std::uint32_t>(n), GetTickCount());
            // On trial, the device plays what it has room for; the ring keeps the clock's pace.
            if (mode == kTrial && nextSlot(session->writeIndex) !=
                                      session->doneIndex.load(std::memory_order_acquire)) {
                if (queue(*session, session->writeIndex, source + taken, n)) {
                    session->writeIndex = nextSlot(session->writeIndex);
                } else {
                    lose(GetTickCount());
                }
            }
        }
        writeIndex = next;
        remaining -= n;
        taken += n;
    }
    return remaining <= 0 ? bytes : 0;
}

bool WaveOutPlayDevice::queue(WaveOutSession& on, std::int32_t index, const char* data,
                              std::int32_t n) {
    WAVEHDR* header = &on.block->headers[index];
    if ((header->dwFlags & WHDR_PREPARED) != 0) {
        waveOutUnprepareHeader(on.waveOut, header, sizeof(WAVEHDR));
    }
    std::memcpy(header->lpData, data, static_cast<std::size_t>(n));
    header->dwBufferLength = static_cast<DWORD>(n);
    return waveOutPrepareHeader(on.waveOut, header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR &&
           waveOutWrite(on.waveOut, header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR;
}

void WaveOutPlayDevice::heal(DWORD now) {
    pace.release(writeIndex, now);
    if (mode == kLost) {
        if (healing == NULL) {
            if (since(lastHealTry, now) >= WaveOutCall::kReopenEveryMs) {
                WaveOutSession* lost = lostSession;
                lostSession = NULL;
                startHealing(lost, now);
            }
            return;
        }
        if (!healing->finished()) {
            return;
        }
        WaveOutSession* healed = healing->takeOpened();
        healing->release();
        healing = NULL;
        if (healed == NULL) {
            lastHealTry = now;  // no heal could be finished: tried again later
            return;
        }
        session = healed;
        session->writeIndex = 0;
        session->doneIndex.store(0, std::memory_order_relaxed);
        pace.beginTrial(now);
        mode = kTrial;
        return;
    }
    // On trial.
    if (!pace.answers(session->doneIndex.load(std::memory_order_acquire), session->writeIndex,
                      now)) {
        lose(now);
        return;
    }
    if (pace.trialPassed(now)) {
        // It plays: the ring is the device's again, with what the device holds in flight.
        writeIndex = session->writeIndex;
        mode = kNormal;
    }
}

void WaveOutPlayDevice::lose(DWORD now) {
    if (mode == kNormal) {
        // What the device held in flight is paced from its last progress, as if it had been
        // playing all along: the time the stall took is made up.
        const std::int32_t done = session->doneIndex.load(std::memory_order_acquire);
        pace.lose(done, now);
        for (std::int32_t i = done; i != writeIndex; i = nextSlot(i)) {
            pace.take(i, session->block->headers[i].dwBufferLength, now);
        }
    } else {
        pace.loseAgain(now);
    }
    mode = kLost;
    WaveOutSession* lost = session;
    session = NULL;
    startHealing(lost, now);
}

void WaveOutPlayDevice::startHealing(WaveOutSession* lost, DWORD now) {
    lastHealTry = now;
    WaveOutCall* call = WaveOutCall::create(WaveOutCall::kHeal, lost, format);
    if (call != NULL && call->start()) {
        healing = call;
        if (lost != NULL) {
            lost->release();  // the heal closes it
        }
        return;
    }
    if (call != NULL) {
        call->release();
    }
    lostSession = lost;  // kept until a heal call can be had
}
