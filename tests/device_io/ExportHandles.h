// A playback and a capture handle for one test, destroyed however the test ends. Declare
// what the capture callback writes into before it, so the handles go first.
#pragma once

#include "qzvaudio.h"

namespace devicetest {

struct ExportHandles {
    QZVAudioPlay* play = QZVAudioPlay_create();
    QZVAudioCapture* capture = QZVAudioCapture_create();

    ExportHandles() = default;
    ExportHandles(const ExportHandles&) = delete;
    ExportHandles& operator=(const ExportHandles&) = delete;
    ~ExportHandles() {
        QZVAudioPlay_destroy(play);
        QZVAudioCapture_destroy(capture);
    }
};

}  // namespace devicetest
