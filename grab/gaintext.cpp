// The texts and the Opus value of a gain; also compiled into the formats module, whose tags
// hold them.
#include "grab/replaygain.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// value with digits decimals, the decimal point a point in every locale.
std::string Fixed(double value, int digits) {
    char text[64];
    auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace

std::string GainText(double gain) {
    return Fixed(gain, 2) + " dB";
}

std::string PeakText(double peak) {
    return Fixed(peak, 6);
}

int R128Gain(double replayGain) {
    const double gain = replayGain + (kR128Reference - kReplayGainReference);
    return static_cast<int>(std::clamp(std::lround(gain * 256.0), -32768L, 32767L));
}
