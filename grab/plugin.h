// The MP3 encoder plug-in: a shared library with the encoder interface of
// plugins/lame_enc/lame_enc_abi.h, loaded by the path in MP3/Plugin once per MP3 track, and the
// queries the settings and menus make of a plug-in file.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/lame_enc/lame_enc_abi.h"
#include "services/messages.h"
#include "settings/profile.h"

// The owner ShowPluginInfo takes to show nothing.
inline constexpr Hwnd kNoOwner = static_cast<Hwnd>(-1);

// Bit rates (kbit/s) that MP3/MinimumBitrate and MP3/MaximumBitrate index.
inline constexpr std::uint32_t kMp3Bitrates[14] = {32,  40,  48,  56,  64,  80,  96,
                                                   112, 128, 160, 192, 224, 256, 320};

// A loaded plug-in and its entry points. Releasing (or destroying) it unloads the library.
struct Mp3Plugin {
    void* module = nullptr;
    beenc::BeInitStreamFn beInitStream = nullptr;
    beenc::BeDeinitStreamFn beDeinitStream = nullptr;
    beenc::BeCloseStreamFn beCloseStream = nullptr;
    beenc::BeVersionFn beVersion = nullptr;
    beenc::BeEncodeChunkFn beEncodeChunk = nullptr;
    beenc::BeWriteVBRHeaderFn beWriteVBRHeader = nullptr;
    beenc::BePortInformationFn bePortInformation = nullptr;

    Mp3Plugin() = default;
    Mp3Plugin(const Mp3Plugin&) = delete;
    Mp3Plugin& operator=(const Mp3Plugin&) = delete;
    ~Mp3Plugin() { Release(); }
    void Release();
};

// The MP3 page's keys a write needs: the plug-in and the encoder's options.
struct Mp3Settings {
    std::string plugin;  // MP3/Plugin
    std::int32_t channels = 0, isProtected = 0, original = 0, createVbrTag = 0, vbrQuality = 0,
                 minimum = 0, maximum = 0;
};
// The MP3 keys of an open profile (0: the defaults).
Mp3Settings ReadMp3Settings(HINI hini);

// Loads the plug-in settings names into plugin and fills config for bitrate; the results and
// texts as LoadMp3Plugin below, which reads the settings from the profile first.
int LoadMp3Plugin(const Mp3Settings& settings, std::uint32_t bitrate, beenc::BeConfig* config,
                  Mp3Plugin* plugin);
// Loads the plug-in named by MP3/Plugin into plugin and fills config for bitrate (0: the VBR
// form). 0; kGrabPluginMissing (316) when no plug-in is named or it does not load;
// kGrabEntryMissing (317) when a required entry point is missing; -1 when bePortInformation is
// missing. Each failure but the last shows its status text.
// On a failure the library may stay loaded in plugin until it is released.
int LoadMp3Plugin(std::uint32_t bitrate, beenc::BeConfig* config, Mp3Plugin* plugin);

// 1 when file loads and exports beVersion and bePortInformation, else 0. Unless quiet, builds
// the information text and, for an owner other than kNoOwner, shows it in a box.
int ShowPluginInfo(Hwnd owner, const char* file, int quiet);
// Why ShowPluginInfo refuses file: the loader's own message, or the entry point it lacks. Empty
// when it accepts the file.
std::string PluginRefusalReason(const char* file);
// The text ShowPluginInfo shows.
std::string FormatPluginInfo(const beenc::BeVersion& version, const beenc::BePortInformation& port);
// The VBR flag of file's port record; 0 when it does not load or lacks bePortInformation.
int PluginSupportsVbr(const char* file);
// MP3/Plugin names a library ShowPluginInfo accepts.
bool ConfiguredPluginUsable();
// ... and that library supports VBR.
bool ConfiguredPluginSupportsVbr();

// The directory the encoder plug-ins are installed in (${libdir}/quillet of the program's own
// install tree when it exists, else the configured one), where choosing a plug-in starts.
std::string DefaultPluginDirectory();
