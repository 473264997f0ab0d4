// Where waveOut reports its calls: nowhere, unless the controls have installed observers
// (winapi/WaveOutObserver.h). The shared library never installs any.
#pragma once

#include <atomic>

#include "endpoints/OutputEndpoint.h"
#include "winapi/WaveOutObserver.h"

namespace platform {
namespace waveout {

using CallReporter = void (*)(const OutputEndpoint* endpoint, const Call& call);

// Set once by the controls, read by every caller of waveOut.
extern std::atomic<CallReporter> callReporter;

inline void reportCall(const OutputEndpoint* endpoint, const Call& call) {
    if (const CallReporter report = callReporter.load(std::memory_order_acquire)) {
        report(endpoint, call);
    }
}

}  // namespace waveout
}  // namespace platform
