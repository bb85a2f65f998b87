// The loudness measured through libebur128.
#include "grab/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

constexpr unsigned kChannels = 2;
constexpr unsigned long kSampleRate = 44100;
constexpr std::size_t kPairBytes = 4;

}  // namespace

struct LoudnessState {
    ebur128_state* meter = nullptr;
    ~LoudnessState() {
        if (meter != nullptr)
            ebur128_destroy(&meter);
    }
};

LoudnessState* StartLoudness() {
    // The gated blocks are kept as a list, not a histogram: exact, and a disc's worth of them is
    // about a megabyte.
    ebur128_state* meter = ebur128_init(kChannels, kSampleRate, EBUR128_MODE_I);
    if (meter == nullptr)
        return nullptr;
    auto* state = new (std::nothrow) LoudnessState{meter};
    if (state == nullptr)
        ebur128_destroy(&meter);
    return state;
}

double AddLoudness(LoudnessState* state, const std::uint8_t* pcm, std::size_t pairs) {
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
        ebur128_add_frames_short(state->meter, samples, n);
        done += n;
    }
    return largest / 32768.0;
}

bool LoudnessOf(LoudnessState* const* states, std::size_t count, double* lufs) {
    std::vector<ebur128_state*> meters;
    for (std::size_t i = 0; i < count; ++i)
        meters.push_back(states[i]->meter);
    *lufs = -HUGE_VAL;
    return !meters.empty() &&
           ebur128_loudness_global_multiple(meters.data(), meters.size(), lufs) == EBUR128_SUCCESS;
}

void EndLoudness(LoudnessState* state) {
    delete state;
}
