/*
 * Prints the device listings and filters them by the command they were asked for with. runListing
 * first tells what serves the default devices, then prints the cards, the named devices or both,
 * as the options ask. Every device found passes through wanted, so play sees outputs, record sees
 * inputs and other commands see either.
 */
#include "commands/DeviceListing.h"

#include <cstdio>

#include "devices/DeviceChoice.h"

namespace {

bool wanted(const Options& options, const DeviceChoice::Listed& device) {
    if (options.command == "play") {
        return device.output;
    }
    if (options.command == "record") {
        return device.input;
    }
    return device.output || device.input;
}

// Called only for devices that wanted let through with either direction accepted, so the last
// case, "capture", is never reached by a device with neither.
const char* directions(const DeviceChoice::Listed& device) {
    return device.output && device.input ? "playback and capture"
           : device.output               ? "playback"
                                         : "capture";
}

// Which endpoint serves the default devices, and the sound server's sinks and sources when it
// is a server: what PULSE_SINK and PULSE_SOURCE choose from, not names -D takes.
void listServing(const Options& options) {
    std::vector<DeviceChoice::Listed> server;
    // This call also fills server, so it has to come before the loop; if it adds nothing, only the
    // default line is printed.
    std::printf("default: %s\n", DeviceChoice::defaultServedBy(&server).c_str());
    for (const auto& device : server) {
        if (wanted(options, device)) {
            std::printf("    %s %s%s%s\n", device.output ? "sink" : "source", device.name.c_str(),
                        device.description.empty() ? "" : ": ", device.description.c_str());
        }
    }
}

}  // namespace

int runListing(const Options& options) {
    // True when the command does not itself fix a direction; each card's line then has to name its
    // own.
    const bool both = options.command != "play" && options.command != "record";
    if (options.listCards || options.listNames) {
        listServing(options);
    }
    if (options.listCards) {
        const auto cards = DeviceChoice::cardDevices();
        bool any = false;
        std::printf("**** List of %s Hardware Devices ****\n",
                    options.command == "play"     ? "PLAYBACK"
                    : options.command == "record" ? "CAPTURE"
                                                  : "PLAYBACK and CAPTURE");
        for (const auto& card : cards) {
            if (wanted(options, card)) {
                // For play, a card "X" named hw:0 prints as "X (-D hw:0)"; without a fixed
                // direction it prints as "X (playback and capture) (-D hw:0)".
                std::printf("%s%s%s%s (-D %s)\n", card.description.c_str(), both ? " (" : "",
                            both ? directions(card) : "", both ? ")" : "", card.name.c_str());
                any = true;
            }
        }
        if (!any) {
            // The heading may still sit in stdout's buffer while stderr is written at once;
            // flushing keeps the heading ahead of the message when both go to the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "qzvaudio: no sound cards found (-L lists the other devices)\n");
        }
    }
    if (options.listNames) {
        for (const auto& device : DeviceChoice::namedDevices()) {
            if (wanted(options, device)) {
                std::printf("%s\n", device.name.c_str());
                if (!device.description.empty()) {
                    std::printf("    %s\n", device.description.c_str());
                }
            }
        }
        // The tool's own devices, which no configuration lists.
        std::printf(
            "virtual[:MS]\n    qzvaudio's virtual cable: what plays is captured MS "
            "milliseconds later\n");
        std::printf("wav:PATH\n    qzvaudio's WAV file: plays into PATH, or records from it\n");
    }
    return 0;
}
