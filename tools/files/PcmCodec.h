// Linear PCM as the library carries it (little-endian; 8-bit unsigned, wider signed) to and
// from 32-bit samples scaled to the full int32 range, so every depth converts exactly.
#pragma once

#include <cstddef>
#include <cstdint>

class PcmCodec {
  public:
    explicit PcmCodec(std::uint32_t bits) : bytes_(bits / 8) {}

    std::uint32_t bytesPerSample() const { return bytes_; }

    void decode(const std::uint8_t* in, std::size_t samples, std::int32_t* out) const;
    void encode(const std::int32_t* in, std::size_t samples, std::uint8_t* out) const;

    // A sample as a fraction of full scale, in [-1, 1).
    static double unit(std::int32_t sample) { return sample / 2147483648.0; }
    // The nearest sample to a fraction of full scale, clipped.
    static std::int32_t fromUnit(double value);

  private:
    std::uint32_t bytes_;
};
