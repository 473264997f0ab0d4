/*
 * Redraws one stderr line in place, with shown_ recording whether text remains to erase.
 */
#include "terminal/StatusLine.h"

#include <unistd.h>

#include <cstdio>

StatusLine::StatusLine(bool quiet) : enabled_(!quiet && ::isatty(STDERR_FILENO) == 1) {}

StatusLine::~StatusLine() {
    clear();
}

bool StatusLine::due() const {
    return enabled_ && std::chrono::steady_clock::now() - last_ >= std::chrono::milliseconds(100);
}

void StatusLine::show(const std::string& text) {
    if (!enabled_) {
        return;
    }
    last_ = std::chrono::steady_clock::now();
    // \033[K cuts off the tail of a longer previous text.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void StatusLine::clear() {
    // False if disabled or already cleared, so the destructor then writes nothing.
    if (shown_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }
}
