/*
 * Records when a device goes away and returns, and turns that into text for a status line and a
 * summary. wentAway and cameBack write the shared fields, with away_ deciding which of the two has
 * effect; status and summary only read them.
 */
#include "analysis/DeviceOutages.h"

#include <cstdio>

namespace {

// How long "back after" stays on the status line.
constexpr std::int64_t kShowBackMs = 5000;

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

std::string times(std::uint32_t n) {
    return n == 1 ? "once" : n == 2 ? "twice" : std::to_string(n) + " times";
}

}  // namespace

std::int64_t DeviceOutages::ms(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

void DeviceOutages::wentAway(Clock::time_point at) {
    if (away_.load()) {
        return;
    }
    // A repeated report during one outage returned above, so the first start time stands and the
    // outage counts once.
    awaySinceMs_.store(ms(at));
    count_.fetch_add(1);
    away_.store(true);
}

void DeviceOutages::cameBack(Clock::time_point at) {
    if (!away_.load()) {
        return;
    }
    // Both figures are stored before away_ clears, so a reader that sees the device back finds
    // this outage's values.
    lastOutageMs_.store(ms(at) - awaySinceMs_.load());
    backAtMs_.store(ms(at));
    away_.store(false);
}

std::string DeviceOutages::status(Clock::time_point now) const {
    if (away_.load()) {
        return name_ + " lost";
    }
    // Without an outage there is no return time to compare with.
    if (count_.load() > 0 && ms(now) - backAtMs_.load() < kShowBackMs) {
        return "back after " + seconds(double(lastOutageMs_.load()) / 1000);
    }
    return "";
}

std::string DeviceOutages::summary(double bytesPerSecond) const {
    const std::uint32_t n = count_.load();
    if (n == 0) {
        return "";
    }
    std::string text = ", " + name_ + " lost " + times(n);
    // The duration covers the latest outage only, not the sum.
    text += away_.load() ? ", still lost"
                         : ", back after " + seconds(double(lastOutageMs_.load()) / 1000);
    if (bytesPerSecond > 0) {
        text += ", " + seconds(double(lostBytes_.load()) / bytesPerSecond) + " of audio lost";
    }
    return text;
}
