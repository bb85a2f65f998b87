// The formats module, quillet-formats.so: the code that writes the encoded formats (the FLAC,
// Opus and Ogg Vorbis encoders, the tags of every encoded kind with their cover and ReplayGain,
// the loudness), with TagLib, libFLAC, libopusenc, libvorbisenc and libebur128 behind it. It is
// loaded by the first run that needs one of them, so a start, a scan, a lookup and a WAV or RAW
// grab map none of those libraries. The module is built with the program by the same compiler:
// its table takes and gives the core's own types.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "grab/audioencoder.h"
#include "grab/runsettings.h"
#include "grab/tags.h"

struct LoudnessState;

// What the module does, one entry each.
struct FormatsApi {
    std::uint32_t version;  // kFormatsVersion
    // The encoder of kind (kGrabFlac, kGrabOpus, kGrabVorbis) for a track of sectors and the
    // pieces it is cut into for threads encoder threads; nullptr for another kind. The caller
    // owns it.
    AudioEncoder* (*newEncoder)(int kind, const EncoderSettings& settings, std::uint32_t sectors,
                                std::uint32_t threads);
    std::uint32_t (*encoderPieces)(int kind, const EncoderSettings& settings, std::uint32_t sectors,
                                   std::uint32_t threads);
    // WriteTrackTags (grab/tags.h).
    int (*writeTags)(int fd, const std::string& path, TagFormat format, const TrackTags& tags,
                     std::string* why);
    // The loudness (grab/loudness.h).
    LoudnessState* (*startLoudness)();
    double (*addLoudness)(LoudnessState* state, const std::uint8_t* pcm, std::size_t pairs);
    bool (*loudnessOf)(LoudnessState* const* states, std::size_t count, double* lufs);
    void (*endLoudness)(LoudnessState* state);
};

// What the module calls back in the program: the status line and the message catalogue, which
// are the program's own (a copy in the module would be another, empty one).
struct FormatsHost {
    void (*reportStatusMessage)(std::int32_t number, va_list args);
    std::string (*formatMessage)(std::int32_t number, va_list args);
};

// Changed whenever the table, or a type it passes, changes shape.
inline constexpr std::uint32_t kFormatsVersion = 1;
inline constexpr const char* kFormatsModuleName = "quillet-formats.so";
// extern "C" const FormatsApi* quillet_formats(std::uint32_t version, const FormatsHost* host):
// the table, or nullptr when the module was built for another version.
inline constexpr const char* kFormatsEntryName = "quillet_formats";
using FormatsEntry = const FormatsApi* (*)(std::uint32_t version, const FormatsHost* host);

// Where the module is looked for, in order: the program's directory, then, for a program of the
// build tree, the build's module directory, then the program's library directory
// (${libdir}/quillet) of the install tree it runs from and the configured one. Never the
// current directory, nor a place from the environment.
std::vector<std::string> FormatsModuleDirectories();

// The module, loaded once for the process and kept to its end; nullptr when it could not be,
// with *error (may be null) saying which file and why.
const FormatsApi* LoadFormats(std::string* error);

// The process's own table, for tests that link the module's code (quillet_formats_code).
const FormatsApi* FormatsTable();
