// A thread of one stream's own that makes the stand-in's slow calls into an endpoint (opening,
// resetting, starting, stopping and closing a stream), one after another, while the caller
// waits for each at most a deadline. A device that stops answering (a sound server stopped
// with SIGSTOP) then holds this thread, never the host's: a call that misses its deadline goes
// on here, and the calls after it queue behind it without being waited for.
//
// Ended with finish(), a worker whose calls are done is joined; one still busy is left to a
// process-wide list that joins it once its calls are done (the device answered), or as the
// library unloads. While such a worker is busy its endpoint is taken as not answering.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// How long the stand-in waits for one of a device's calls before it leaves the call to the
// worker: an open (a sound server takes a moment to take a new client on), and any other
// call, such as a reset's or a close's, which a host's deinit makes in a row.
constexpr std::chrono::milliseconds kOpenWait{2000};
constexpr std::chrono::milliseconds kCloseWait{200};

class EndpointWorker {
  public:
    // endpoint names the endpoint whose calls this worker makes (for stalled()); not used.
    explicit EndpointWorker(const void* endpoint);
    // finish() without waiting: joins the thread if it is idle, else leaves it to the list.
    ~EndpointWorker();
    EndpointWorker(const EndpointWorker&) = delete;
    EndpointWorker& operator=(const EndpointWorker&) = delete;

    // Queues call behind those queued before and waits until it has run or deadline has
    // passed; true when it has run. While an earlier call is still running past its
    // deadline, returns false at once. call runs on the worker's thread and may outlive the
    // caller's frame: it owns (or shares) everything it touches. A call that throws counts as
    // run; the exception is dropped. Runs call on the calling thread when it cannot be queued
    // (no memory) or the worker has finished.
    bool run(std::function<void()> call, std::chrono::milliseconds deadline);

    // Whether every call queued so far has run.
    bool idle() const;

    // Ends the thread once its calls have run: joins it if that happens within deadline, and
    // otherwise hands it to the process-wide list. Runs once; later calls do nothing.
    void finish(std::chrono::milliseconds deadline);

    // Whether a worker of endpoint left to the list is still busy: the device does not answer,
    // so a new open need not wait for it too. Joins every listed worker that has ended.
    static bool stalled(const void* endpoint);

    // Workers left to the list and not yet ended, on every endpoint.
    static int abandoned();

    struct State;  // shared with the thread, which may outlive this object

  private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
