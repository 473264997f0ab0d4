// The capture-call policies installed, by endpoint; part of the stand-in's controls.
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "dsound/CapturePolicyHook.h"
#include "winapi/CaptureCallPolicy.h"

namespace platform {
namespace dsound {

namespace {

// Guarded by lock: the threads installing policies and every caller of the capture objects.
// Held while a policy is asked, so one that has been removed is never asked again.
struct Policies {
    std::mutex lock;
    std::vector<std::pair<const InputEndpoint*, CaptureCallPolicy*>> byEndpoint;
};

Policies& policies() {
    static Policies all;
    return all;
}

EndpointResult ask(const InputEndpoint* endpoint, CaptureCall call) {
    Policies& all = policies();
    std::lock_guard<std::mutex> guard(all.lock);
    for (const auto& entry : all.byEndpoint) {
        if (entry.first == endpoint) {
            return entry.second->before(call);
        }
    }
    return EndpointResult::Ok;
}

}  // namespace

void setCaptureCallPolicy(const InputEndpoint* endpoint, CaptureCallPolicy* policy) {
    Policies& all = policies();
    std::lock_guard<std::mutex> guard(all.lock);
    auto& list = all.byEndpoint;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [endpoint](const auto& entry) { return entry.first == endpoint; }),
               list.end());
    if (policy != nullptr) {
        list.emplace_back(endpoint, policy);
    }
    policyAsker.store(&ask, std::memory_order_release);
}

}  // namespace dsound
}  // namespace platform
