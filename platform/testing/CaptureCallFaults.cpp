/*
 * Scripts failures and hangs for one endpoint's capture calls. It registers itself as that
 * endpoint's policy while it lives; before() first waits out a hang, then answers with the
 * scripted result.
 */
#include "testing/CaptureCallFaults.h"

namespace platform {

CaptureCallFaults::CaptureCallFaults(const InputEndpoint& endpoint) : endpoint_(&endpoint) {
    dsound::setCaptureCallPolicy(endpoint_, this);
}

CaptureCallFaults::~CaptureCallFaults() {
    dsound::setCaptureCallPolicy(endpoint_, nullptr);
}

void CaptureCallFaults::fail(CaptureCall call, EndpointResult result, int count) {
    std::lock_guard<std::mutex> guard(lock_);
    Failure& f = failures_[call];
    f.result = result;
    // A count of 2 fails two calls and then lets them pass; a negative count is never used up, and
    // Ok cancels the failure.
    f.count = result == EndpointResult::Ok ? 0 : count;
}

void CaptureCallFaults::hang(CaptureCall call) {
    std::lock_guard<std::mutex> guard(lock_);
    hanging_.insert(call);
    hangs_.hold();
}

void CaptureCallFaults::letGo() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        hanging_.clear();
    }
    hangs_.release();
}

EndpointResult CaptureCallFaults::before(CaptureCall call) {
    bool hangs;
    {
        std::lock_guard<std::mutex> guard(lock_);
        hangs = hanging_.count(call) != 0;
    }
    // Waits without lock_, which letGo() needs before it can release the hang. The failure is
    // looked up afterwards, so one set meanwhile still applies.
    if (hangs) {
        hangs_.pass();
    }
    std::lock_guard<std::mutex> guard(lock_);
    auto found = failures_.find(call);
    if (found == failures_.end() || found->second.count == 0) {
        return EndpointResult::Ok;
    }
    if (found->second.count > 0) {
        --found->second.count;
    }
    return found->second.result;
}

}  // namespace platform
