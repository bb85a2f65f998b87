// The loudness of a track through libebur128: the formats module's side of LoudnessMeter
// (grab/replaygain.h), which the run reaches through the module's table.
#pragma once

#include <cstddef>
#include <cstdint>

struct LoudnessState;

// A measure of 44.1 kHz stereo; nullptr when libebur128 has no memory for it.
LoudnessState* StartLoudness();
// Adds interleaved 16-bit little-endian stereo pairs; the largest sample among them (1.0 at full
// scale).
double AddLoudness(LoudnessState* state, const std::uint8_t* pcm, std::size_t pairs);
// The integrated loudness (LUFS) of the audio of all of them together, their gated blocks
// pooled; false when it has none (silence gives -inf and true).
bool LoudnessOf(LoudnessState* const* states, std::size_t count, double* lufs);
void EndLoudness(LoudnessState* state);
