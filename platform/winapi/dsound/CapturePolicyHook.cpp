#include "dsound/CapturePolicyHook.h"

namespace platform {
namespace dsound {

std::atomic<PolicyAsker> policyAsker{nullptr};

}  // namespace dsound
}  // namespace platform
