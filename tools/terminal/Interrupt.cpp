#include "terminal/Interrupt.h"

#include <signal.h>

#include <atomic>

namespace interrupt {

namespace {

// Written by the signal handler, read by the main thread.
std::atomic<bool> gRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "safe in a signal handler");

void onSignal(int) {
    gRequested.store(true, std::memory_order_relaxed);
}

}  // namespace

void install() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // the second signal takes the default action
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as a write error instead
}

bool requested() {
    return gRequested.load(std::memory_order_relaxed);
}

}  // namespace interrupt
