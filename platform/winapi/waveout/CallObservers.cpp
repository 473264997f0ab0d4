// The observers installed on waveOut, by endpoint; part of the stand-in's controls.
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "waveout/CallObserverHook.h"
#include "winapi/WaveOutObserver.h"

namespace platform {
namespace waveout {

namespace {

// Guarded by lock: the threads installing observers and every caller of waveOut. Held while a
// call is delivered, so an observer that has been removed is never called again.
struct Observers {
    std::mutex lock;
    std::vector<std::pair<const OutputEndpoint*, CallObserver*>> byEndpoint;
};

Observers& observers() {
    static Observers all;
    return all;
}

void deliver(const OutputEndpoint* endpoint, const Call& call) {
    Observers& all = observers();
    std::lock_guard<std::mutex> guard(all.lock);
    for (const auto& entry : all.byEndpoint) {
        if (entry.first == nullptr || entry.first == endpoint) {
            entry.second->onCall(call);
        }
    }
}

}  // namespace

void observeCalls(const OutputEndpoint* endpoint, CallObserver* observer) {
    Observers& all = observers();
    std::lock_guard<std::mutex> guard(all.lock);
    auto& list = all.byEndpoint;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [endpoint](const auto& entry) { return entry.first == endpoint; }),
               list.end());
    if (observer != nullptr) {
        list.emplace_back(endpoint, observer);
    }
    callReporter.store(&deliver, std::memory_order_release);
}

}  // namespace waveout
}  // namespace platform
