// Makes capture-buffer calls on one input endpoint's objects fail, for as long as it lives,
// to exercise their callers' error paths. All members are safe on any thread.
#pragma once

#include <map>
#include <mutex>

#include "endpoints/EndpointResult.h"
#include "endpoints/InputEndpoint.h"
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
};

}  // namespace platform
