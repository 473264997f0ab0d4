#include "waveout/HandBackThread.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace platform {

namespace {

struct Shared {
    std::mutex lifecycle;  // join() and leave(): the thread's start and end
    int devices = 0;       // joined and not left, under lifecycle
    std::thread thread;    // under lifecycle

    std::mutex lock;  // the queue; taken after a device's own lock, never before it
    std::condition_variable wake;
    HandBackThread::Job* head = nullptr;
    HandBackThread::Job* tail = nullptr;
    bool quit = false;
};

// Never destroyed: a host that exits with a device open leaves the thread waiting on it, and
// the queue must outlive it. In static storage, so making it allocates nothing.
Shared& shared() {
    alignas(Shared) static unsigned char storage[sizeof(Shared)];
    static Shared* const made = new (storage) Shared();
    return *made;
}

thread_local bool tOnThread = false;

}  // namespace

void HandBackThread::serve() {
    tOnThread = true;
    Shared& s = shared();
    std::unique_lock<std::mutex> lock(s.lock);
    for (;;) {
        s.wake.wait(lock, [&s] { return s.head != nullptr || s.quit; });
        if (s.head == nullptr) {
            return;
        }
        Job* job = s.head;
        s.head = job->next_;
        if (s.head == nullptr) {
            s.tail = nullptr;
        }
        job->next_ = nullptr;
        job->queued_ = false;
        lock.unlock();
        // Off the queue but alive: a device ends only once its WOM_CLOSE is delivered here.
        job->handBack();
        lock.lock();
    }
}

void HandBackThread::join() {
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lifecycle);
    if (!s.thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(s.lock);
            s.quit = false;
        }
        s.thread = std::thread(serve);
    }
    ++s.devices;
}

void HandBackThread::leave() {
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lifecycle);
    // Not the last on the thread itself: a callback's own device is still open. Were it so,
    // the thread would be kept for the next device rather than join itself.
    if (--s.devices != 0 || onThread()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.quit = true;
    }
    s.wake.notify_all();
    s.thread.join();
}

void HandBackThread::queue(Job* job) {
    Shared& s = shared();
    {
        std::lock_guard<std::mutex> lock(s.lock);
        if (job->queued_) {
            return;
        }
        job->queued_ = true;
        job->next_ = nullptr;
        if (s.tail == nullptr) {
            s.head = job;
        } else {
            s.tail->next_ = job;
        }
        s.tail = job;
    }
    s.wake.notify_one();
}

void HandBackThread::dequeue(Job* job) {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!job->queued_) {
        return;
    }
    Job* before = nullptr;
    for (Job* at = s.head; at != job; at = at->next_) {
        before = at;
    }
    (before == nullptr ? s.head : before->next_) = job->next_;
    if (s.tail == job) {
        s.tail = before;
    }
    job->next_ = nullptr;
    job->queued_ = false;
}

bool HandBackThread::onThread() {
    return tOnThread;
}

}  // namespace platform
