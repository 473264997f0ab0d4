/*
 * Runs one slow waveOut action on a session and keeps what it yields. Each call holds its own
 * session reference, so the owner may let go at a deadline while run is still working. A finished
 * result is read through result or takeOpened; for an abandoned call, leftBehind closes what
 * remains.
 */
#include "playback/WaveOutCall.h"

#include <new>

WaveOutCall* WaveOutCall::create(Action action, WaveOutSession* session,
                                 const WAVEFORMATEX& format) {
    HANDLE cancelled = NULL;
    // Only a heal loops, so only it needs an event to be stopped by.
    if (action == kHeal) {
        cancelled = CreateEventA(NULL, TRUE, FALSE, NULL);
        if (cancelled == NULL) {
            return NULL;
        }
    }
    WaveOutCall* call = new (std::nothrow) WaveOutCall(action, session, format, cancelled);
    // Once constructed, the call owns the event and its destructor closes it; here no call exists
    // to do so.
    if (call == NULL && cancelled != NULL) {
        CloseHandle(cancelled);
    }
    return call;
}

WaveOutCall::WaveOutCall(Action action, WaveOutSession* session, const WAVEFORMATEX& format,
                         HANDLE cancelled)
    : action_(action),
      format_(format),
      session_(session),
      opened_(NULL),
      result_(MMSYSERR_ERROR),
      cancelled_(cancelled) {
    if (session_ != NULL) {
        session_->addRef();
    }
}

WaveOutCall::~WaveOutCall() {
    if (opened_ != NULL) {
        opened_->release();
        opened_ = NULL;
    }
    if (session_ != NULL) {
        session_->release();
        session_ = NULL;
    }
    if (cancelled_ != NULL) {
        CloseHandle(cancelled_);
    }
}

// Clearing the field hands the reference over, so the destructor does not release it too.
WaveOutSession* WaveOutCall::takeOpened() {
    WaveOutSession* opened = opened_;
    opened_ = NULL;
    return opened;
}

void WaveOutCall::cancel() {
    if (cancelled_ != NULL) {
        SetEvent(cancelled_);
    }
}

void WaveOutCall::run() {
    switch (action_) {
        case kOpen:
            result_ = session_->open(format_);
            break;
        case kShutDown:
            // The device stays open, so a later start can allocate a new block on it.
            session_->shutDown(false);
            break;
        case kClose:
            session_->shutDown(true);
            break;
        case kHeal:
            heal();
            break;
    }
}

void WaveOutCall::leftBehind() {
    // Nobody takes what the call got, and the owner has let the session go: close it here.
    if (session_ != NULL && action_ != kHeal) {
        session_->shutDown(true);
    }
    if (opened_ != NULL) {
        opened_->shutDown(true);
    }
}

void WaveOutCall::heal() {
    if (session_ != NULL) {
        session_->shutDown(true);  // the lost device: this may wait until it answers again
    }
    while (WaitForSingleObject(cancelled_, 0) == WAIT_TIMEOUT) {
        WaveOutSession* session = WaveOutSession::create();
        if (session != NULL) {
            if (session->open(format_) == MMSYSERR_NOERROR && session->allocateBlock()) {
                // The reference from create passes to opened_, so this path does not release it.
                opened_ = session;
                return;
            }
            session->shutDown(true);  // opened without a block, or nothing at all
            session->release();
        }
        // Sleeps between tries, yet cancel ends it at once. The event is manual-reset, so it stays
        // set for the loop's test to see.
        WaitForSingleObject(cancelled_, kReopenEveryMs);
    }
}
