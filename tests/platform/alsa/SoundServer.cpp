/*
 * Runs one sound server as a child process in a private temporary folder and controls it with
 * signals and pactl. The folder lives as long as the object, so clients pointed at its socket once
 * find each restarted server at the same path. pid_ is above zero only while a child is held, and
 * pausing, resuming and killing do nothing otherwise. The environment switch is read afresh on
 * each call, so it must not change while an object is in use.
 */
#include "SoundServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace devicetest {

namespace {

// Connects rather than looking for the file, because a killed server leaves its socket file behind
// and only a live listener takes a connection.
bool accepts(const std::string& socketPath) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the zeroed array holds keeps the path terminated.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// QZV_TEST_SERVER=pipewire (a test's own switch) runs PipeWire's PulseAudio-protocol server in
// place of PulseAudio, by .ci/pipewire-start.sh, with its socket one folder down.
bool pipewire() {
    const char* server = std::getenv("QZV_TEST_SERVER");
    return server != nullptr && std::strcmp(server, "pipewire") == 0;
}

const char* startScript() {
    return pipewire() ? QZV_PIPEWIRE_START_SCRIPT : QZV_PULSE_START_SCRIPT;
}

}  // namespace

// PipeWire's server links streams once its session manager has chosen the null sink; the
// default source is then set to its monitor, as pipewire-start.sh does when it returns.
bool SoundServer::pipewireLinks() const {
    // The && makes the result zero only when the sink is the default and the source was set too.
    return std::system(
               "pactl info 2>/dev/null | grep -q '^Default Sink: qzv_sink$' && "
               "pactl set-default-source qzv_sink.monitor >/dev/null 2>&1") == 0;
}

SoundServer::SoundServer() {
    char pattern[] = "/tmp/qzv-server.XXXXXX";
    // On failure dir_ stays empty, which makes start() return false and the destructor remove
    // nothing.
    if (mkdtemp(pattern) != nullptr) {
        dir_ = pattern;
    }
}

SoundServer::~SoundServer() {
    // The server has to be gone before its folder is removed, or it could still write there.
    kill();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool SoundServer::installed() {
    const char* program = pipewire() ? "pipewire" : "pulseaudio";
    for (const std::string dir : {"/usr/bin/", "/usr/local/bin/"}) {
        const std::string path = dir + program;
        if (::access(path.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

std::string SoundServer::runtimeDir() const {
    return pipewire() ? dir_ + "/pulse" : dir_;
}

void SoundServer::pointClientsHere() const {
    setenv("PULSE_SERVER", ("unix:" + runtimeDir() + "/native").c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", runtimeDir().c_str(), 1);
}

bool SoundServer::start(std::chrono::milliseconds deadline) {
    if (dir_.empty()) {
        return false;
    }
    kill();
    const std::string log = dir_ + "/server.log";
    pid_ = ::fork();
    if (pid_ == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0 && in >= 0) {
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execl("/bin/bash", "bash", startScript(), dir_.c_str(), "--exec",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ < 0) {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        // pactl runs only after the socket accepts, so a PipeWire start may need several 50 ms
        // rounds between the two.
        if (accepts(runtimeDir() + "/native") && (!pipewire() || pipewireLinks())) {
            return true;
        }
        int status = 0;
        // A child that ended early, for example with 127 when bash could not be run, fails the
        // start without using up the deadline. It is reaped here, so pid_ is cleared lest a later
        // kill() signal a reused process number.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill();
    return false;
}

void SoundServer::pause() {
    if (pid_ > 0) {
        ::kill(pid_, SIGSTOP);
    }
}

void SoundServer::proceed() {
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
    }
}

bool SoundServer::suspendSink(bool suspended) {
    // The clients of this process are pointed here already (pointClientsHere).
    const std::string command =
        std::string("pactl suspend-sink qzv_sink ") + (suspended ? "1" : "0") + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void SoundServer::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // SIGKILL also ends a stopped process, so this blocking wait returns after pause() too.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

}  // namespace devicetest
