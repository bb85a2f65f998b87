// ReplayGain: the loudness measured by the formats module (libebur128) and the gains.
#include "grab/replaygain.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "grab/formats.h"

namespace {

// The gain is the distance to the reference: a loudness of -14 LUFS gives -18 - (-14) = -4 dB, one
// of -23 gives +5 dB. A loudness that is not finite leaves known false and the gain and peak at 0.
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

LoudnessMeter::~LoudnessMeter() {
    // A moved-from meter holds no state, so each state is ended once, by the meter that has it
    // last.
    if (state_ != nullptr)
        api_->endLoudness(state_);
}

LoudnessMeter::LoudnessMeter(LoudnessMeter&& other) noexcept
    : api_(other.api_), state_(std::exchange(other.state_, nullptr)), peak_(other.peak_) {}

LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&& other) noexcept {
    // Without this test a self-assignment would end the state and then keep the pointer to it.
    if (this != &other) {
        if (state_ != nullptr)
            api_->endLoudness(state_);
        api_ = other.api_;
        state_ = std::exchange(other.state_, nullptr);
        peak_ = other.peak_;
    }
    return *this;
}

bool LoudnessMeter::Start() {
    // A second Start drops the earlier measure, ended through the api_ that made it, before api_
    // is set anew.
    if (state_ != nullptr)
        api_->endLoudness(state_);
    state_ = nullptr;
    peak_ = 0;
    // Only a run that writes tags measures, and its encoder has loaded the module already.
    std::string why;
    api_ = LoadFormats(&why);
    if (api_ == nullptr)
        return false;
    state_ = api_->startLoudness();
    return state_ != nullptr;
}

void LoudnessMeter::Add(const std::uint8_t* pcm, std::size_t pairs) {
    if (state_ == nullptr || pairs == 0)
        return;
    peak_ = std::max(peak_, api_->addLoudness(state_, pcm, pairs));
}

ReplayGainValue LoudnessMeter::Track() const {
    double loudness = -HUGE_VAL;
    if (state_ == nullptr || !api_->loudnessOf(&state_, 1, &loudness))
        return ReplayGainValue{};
    return GainOf(loudness, peak_);
}

ReplayGainValue AlbumReplayGain(std::span<const LoudnessMeter> tracks) {
    std::vector<LoudnessState*> states;
    double peak = 0;
    for (const LoudnessMeter& track : tracks) {
        // One meter without a state makes the whole album unknown, rather than a gain over some of
        // its tracks.
        if (!track.Started())
            return ReplayGainValue{};
        states.push_back(track.state_);
        peak = std::max(peak, track.Peak());
    }
    double loudness = -HUGE_VAL;
    // The empty test must come first: front() of an empty span is undefined.
    if (states.empty() || !tracks.front().api_->loudnessOf(states.data(), states.size(), &loudness))
        return ReplayGainValue{};
    return GainOf(loudness, peak);
}
