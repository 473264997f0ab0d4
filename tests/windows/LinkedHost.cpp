// The linked host as a C++ program, for MinGW's -static link: it leans on the C++ runtime (a
// vector, owning handles, an exception for a wrong result), which -static links into the
// program, so it imports no libstdc++ or libgcc DLL; without -static it would need them beside
// it. It plays half a second of a 440 Hz tone and opens and closes a capture, calling all ten
// exports, and exits 0 when every result is the documented one. Exit 77: no output device.
#include <qzvaudio.h>

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

struct Destroy {
    void operator()(void* handle) const { QZVAudioPlay_destroy(handle); }
};

struct WrongResult : std::runtime_error {
    explicit WrongResult(int code) : std::runtime_error("wrong result"), code(code) {}
    int code;
};

void expect(bool ok, int code) {
    if (!ok) {
        throw WrongResult(code);
    }
}

constexpr int kRate = 44100;
constexpr int kBlock = 4096;

// 16-bit stereo, half a second.
std::vector<int16_t> tone() {
    std::vector<int16_t> samples(kRate);
    for (size_t i = 0; i < samples.size(); i += 2) {
        samples[i] = samples[i + 1] =
            static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / 2 / kRate));
    }
    return samples;
}

int playTone() {
    std::unique_ptr<QZVAudioPlay, Destroy> play(QZVAudioPlay_create());
    expect(play != nullptr, 1);
    const int32_t status = QZVAudioPlay_init(play.get(), 2, kRate, 16);
    if (status == -1) {
        return 77;
    }
    expect(status == 0, 2);
    const std::vector<int16_t> samples = tone();
    const char* bytes = reinterpret_cast<const char*>(samples.data());
    const int32_t total = static_cast<int32_t>(samples.size() * sizeof samples[0]);
    for (int32_t sent = 0, waits = 0; sent < total;) {
        const int32_t piece = total - sent < kBlock ? total - sent : kBlock;
        const int32_t queued = QZVAudioPlay_playData(play.get(), bytes + sent, piece);
        if (queued == piece) {
            sent += piece;
        } else {
            expect(queued == 0 && ++waits < 500, 3);
            Sleep(10);  // the ring is full: the device takes a block every 23 ms
        }
    }
    Sleep(250);
    expect(QZVAudioPlay_deinit(play.get()) == 0, 4);
    expect(QZVAudioPlay_destroy(play.release()) == 0, 4);
    return 0;
}

void openCapture() {
    std::unique_ptr<QZVAudioCapture, Destroy> capture(QZVAudioCapture_create());
    unsigned char buffer[16];
    expect(capture != nullptr &&
               QZVAudioCapture_init(capture.get(), 2, kRate, 16, nullptr, nullptr) == 0,
           5);
    expect(QZVAudioCapture_getData(capture.get(), buffer, sizeof buffer) == -1, 6);
    Sleep(100);
    expect(QZVAudioCapture_deinit(capture.get()) == 0, 7);
    expect(QZVAudioCapture_destroy(capture.release()) == 0, 7);
}

}  // namespace

int main() {
    try {
        openCapture();
        return playTone();
    } catch (const WrongResult& failure) {
        return failure.code;
    }
}
