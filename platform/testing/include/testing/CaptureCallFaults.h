// Makes capture-buffer calls on one input endpoint's objects fail, for as long as it lives,
// to exercise their callers' error paths. All members are safe on any thread.
#pragma once

#include <map>
#include <mutex>
#include <set>

#include "endpoints/EndpointResult.h"
#include "endpoints/InputEndpoint.h"
#include "testing/StallSwitch.h"
#include "winapi/CaptureCallPolicy.h"

namespace platform {

using dsound::CaptureCall;

class CaptureCallFaults final : private dsound::CaptureCallPolicy {
  public:
    // Fails calls on endpoint's objects, which must outlive it; none until fail() says so.
    explicit CaptureCallFaults(const InputEndpoint& endpoint);
    ~CaptureCallFaults();
    CaptureCallFaults(const CaptureCallFaults&) = delete;
    CaptureCallFaults& operator=(const CaptureCallFaults&) = delete;

    // Makes the next `count` calls of that kind fail with result's HRESULT (count < 0: every
    // call until fail(call, EndpointResult::Ok)).
    void fail(CaptureCall call, EndpointResult result, int count = -1);

    // Makes every call of that kind hang, as on a sound server stopped with SIGSTOP, until
    // letGo(); the calls then go ahead. awaitHanging: until n calls hang (real time).
    void hang(CaptureCall call);
    void letGo();
    bool awaitHanging(int n) const { return hangs_.awaitWaiting(n); }
    // Whether a hanging call gave up waiting for letGo() at its generous deadline.
    bool hangOverran() const { return hangs_.overran(); }

  private:
    EndpointResult before(CaptureCall call) override;

    struct Failure {
        EndpointResult result = EndpointResult::Ok;
        int count = 0;
    };

    const InputEndpoint* const endpoint_;
    // Guards failures_: the test's thread and the callers of the capture objects.
    std::mutex lock_;
    std::map<CaptureCall, Failure> failures_;
    std::set<CaptureCall> hanging_;  // under lock_
    StallSwitch hangs_;
};

}  // namespace platform
