/*
 * Starts the tool as a child process and drives it through three pipes, one for each standard
 * stream. The constructor forks and keeps the parent's ends; write() and signal() act on the
 * running child; finish() feeds the rest of the input while it drains both outputs, then reaps the
 * child and turns its wait status into one number. run() is the constructor followed by finish(),
 * while runOnTerminal() shares only the argument building and the deadline. A descriptor of -1
 * means closed, and pid_ is -1 once finish() has reaped the child, so the destructor then has
 * nothing to kill.
 */
#include "ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Counted from the start of a reading loop, not from the fork.
constexpr auto kDeadline = std::chrono::seconds(60);

// The pointers in argv lead into keep, so the caller must hold keep unchanged until execv has run.
std::vector<char*> argvFor(const std::vector<std::string>& args, std::vector<std::string>& keep) {
    keep = args;
    keep.insert(keep.begin(), QZV_TOOL_PATH);
    std::vector<char*> argv;
    for (auto& a : keep) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return argv;
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

ToolRunner::ToolRunner(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& stdinPath) {
    // A tool that exits before reading all its input is a failed case, not a dead test.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
        throw std::runtime_error("pipe");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        const int input = stdinPath.empty() ? in[0] : ::open(stdinPath.c_str(), O_RDONLY);
        ::dup2(input, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // A child that kept in[1] open would never see the end of its own input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            ::close(fd);
        }
        // putenv stores the pointer itself; the strings live in the child's copy of env until
        // execv.
        for (const auto& e : env) {
            ::putenv(const_cast<char*>(e.c_str()));
        }
        std::vector<std::string> keep;
        auto argv = argvFor(args, keep);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed here first, or finish() would never read an end of file.
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
}

ToolRunner::~ToolRunner() {
    closeFd(in_);
    closeFd(out_);
    closeFd(err_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ToolRunner::signal(int number) {
    ::kill(pid_, number);
}

void ToolRunner::write(const std::string& bytes) {
    std::size_t written = 0;
    // A pipe may take only part of the bytes, so the loop goes on from what was written; a failed
    // write closes the input for good.
    while (in_ >= 0 && written < bytes.size()) {
        ssize_t put = ::write(in_, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            closeFd(in_);
            break;
        }
        written += static_cast<std::size_t>(put);
    }
}

ToolResult ToolRunner::finish(const std::string& input) {
    ToolResult result;
    std::size_t written = 0;
    if (input.empty()) {
        closeFd(in_);
    } else {
        ::fcntl(in_, F_SETFL, O_NONBLOCK);
    }
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    // The end of both outputs ends the loop, not the exit of the child.
    while (out_ >= 0 || err_ >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            result.err += "\n[killed at the test's deadline]";
            break;
        }
        pollfd fds[3];
        int n = 0;
        for (int fd : {out_, err_}) {
            if (fd >= 0) {
                fds[n++] = pollfd{fd, POLLIN, 0};
            }
        }
        // Input goes out only when the pipe has room, so a tool busy printing cannot block the
        // test against itself.
        if (in_ >= 0) {
            fds[n++] = pollfd{in_, POLLOUT, 0};
        }
        ::poll(fds, static_cast<nfds_t>(n), 100);
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == in_) {
                ssize_t put = ::write(in_, input.data() + written, input.size() - written);
                if (put > 0) {
                    written += static_cast<std::size_t>(put);
                }
                if (put < 0 || written == input.size()) {
                    closeFd(in_);
                }
                continue;
            }
            char buffer[65536];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            bool isOut = fds[i].fd == out_;
            if (got <= 0) {
                closeFd(isOut ? out_ : err_);
            } else {
                (isOut ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    // The tool may close its outputs and still be reading; an open input would then hang wait4.
    closeFd(in_);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid_, &status, 0, &usage);
    result.maxResidentKb = usage.ru_maxrss;
    pid_ = -1;
    // A child killed by SIGINT (2) gives 130, the same as one that exits with 130.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ToolResult ToolRunner::run(const std::vector<std::string>& args, const std::string& input,
                           const std::vector<std::string>& env) {
    ToolRunner runner(args, env);
    return runner.finish(input);
}

ToolResult ToolRunner::runOnTerminal(const std::vector<std::string>& args) {
    std::vector<std::string> keep;
    auto argv = argvFor(args, keep);
    int terminal = -1;
    pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ToolResult result;
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fd{terminal, POLLIN, 0};
        // A timeout after 100 ms leads back to the deadline check.
        if (::poll(&fd, 1, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // EIO once the tool has exited and the terminal closed
        }
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
