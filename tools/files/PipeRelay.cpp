#include "files/PipeRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/ToolError.h"

namespace {

// Writes all of bytes; false when the reading end is gone (EPIPE) or another error.
bool writeAll(int fd, const char* data, std::size_t bytes) {
    while (bytes > 0) {
        ssize_t put = ::write(fd, data, bytes);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        bytes -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

PipeRelay::PipeRelay(int fd, std::string first, const std::string& name)
    : source_(fd), first_(std::move(first)) {
    int data[2];
    int stop[2];
    if (::pipe2(data, O_CLOEXEC) != 0) {
        throw ToolError::failure(name + ": " + std::strerror(errno));
    }
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        int error = errno;
        ::close(data[0]);
        ::close(data[1]);
        throw ToolError::failure(name + ": " + std::strerror(error));
    }
    readEnd_ = data[0];
    writeEnd_ = data[1];
    stopRead_ = stop[0];
    stopWrite_ = stop[1];
    // The relay takes no signal: Ctrl-C is the main thread's, and a closed reading end
    // shows as EPIPE (SIGPIPE is ignored by the tool, and blocked here all the same).
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        for (int f : {readEnd_, writeEnd_, stopRead_, stopWrite_}) {
            ::close(f);
        }
        throw ToolError::failure(name + ": no thread to read it with");
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

PipeRelay::~PipeRelay() {
    // Closing the reading end ends a write the relay is blocked in; the stop pipe a wait
    // for the source.
    ::close(readEnd_);
    char stop = 1;
    while (::write(stopWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(stopRead_);
    ::close(stopWrite_);
}

void PipeRelay::run() {
    std::vector<char> buffer(65536);
    bool open = writeAll(writeEnd_, first_.data(), first_.size());
    while (open) {
        pollfd fds[2] = {{source_, POLLIN, 0}, {stopRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_.store(errno, std::memory_order_release);
            break;
        }
        if (fds[1].revents != 0) {
            break;
        }
        ssize_t got = ::read(source_, buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got < 0) {
            error_.store(errno, std::memory_order_release);
            break;
        }
        if (got == 0) {
            break;
        }
        open = writeAll(writeEnd_, buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(writeEnd_);  // the end of the stream, as the reader sees it
}
