// The devices the platform knows by name, for a host that lets its user choose one: the PCM
// names its configuration defines, and the sound cards' own devices. Empty where there are
// none (built without ALSA). Any thread; each call asks the platform afresh.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct NamedDevice {
    std::string name;         // what namedOutput() and namedInput() take: "pulse", "hw:CARD=x"
    std::string description;  // its lines joined by " / ", or empty
    bool output = true;       // it plays
    bool input = true;        // it captures
};

// The PCM names ALSA's configuration defines and offers (as its hints list them).
std::vector<NamedDevice> namedDevices();

struct CardDevice {
    int card = 0;
    int device = 0;
    std::string cardId;    // "PCH"
    std::string cardName;  // "HDA Intel PCH"
    std::string deviceId;
    std::string deviceName;
    bool output = false;
    bool input = false;
};

// Every PCM device of every sound card, "hw:CARD,DEVICE" by number.
std::vector<CardDevice> cardDevices();

// The sound server that serves the default devices whenever one answers: which server it is,
// its default sink and source, and every sink and source it has, by the names PULSE_SINK and
// PULSE_SOURCE take (outputs are sinks, inputs sources). answers is false where none answers,
// and ALSA's default PCM serves, or where built without the server's endpoints. Connects, asks
// and lets go, waiting a few seconds at most. Any thread.
struct ServerDevices {
    bool answers = false;
    std::string server;  // its name and version: "pulseaudio 16.1"
    std::string defaultSink;
    std::string defaultSource;
    std::vector<NamedDevice> devices;  // the sinks, then the sources
};

ServerDevices serverDevices();

}  // namespace platform
