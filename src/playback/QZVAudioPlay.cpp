/*
 * Ties the device's life to its handle, closing before deletion since its destructor releases
 * nothing.
 */
#include "playback/QZVAudioPlay.h"

#include <new>

#include "playback/WaveOutPlayDevice.h"

QZVAudioPlay::QZVAudioPlay() : device(new (std::nothrow) WaveOutPlayDevice()) {}

QZVAudioPlay::~QZVAudioPlay() {
    if (device != nullptr) {
        device->close();
        delete device;
        device = nullptr;
    }
}
