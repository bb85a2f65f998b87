// ReplayGain measured through libebur128.
#include "grab/replaygain.h"

#include <ebur128.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "grab/burst.h"

namespace {

constexpr unsigned kChannels = 2;
constexpr unsigned long kSampleRate = 44100;
constexpr std::size_t kPairBytes = 4;

// value with digits decimals, the decimal point a point in every locale.
std::string Fixed(double value, int digits) {
    char text[64];
    auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

ReplayGainValue GainOf(double loudness, double peak) {
    ReplayGainValue value;
    // Silence, gated out entirely, has no loudness to speak of.
    if (!std::isfinite(loudness))
        return value;
    value.known = true;
    value.gain = kReplayGainReference - loudness;
    value.peak = peak;
    return value;
}

}  // namespace

struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    ~State() {
        if (meter != nullptr)
            ebur128_destroy(&meter);
    }
};

LoudnessMeter::~LoudnessMeter() {
    delete state_;
}

LoudnessMeter::LoudnessMeter(LoudnessMeter&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), peak_(other.peak_) {}

LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&& other) noexcept {
    if (this != &other) {
        delete state_;
        state_ = std::exchange(other.state_, nullptr);
        peak_ = other.peak_;
    }
    return *this;
}

bool LoudnessMeter::Start() {
    delete state_;
    state_ = nullptr;
    peak_ = 0;
    // The gated blocks are kept as a list, not a histogram: exact, and a disc's worth of them is
    // about a megabyte.
    ebur128_state* meter = ebur128_init(kChannels, kSampleRate, EBUR128_MODE_I);
    if (meter == nullptr)
        return false;
    state_ = new (std::nothrow) State{meter};
    if (state_ == nullptr) {
        ebur128_destroy(&meter);
        return false;
    }
    return true;
}

void LoudnessMeter::Add(const std::uint8_t* pcm, std::size_t pairs) {
    if (state_ == nullptr || pairs == 0)
        return;
    // The disc's samples are little-endian; so is every machine this runs on, but the bytes are
    // read as such all the same, and the peak is taken on the way.
    constexpr std::size_t kBlock = 4096;
    short samples[kBlock * kChannels];
    int largest = 0;
    for (std::size_t done = 0; done < pairs;) {
        const std::size_t n = std::min(kBlock, pairs - done);
        const std::uint8_t* in = pcm + done * kPairBytes;
        for (std::size_t i = 0; i < n * kChannels; ++i) {
            const auto s = static_cast<std::int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
            samples[i] = s;
            largest = std::max(largest, std::abs(static_cast<int>(s)));
        }
        ebur128_add_frames_short(state_->meter, samples, n);
        done += n;
    }
    peak_ = std::max(peak_, largest / 32768.0);
}

ReplayGainValue LoudnessMeter::Track() const {
    double loudness = -HUGE_VAL;
    if (state_ == nullptr || ebur128_loudness_global(state_->meter, &loudness) != EBUR128_SUCCESS)
        return ReplayGainValue{};
    return GainOf(loudness, peak_);
}

ReplayGainValue AlbumReplayGain(std::span<const LoudnessMeter> tracks) {
    std::vector<ebur128_state*> states;
    double peak = 0;
    for (const LoudnessMeter& track : tracks) {
        if (!track.Started())
            return ReplayGainValue{};
        states.push_back(track.state_->meter);
        peak = std::max(peak, track.Peak());
    }
    double loudness = -HUGE_VAL;
    if (states.empty() || ebur128_loudness_global_multiple(states.data(), states.size(),
                                                           &loudness) != EBUR128_SUCCESS)
        return ReplayGainValue{};
    return GainOf(loudness, peak);
}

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
