// Chooses the process-wide default devices. Tests and tools install endpoints here; the
// shared library never exports this. With nothing installed, the default is the platform's
// own device where one is built in, and otherwise there is none.
#pragma once

#include <memory>
#include <string>

#include "endpoints/InputEndpoint.h"
#include "endpoints/OutputEndpoint.h"

namespace platform {

// Installs (or, with nullptr, removes) the default output endpoint. Streams already open keep
// the endpoint they were opened on. Any thread.
void setDefaultOutput(std::shared_ptr<OutputEndpoint> endpoint);
void setDefaultInput(std::shared_ptr<InputEndpoint> endpoint);

// Whether the platform's own devices (a sound server's default sink and source whenever a
// PulseAudio-protocol server answers, else ALSA's "default" PCM, where built with them) answer
// when nothing is installed. On by default; a test that needs no device at all, whatever
// the machine has, turns it off and back on. Any thread.
void setBuiltinDevices(bool enabled);

// The platform's own device of that name, for a host that lets its user choose one: an ALSA
// PCM ("hw:0", "plughw:0,0", "pulse") where built with ALSA, else nullptr. Nothing is opened
// or installed: whether the name answers shows when a stream opens. Any thread.
std::shared_ptr<OutputEndpoint> namedOutput(const std::string& name);
std::shared_ptr<InputEndpoint> namedInput(const std::string& name);

// The endpoint the next waveOutOpen / DirectSoundCaptureCreate uses, or nullptr for none.
std::shared_ptr<OutputEndpoint> defaultOutput();
std::shared_ptr<InputEndpoint> defaultInput();

}  // namespace platform
