// The desktop's sound output for a track played from a disc image or from a drive that has no
// audio play of its own: one playback stream of 16-bit stereo samples at 44100 Hz on the sound
// server (PulseAudio's simple API). Internal to the CD layer.
#pragma once

#include <cstddef>
#include <string>

struct pa_simple;

class SoundOutput {
  public:
    SoundOutput() = default;
    ~SoundOutput() { Close(); }
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Connects to the sound server (PULSE_SERVER, else the user's own) and opens the stream.
    // False, with the server's reason in *reason, when there is no server or it refuses.
    bool Open(const std::string& streamName, std::string* reason);
    bool IsOpen() const { return stream_ != nullptr; }
    // Blocks while the server's buffer is full. False when the server has gone.
    bool Write(const void* data, std::size_t bytes, std::string* reason);
    // Waits until everything written has been played.
    void Drain();
    // Drops what the server still holds, so a stop is heard at once.
    void Flush();
    void Close();

  private:
    pa_simple* stream_ = nullptr;
};
