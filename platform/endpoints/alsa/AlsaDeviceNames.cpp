/*
 * Lists audio devices in two ways: by alsa-lib's PCM name hints, and by walking the sound cards
 * and each card's PCM devices through its control interface. Neither way opens a PCM. Failures are
 * not reported to the caller: the list comes back empty or shorter, or an entry lacks its details.
 */
#include "alsa/AlsaDeviceNames.h"

#include <cstdlib>
#include <string>

#include "alsa/AlsaLib.h"
#include "alsa/AlsaQuietScope.h"

namespace platform {

namespace {

// A hint's field, freed as alsa-lib asks; empty when the hint has none.
std::string hintField(void* hint, const char* field) {
    char* value = snd_device_name_get_hint(hint, field);
    if (value == nullptr) {
        return {};
    }
    std::string text = value;
    std::free(value);
    return text;
}

// Whether card's PCM device plays or captures: it has a subdevice for that direction.
bool hasDirection(snd_ctl_t* ctl, int device, snd_pcm_stream_t stream) {
    snd_pcm_info_t* info = nullptr;
    if (snd_pcm_info_malloc(&info) < 0) {
        return false;
    }
    // Device, subdevice and stream form the question. The query fails when the device has no such
    // direction, and that failure is the answer; a failed allocation also reads as no.
    snd_pcm_info_set_device(info, static_cast<unsigned>(device));
    snd_pcm_info_set_subdevice(info, 0);
    snd_pcm_info_set_stream(info, stream);
    const bool has = snd_ctl_pcm_info(ctl, info) >= 0;
    snd_pcm_info_free(info);
    return has;
}

}  // namespace

std::vector<NamedDevice> alsaNamedDevices() {
    std::vector<NamedDevice> devices;
    AlsaQuietScope quiet;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) {
        return devices;
    }
    // The hint array ends with a null pointer. The whole array is freed after the loop, so
    // skipping an entry without a name leaks nothing.
    for (void** hint = hints; *hint != nullptr; ++hint) {
        NamedDevice device;
        device.name = hintField(*hint, "NAME");
        if (device.name.empty()) {
            continue;
        }
        device.description = hintField(*hint, "DESC");
        // Puts the description on one line: "Card\nFront" becomes "Card / Front". The search
        // resumes at the replaced position, which no longer holds a line break, so the loop moves
        // on.
        for (auto at = device.description.find('\n'); at != std::string::npos;
             at = device.description.find('\n', at)) {
            device.description.replace(at, 1, " / ");
        }
        const std::string io = hintField(*hint, "IOID");  // none: both directions
        device.output = io.empty() || io == "Output";
        device.input = io.empty() || io == "Input";
        devices.push_back(std::move(device));
    }
    snd_device_name_free_hint(hints);
    return devices;
}

std::vector<CardDevice> alsaCardDevices() {
    std::vector<CardDevice> devices;
    AlsaQuietScope quiet;
    // -1 asks for the first card, and snd_card_next() sets -1 again after the last, which ends the
    // loop. The device loop below works the same way.
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        const std::string name = "hw:" + std::to_string(card);
        if (snd_ctl_open(&ctl, name.c_str(), 0) < 0) {
            // One card that cannot be opened does not end the listing; card already holds its
            // number, so the next call goes past it.
            continue;
        }
        snd_ctl_card_info_t* cardInfo = nullptr;
        if (snd_ctl_card_info_malloc(&cardInfo) < 0 || snd_ctl_card_info(ctl, cardInfo) < 0) {
            snd_ctl_card_info_free(cardInfo);
            snd_ctl_close(ctl);
            continue;
        }
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
            CardDevice found;
            found.card = card;
            found.device = device;
            found.cardId = snd_ctl_card_info_get_id(cardInfo);
            found.cardName = snd_ctl_card_info_get_name(cardInfo);
            found.output = hasDirection(ctl, device, SND_PCM_STREAM_PLAYBACK);
            found.input = hasDirection(ctl, device, SND_PCM_STREAM_CAPTURE);
            // A second query for id and name, since hasDirection() keeps only yes or no. It asks
            // for playback when the device has it, otherwise capture, because a query for a
            // missing direction would fail. If it fails anyway, the device is still listed,
            // without these two fields set.
            snd_pcm_info_t* info = nullptr;
            if (snd_pcm_info_malloc(&info) >= 0) {
                snd_pcm_info_set_device(info, static_cast<unsigned>(device));
                snd_pcm_info_set_stream(
                    info, found.output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE);
                if (snd_ctl_pcm_info(ctl, info) >= 0) {
                    found.deviceId = snd_pcm_info_get_id(info);
                    found.deviceName = snd_pcm_info_get_name(info);
                }
                snd_pcm_info_free(info);
            }
            devices.push_back(std::move(found));
        }
        snd_ctl_card_info_free(cardInfo);
        snd_ctl_close(ctl);
    }
    return devices;
}

}  // namespace platform
