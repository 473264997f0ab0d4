// The object behind a playback handle: owns one playback device, reached only through
// AudioPlayDevice.
#pragma once

#include "device/AudioHandle.h"
#include "device/AudioPlayDevice.h"

struct QZVAudioPlay : public AudioHandle {
    // Allocates the device; device stays NULL when that allocation fails.
    QZVAudioPlay();
    // Closes and deletes the device.
    ~QZVAudioPlay() override;
    QZVAudioPlay(const QZVAudioPlay&) = delete;
    QZVAudioPlay& operator=(const QZVAudioPlay&) = delete;

    AudioPlayDevice* device;  // caller's thread
};
