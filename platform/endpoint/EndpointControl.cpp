/*
 * Holds one output and one input endpoint behind a single mutex. The setters replace them and the
 * getters hand out shared copies, so an endpoint already handed out outlives its replacement.
 * Until a setter runs, its getter returns null.
 */
#include "endpoint/EndpointControl.h"

#include <mutex>
#include <utility>

namespace platform {

namespace {

// Constant-initialised, so loading the library creates nothing.
std::mutex gLock;
std::shared_ptr<OutputEndpoint> gOutput;
std::shared_ptr<InputEndpoint> gInput;

}  // namespace

void setDefaultOutput(std::shared_ptr<OutputEndpoint> endpoint) {
    std::lock_guard<std::mutex> guard(gLock);
    gOutput = std::move(endpoint);
}

void setDefaultInput(std::shared_ptr<InputEndpoint> endpoint) {
    std::lock_guard<std::mutex> guard(gLock);
    gInput = std::move(endpoint);
}

std::shared_ptr<OutputEndpoint> defaultOutput() {
    std::lock_guard<std::mutex> guard(gLock);
    return gOutput;
}

std::shared_ptr<InputEndpoint> defaultInput() {
    std::lock_guard<std::mutex> guard(gLock);
    return gInput;
}

}  // namespace platform
