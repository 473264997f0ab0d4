#include "waveout/CallObserverHook.h"

namespace platform {
namespace waveout {

std::atomic<CallReporter> callReporter{nullptr};

}  // namespace waveout
}  // namespace platform
