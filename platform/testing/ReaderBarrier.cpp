/*
 * Polls the running streams' targets with a pause of at least 100 microseconds between rounds; the
 * check comes before the deadline test, so even a zero timeout gets one look.
 */
#include "testing/ReaderBarrier.h"

#include <thread>

#include "virtual/VirtualInput.h"
#include "winapi/CaptureReader.h"

namespace platform {

bool awaitReaderIdle(const VirtualInput& input, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!input.everyRunningTarget(&dsound::readerIdle)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

}  // namespace platform
