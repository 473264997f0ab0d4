/*
 * Uses an eventfd's counter as a flag that stays raised: writes add to it, polling leaves it
 * alone, and one read empties it.
 */
#include "alsa/AlsaWakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace platform {

AlsaWakeup::AlsaWakeup() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

AlsaWakeup::~AlsaWakeup() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void AlsaWakeup::raise() {
    const std::uint64_t one = 1;
    // A full counter still reads as readable, so a failed write changes nothing.
    ssize_t written = ::write(fd_, &one, sizeof one);
    (void)written;
}

void AlsaWakeup::clear() {
    std::uint64_t count = 0;
    // One read takes the whole count, so three raises need one clear; at zero the non-blocking
    // read fails at once.
    ssize_t got = ::read(fd_, &count, sizeof count);
    (void)got;
}

bool AlsaWakeup::waitFor(int timeoutMs) const {
    pollfd fd{fd_, POLLIN, 0};
    return ::poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN) != 0;
}

}  // namespace platform
