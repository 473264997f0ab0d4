#include "terminal/Interrupt.h"

#include <signal.h>

#include <atomic>
#include <cstdio>

namespace interrupt {

namespace {

// Written by the signal handler, read by the main thread.
std::atomic<bool> gRequested{false};
std::atomic<int> gSignal{0};  // the last one caught
static_assert(std::atomic<bool>::is_always_lock_free, "safe in a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "safe in a signal handler");

void onSignal(int number) {
    gSignal.store(number, std::memory_order_relaxed);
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
    signal(SIGXFSZ, SIG_IGN);  // so does a file past the size limit (File too large)
}

bool requested() {
    return gRequested.load(std::memory_order_relaxed);
}

int finish(int status) {
    int number = gSignal.load(std::memory_order_relaxed);
    if (!requested() || number == 0) {
        return status;
    }
    std::fflush(nullptr);
    signal(number, SIG_DFL);
    raise(number);
    return 128 + number;  // not reached: the default action of SIGINT and SIGTERM ends the process
}

}  // namespace interrupt
