/*
 * Reduces a channel layout to two weights per input channel, worked out once in the constructor,
 * so that the sample loop only multiplies and adds. The constructor uses the given map or, failing
 * that, the order from wavOrder(); weightsOf() gives each place its raw weights, which are then
 * divided by their side's sum. apply() reads those weights and changes no state, so one object can
 * mix any number of consecutive blocks.
 */
#include "files/StereoDownmix.h"

#include <sndfile.h>

#include <cmath>

#include "files/PcmCodec.h"

namespace {

constexpr double kSurround = 0.7071067811865476;  // -3 dB

// known tells a place that is silent on purpose (the low-frequency channel, 0 and 0) from one with
// no entry in the table; only the latter makes the constructor reject a map.
struct Weights {
    double left;
    double right;
    bool known;
};

Weights weightsOf(int place) {
    switch (place) {
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT:
            return {1, 0, true};
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT:
            return {0, 1, true};
        case SF_CHANNEL_MAP_MONO:
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER:
        case SF_CHANNEL_MAP_REAR_CENTER:
        case SF_CHANNEL_MAP_TOP_CENTER:
        case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
        case SF_CHANNEL_MAP_TOP_REAR_CENTER:
            return {kSurround, kSurround, true};
        case SF_CHANNEL_MAP_REAR_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
        case SF_CHANNEL_MAP_SIDE_LEFT:
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
        case SF_CHANNEL_MAP_TOP_REAR_LEFT:
            return {kSurround, 0, true};
        case SF_CHANNEL_MAP_REAR_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
        case SF_CHANNEL_MAP_SIDE_RIGHT:
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
            return {0, kSurround, true};
        case SF_CHANNEL_MAP_LFE:
            return {0, 0, true};
        default:
            return {0, 0, false};
    }
}

// The default branch serves eight channels and also every count without a case; the constructor
// then cuts or pads the list to the real count.
std::vector<int> wavOrder(std::uint32_t channels) {
    const int fl = SF_CHANNEL_MAP_FRONT_LEFT, fr = SF_CHANNEL_MAP_FRONT_RIGHT,
              fc = SF_CHANNEL_MAP_FRONT_CENTER, lfe = SF_CHANNEL_MAP_LFE,
              bl = SF_CHANNEL_MAP_REAR_LEFT, br = SF_CHANNEL_MAP_REAR_RIGHT,
              bc = SF_CHANNEL_MAP_REAR_CENTER, sl = SF_CHANNEL_MAP_SIDE_LEFT,
              sr = SF_CHANNEL_MAP_SIDE_RIGHT;
    switch (channels) {
        case 3:
            return {fl, fr, fc};
        case 4:
            return {fl, fr, bl, br};
        case 5:
            return {fl, fr, fc, bl, br};
        case 6:
            return {fl, fr, fc, lfe, bl, br};
        case 7:
            return {fl, fr, fc, lfe, bc, sl, sr};
        default:
            return {fl, fr, fc, lfe, bl, br, sl, sr};
    }
}

}  // namespace

StereoDownmix::StereoDownmix(std::uint32_t channels, const std::vector<int>& map)
    : channels_(channels), left_(channels), right_(channels) {
    // One unknown place rejects the whole map, since mixing its places with WAV's could put two
    // channels in one spot.
    bool usable = map.size() == channels;
    for (std::size_t c = 0; usable && c < map.size(); ++c) {
        usable = weightsOf(map[c]).known;
    }
    std::vector<int> places = usable ? map : wavOrder(channels);
    // With ten channels the last two become SF_CHANNEL_MAP_INVALID, which weighs 0 on both sides.
    places.resize(channels, SF_CHANNEL_MAP_INVALID);  // past eight: left out
    double leftSum = 0;
    double rightSum = 0;
    for (std::uint32_t c = 0; c < channels; ++c) {
        Weights w = weightsOf(places[c]);
        left_[c] = w.left;
        right_[c] = w.right;
        leftSum += w.left;
        rightSum += w.right;
    }
    for (std::uint32_t c = 0; c < channels; ++c) {
        // For 5.1 the left sum is 1 + 0.707 + 0.707 = 2.414, so front left ends at 0.414 and
        // centre and rear left at 0.293 each. A side that no channel feeds has sum 0 and stays
        // silent instead of dividing by zero.
        left_[c] = leftSum > 0 ? left_[c] / leftSum : 0;
        right_[c] = rightSum > 0 ? right_[c] / rightSum : 0;
    }
}

void StereoDownmix::apply(const std::int32_t* in, std::size_t frames, std::int32_t* out) const {
    for (std::size_t f = 0; f < frames; ++f, in += channels_, out += 2) {
        double left = 0;
        double right = 0;
        for (std::uint32_t c = 0; c < channels_; ++c) {
            left += left_[c] * in[c];
            right += right_[c] * in[c];
        }
        // Dividing by 2^31 maps the 32-bit range to -1 up to just under 1.
        out[0] = PcmCodec::fromUnit(left / 2147483648.0);
        out[1] = PcmCodec::fromUnit(right / 2147483648.0);
    }
}
