// ReplayGain 2.0: each track's loudness (EBU R128 integrated loudness, libebur128) measured on
// the audio as its spool holds it, and the album's over the run's tracks. The reference is
// -18 LUFS; the peak is the sample peak (the largest sample, 1.0 at full scale), not the
// oversampled true peak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr double kReplayGainReference = -18.0;  // LUFS
// The loudness Opus gains are relative to (RFC 7845).
inline constexpr double kR128Reference = -23.0;  // LUFS

struct ReplayGainValue {
    bool known = false;  // false for silence, which no gain brings to the reference
    double gain = 0;     // dB: reference - loudness
    double peak = 0;
};

class LoudnessMeter;
struct FormatsApi;
struct LoudnessState;
// The album's gain and peak: the loudness of all the tracks' audio together (their gated blocks
// pooled) and the largest of their peaks. Not known when a meter was not started.
ReplayGainValue AlbumReplayGain(std::span<const LoudnessMeter> tracks);

// The loudness of one track, measured by the formats module (grab/formats.h). Movable, not
// copyable; frees libebur128's state with it.
class LoudnessMeter {
  public:
    LoudnessMeter() = default;
    ~LoudnessMeter();
    LoudnessMeter(LoudnessMeter&& other) noexcept;
    LoudnessMeter& operator=(LoudnessMeter&& other) noexcept;
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Starts a measure of 44.1 kHz stereo; false when libebur128 has no memory for it (or the
    // formats module could not be loaded).
    bool Start();
    bool Started() const { return state_ != nullptr; }
    // Interleaved 16-bit little-endian stereo pairs, as the disc holds them.
    void Add(const std::uint8_t* pcm, std::size_t pairs);
    // The track's gain and peak; not known before Start, or for silence.
    ReplayGainValue Track() const;
    double Peak() const { return peak_; }

  private:
    friend ReplayGainValue AlbumReplayGain(std::span<const LoudnessMeter> tracks);
    const FormatsApi* api_ = nullptr;
    LoudnessState* state_ = nullptr;  // the module's, over libebur128's
    double peak_ = 0;
};

// The texts of the tags, whatever the locale: "-4.07 dB" and "0.291652".
std::string GainText(double gain);
std::string PeakText(double peak);
// An Opus gain tag's value: the gain to -23 LUFS in 1/256 dB (Q7.8), kept within 16 bits.
int R128Gain(double replayGain);
