// Chooses the process-wide default devices. Tests and tools install endpoints here; the
// shared library never exports this. With nothing installed, the default is the platform's
// own device where one is built in, and otherwise there is none.
#pragma once

#include <memory>

#include "endpoints/InputEndpoint.h"
#include "endpoints/OutputEndpoint.h"

namespace platform {

// Installs (or, with nullptr, removes) the default output endpoint. Streams already open keep
// the endpoint they were opened on. Any thread.
void setDefaultOutput(std::shared_ptr<OutputEndpoint> endpoint);
void setDefaultInput(std::shared_ptr<InputEndpoint> endpoint);

// Whether the platform's own devices (ALSA's "default" PCM, where built with ALSA) answer
// when nothing is installed. On by default; a test that needs no device at all, whatever
// the machine has, turns it off and back on. Any thread.
void setBuiltinDevices(bool enabled);

// The endpoint the next waveOutOpen / DirectSoundCaptureCreate uses, or nullptr for none.
std::shared_ptr<OutputEndpoint> defaultOutput();
std::shared_ptr<InputEndpoint> defaultInput();

}  // namespace platform
