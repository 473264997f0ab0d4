// A headless sound server of a test's own, in a private directory, that the test may kill
// and start again. The same script CI uses starts it (.ci/pulse-start.sh --exec, or with
// QZV_TEST_SERVER=pipewire .ci/pipewire-start.sh --exec).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace devicetest {

class SoundServer {
  public:
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Whether a server program is installed at all.
    static bool installed();

    // Points this process's sound clients (ALSA's PulseAudio plugin) at this server. Call
    // before ALSA first reads its configuration.
    void pointClientsHere() const;

    // Starts the server and waits until it accepts clients; false at the deadline.
    bool start(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Kills it at once, as a crash would, and reaps it (stopped or not).
    void kill();
    // Stops it (SIGSTOP) as a hung server would be, and lets it go on (SIGCONT).
    void pause();
    void proceed();
    // Suspends its sink, as when the machine suspends the card, or ends that; true if done.
    bool suspendSink(bool suspended);
    bool running() const { return pid_ > 0; }

  private:
    std::string runtimeDir() const;  // where the server's socket is
    bool pipewireLinks() const;

    std::string dir_;
    pid_t pid_ = -1;
};

}  // namespace devicetest
