// A real sound server for the playback tests: Debian's PulseAudio with one null sink, run by
// the test in a directory of its own (no D-Bus, no user session), and a recorder of what was
// played to that sink (parec on its monitor), as raw 16-bit stereo samples at 44100 Hz.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/childprocess.h"
#include "tests/support/scratch.h"

namespace testfiles {

class SoundServer {
  public:
    SoundServer() = default;
    ~SoundServer() { Stop(); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // pulseaudio and parec are installed.
    static bool Available();
    // Starts the server and waits until it answers. False (the reason in Log()) when it does not.
    bool Start();
    void Stop();
    // The server's address for PULSE_SERVER ("unix:<socket>").
    std::string Address() const;
    std::string Log() const;

    // Records the sink's monitor into a file; returns once the recorder is connected and samples
    // arrive, so nothing played afterwards is missed.
    bool StartRecording();
    // Waits (ten seconds at most) until the recording has grown by at least that much and ends
    // in a tenth of a second of silence: what played before is then in it. False otherwise.
    bool AwaitSilence(std::chrono::milliseconds more);
    // Stops the recorder and returns every byte it recorded.
    std::string StopRecording();

  private:
    ScratchDir dir_;
    ChildProcess server_;
    ChildProcess recorder_;
};

// Why the recording does not hold the track's samples (16-bit stereo bytes) unchanged from its
// first to its last; "" when it does. When a stream starts, the server rewinds the sink and
// replays the moment with the new samples, but the monitor has already passed that moment on as
// silence: so up to a tenth of a second of the track's start may be heard as silence, never as
// anything else. The track must be longer than ten sectors.
std::string WhyTrackNotHeard(const std::string& recording, const std::string& track);

}  // namespace testfiles
