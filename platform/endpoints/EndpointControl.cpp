#include "endpoints/EndpointControl.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "DefaultInputEndpoint.h"
#include "DefaultOutputEndpoint.h"
#if QZV_WITH_ALSA
#include "alsa/AlsaInputEndpoint.h"
#include "alsa/AlsaOutputEndpoint.h"
#endif

namespace platform {

namespace {

// Constant-initialised, so loading the library creates nothing.
std::mutex gLock;
std::shared_ptr<OutputEndpoint> gOutput;
std::shared_ptr<InputEndpoint> gInput;
std::atomic<bool> gBuiltin{true};  // any thread

}  // namespace

void setDefaultOutput(std::shared_ptr<OutputEndpoint> endpoint) {
    std::lock_guard<std::mutex> guard(gLock);
    gOutput = std::move(endpoint);
}

void setDefaultInput(std::shared_ptr<InputEndpoint> endpoint) {
    std::lock_guard<std::mutex> guard(gLock);
    gInput = std::move(endpoint);
}

namespace {

// The platform's own devices, made on first use: a sound server's default sink and source
// when one answers, else ALSA's "default" PCM, where built with either.
std::shared_ptr<OutputEndpoint> builtinOutput() {
    if (!gBuiltin.load()) {
        return nullptr;
    }
#if QZV_WITH_ALSA || QZV_WITH_PULSE
    static const std::shared_ptr<OutputEndpoint> chosen = std::make_shared<DefaultOutputEndpoint>();
    return chosen;
#else
    return nullptr;
#endif
}

std::shared_ptr<InputEndpoint> builtinInput() {
    if (!gBuiltin.load()) {
        return nullptr;
    }
#if QZV_WITH_ALSA || QZV_WITH_PULSE
    static const std::shared_ptr<InputEndpoint> chosen = std::make_shared<DefaultInputEndpoint>();
    return chosen;
#else
    return nullptr;
#endif
}

}  // namespace

std::shared_ptr<OutputEndpoint> namedOutput(const std::string& name) {
#if QZV_WITH_ALSA
    return std::make_shared<AlsaOutputEndpoint>(name);
#else
    (void)name;
    return nullptr;
#endif
}

std::shared_ptr<InputEndpoint> namedInput(const std::string& name) {
#if QZV_WITH_ALSA
    return std::make_shared<AlsaInputEndpoint>(name);
#else
    (void)name;
    return nullptr;
#endif
}

void setBuiltinDevices(bool enabled) {
    gBuiltin.store(enabled);
}

std::shared_ptr<OutputEndpoint> defaultOutput() {
    {
        // The lock ends with this block, so the first construction of the ALSA endpoint runs
        // without gLock held.
        std::lock_guard<std::mutex> guard(gLock);
        if (gOutput) {
            return gOutput;
        }
    }
    return builtinOutput();
}

std::shared_ptr<InputEndpoint> defaultInput() {
    {
        std::lock_guard<std::mutex> guard(gLock);
        if (gInput) {
            return gInput;
        }
    }
    return builtinInput();
}

}  // namespace platform
