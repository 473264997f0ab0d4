/*
 * Decodes captured bytes once and feeds the same samples to the level meter and the tone analyser,
 * whose results summary() words.
 */
#include "sessions/CaptureMonitor.h"

#include "terminal/FormatText.h"

// The buffer is cut to whole frames: with 6-byte frames, 32768 becomes 32766. samples_ is sized
// from bytes_ and codec_, so those must stay declared before it.
CaptureMonitor::CaptureMonitor(CaptureSession& capture)
    : capture_(capture),
      codec_(capture.format().bitsPerSample),
      bytes_(32768 - 32768 % capture.format().blockAlign()),
      samples_(bytes_.size() / codec_.bytesPerSample()),
      meter_(capture.format().channels),
      tone_(capture.format().samplesPerSec, capture.format().channels) {}

void CaptureMonitor::consume(std::size_t bytes) {
    std::size_t frames = bytes / capture_.format().blockAlign();
    codec_.decode(bytes_.data(), frames * capture_.format().channels, samples_.data());
    meter_.add(samples_.data(), frames);
    tone_.add(samples_.data(), frames);
}

std::string CaptureMonitor::summary() const {
    if (!tone_.heardSound()) {
        return "heard silence";
    }
    std::string out = "heard " + text::seconds(tone_.soundSeconds()) + ", peak " +
                      text::dbfs(meter_.peak()) + ", RMS " + text::dbfs(tone_.soundRms());
    // A frequency of 0 is left out of the text.
    if (tone_.frequency() > 0) {
        out += ", " + text::oneDecimal(tone_.frequency()) + " Hz";
    }
    return out;
}
