// Records the waveOut calls made on one output endpoint's devices (or on every endpoint's)
// for as long as it lives, so a test can check which calls the library made, in what order
// and with what result. All members are safe on any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "endpoints/OutputEndpoint.h"
#include "endpoints/PcmFormat.h"
#include "winapi/WaveOutObserver.h"

namespace platform {

class WaveOutCallLog final : private waveout::CallObserver {
  public:
    // A recorded waveOut call; name is the function's name.
    struct Call {
        std::string name;
        const void* header = nullptr;
        std::uint32_t result = 0;  // the MMRESULT returned
        std::uint32_t value = 0;
        PcmFormat format;
    };

    // Records the calls on every endpoint, e.g. one a tool wraps around the test's device.
    WaveOutCallLog();
    // Records the calls on endpoint's devices and its waveOutOpens, which must outlive it.
    explicit WaveOutCallLog(const OutputEndpoint& endpoint);
    ~WaveOutCallLog();
    WaveOutCallLog(const WaveOutCallLog&) = delete;
    WaveOutCallLog& operator=(const WaveOutCallLog&) = delete;

    // The record, oldest first.
    std::vector<Call> calls() const;
    std::vector<std::string> callNames() const;      // the names of calls(), for order checks
    std::vector<PcmFormat> openFormats() const;      // the format of every waveOutOpen
    std::vector<std::uint32_t> openResults() const;  // and what it returned
    void clear();

  private:
    void onCall(const waveout::Call& call) override;

    const OutputEndpoint* const endpoint_;
    // Guards calls_: the callers of waveOut and the test's thread.
    mutable std::mutex lock_;
    std::vector<Call> calls_;
};

}  // namespace platform
