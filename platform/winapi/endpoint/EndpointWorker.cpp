#include "endpoint/EndpointWorker.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

struct EndpointWorker::State {
    explicit State(const void* key) : endpoint(key) {}

    const void* const endpoint;
    std::thread thread;  // started by the constructor; joined by finish() or the list

    // Guards the rest: the owner's thread, the worker's thread and the list.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> calls;
    std::uint64_t queued = 0;  // calls queued, ever
    std::uint64_t ran = 0;     // calls run, ever
    bool late = false;         // a call missed its deadline; cleared once the queue is empty
    bool quit = false;         // finish(): end once the queue is empty
    bool ended = false;        // the thread has left its loop
};

namespace {

using State = EndpointWorker::State;

void serve(const std::shared_ptr<State>& s) {
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        s->changed.wait(lock, [&] { return !s->calls.empty() || s->quit; });
        if (s->calls.empty()) {
            break;
        }
        std::function<void()> call = std::move(s->calls.front());
        s->calls.pop_front();
        lock.unlock();
        try {
            call();
        } catch (...) {
            // A failing endpoint loses its call, not the thread.
        }
        call = nullptr;  // what the call owned goes now, outside the lock
        lock.lock();
        if (++s->ran == s->queued) {
            s->late = false;
        }
        s->changed.notify_all();
    }
    s->ended = true;
    s->changed.notify_all();
}

// A thread left busy may return into this library's code at any time, so the library must not
// be unmapped under it: once one is left, the library stays loaded for the life of the process.
void keepLibraryLoaded() {
    static const bool kept = [] {
        Dl_info info{};
        void* self = nullptr;
        if (dladdr(reinterpret_cast<void*>(&keepLibraryLoaded), &info) != 0 &&
            info.dli_fname != nullptr) {
            self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return self != nullptr;
    }();
    (void)kept;
}

bool ended(State& s) {
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.ended;
}

// Set once the list below is destroyed (the process exits): a device a host left open is
// closed after it, and its busy worker then just goes with the process. Constant-initialised.
std::atomic<bool> gListGone{false};

// Workers finished while still busy. Made on first use, so loading the library creates nothing.
class LeftWorkers {
  public:
    ~LeftWorkers() {
        gListGone.store(true);
        // The process exits: give each a moment to end, then let it go with the process.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        std::lock_guard<std::mutex> guard(mutex_);
        for (const std::shared_ptr<State>& s : left_) {
            bool done;
            {
                std::unique_lock<std::mutex> lock(s->mutex);
                done = s->changed.wait_until(lock, until, [&] { return s->ended; });
            }
            if (done) {
                s->thread.join();
            } else {
                s->thread.detach();
            }
        }
    }

    void adopt(std::shared_ptr<State> state) {
        keepLibraryLoaded();
        std::lock_guard<std::mutex> guard(mutex_);
        reap();
        left_.push_back(std::move(state));
    }

    bool stalled(const void* endpoint) {
        std::lock_guard<std::mutex> guard(mutex_);
        reap();
        return std::any_of(left_.begin(), left_.end(), [&](const std::shared_ptr<State>& s) {
            return s->endpoint == endpoint;
        });
    }

    int count() {
        std::lock_guard<std::mutex> guard(mutex_);
        reap();
        return static_cast<int>(left_.size());
    }

  private:
    // Joins the workers that have ended; their streams are closed.
    void reap() {
        auto done = std::partition(left_.begin(), left_.end(),
                                   [](const std::shared_ptr<State>& s) { return !ended(*s); });
        for (auto it = done; it != left_.end(); ++it) {
            (*it)->thread.join();
        }
        left_.erase(done, left_.end());
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<State>> left_;
};

LeftWorkers& leftWorkers() {
    static LeftWorkers list;
    return list;
}

}  // namespace

EndpointWorker::EndpointWorker(const void* endpoint) : state_(std::make_shared<State>(endpoint)) {
    // The list is made before a worker can be left to it, so it outlives what it holds.
    if (!gListGone.load()) {
        leftWorkers();
    }
    std::shared_ptr<State> shared = state_;
    state_->thread = std::thread([shared] { serve(shared); });
}

EndpointWorker::~EndpointWorker() {
    finish(std::chrono::milliseconds(0));
}

bool EndpointWorker::run(std::function<void()> call, std::chrono::milliseconds deadline) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.quit) {
        lock.unlock();
        call();  // finished already: nobody else will run it
        return true;
    }
    try {
        s.calls.push_back(std::move(call));
    } catch (const std::bad_alloc&) {
        lock.unlock();
        call();  // no room in the queue: better waited for than lost
        return true;
    }
    const std::uint64_t mine = ++s.queued;
    s.changed.notify_all();
    if (s.late) {
        return false;
    }
    if (!s.changed.wait_for(lock, deadline, [&] { return s.ran >= mine; })) {
        s.late = deadline.count() > 0;
        return false;
    }
    return true;
}

bool EndpointWorker::idle() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->ran == state_->queued;
}

void EndpointWorker::finish(std::chrono::milliseconds deadline) {
    bool busy;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        if (state_->quit) {
            return;
        }
        state_->quit = true;
        state_->changed.notify_all();
        busy = !state_->changed.wait_for(lock, deadline,
                                         [&] { return state_->ran == state_->queued; });
    }
    if (!busy) {
        state_->thread.join();  // nothing left to run: it ends at once
    } else if (gListGone.load()) {
        state_->thread.detach();
    } else {
        leftWorkers().adopt(state_);
    }
}

bool EndpointWorker::stalled(const void* endpoint) {
    return !gListGone.load() && leftWorkers().stalled(endpoint);
}

int EndpointWorker::abandoned() {
    return gListGone.load() ? 0 : leftWorkers().count();
}

}  // namespace platform
