#include "devices/DeviceProbe.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "cli/ToolError.h"
#include "terminal/Interrupt.h"

namespace probe {

namespace {

// Shared by the asking thread and the caller; the last one out frees it.
struct Answer {
    std::mutex lock;
    std::condition_variable done;
    bool given = false;
    std::string problem;
};

}  // namespace

std::string within(std::function<std::string()> ask, std::chrono::milliseconds deadline,
                   const std::string& noAnswer) {
    auto answer = std::make_shared<Answer>();
    std::thread([answer, ask = std::move(ask)] {
        std::string problem = ask();
        std::lock_guard<std::mutex> guard(answer->lock);
        answer->problem = std::move(problem);
        answer->given = true;
        answer->done.notify_all();
    }).detach();
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::unique_lock<std::mutex> guard(answer->lock);
    while (!answer->given) {
        if (interrupt::requested()) {
            guard.unlock();
            interrupt::finish(ToolError::kFailure);  // ends the process by the signal
        }
        if (std::chrono::steady_clock::now() >= end) {
            return noAnswer;
        }
        // The signal handler cannot notify: look for it every few milliseconds.
        answer->done.wait_for(guard, std::chrono::milliseconds(10));
    }
    return answer->problem;
}

}  // namespace probe
