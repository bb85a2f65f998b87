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

// The program's own plug-in: the installed lame_enc.so, else (a program of the build tree) the
// tree's; empty when there is none. An unset MP3/Plugin means this one.
std::string ProgramOwnPlugin();

// The MP3 page's keys a write needs: the plug-in and the encoder's options.
struct Mp3Settings {
    std::string plugin;  // MP3/Plugin, or the program's own when it is unset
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
// form). Only a regular file that is trusted (grab/plugintrust.h) is loaded; an untrusted one
// only when the program asks (UntrustedPluginPolicy::Ask) and the user says Yes, which records
// the trust (a No holds for the rest of the run). 0; kGrabPluginMissing (316) when no plug-in is
// named, it is no regular file, it is not trusted or it does not load; kGrabEntryMissing (317)
// when a required entry point is missing; -1 when bePortInformation is missing. Each failure but
// the last shows its status text.
// On a failure the library may stay loaded in plugin until it is released.
int LoadMp3Plugin(std::uint32_t bitrate, beenc::BeConfig* config, Mp3Plugin* plugin);

// 1 when file is trusted, loads and exports beVersion and bePortInformation, else 0 (with the
// reason in *why, when given). An untrusted file is not loaded. Unless quiet, builds the
// information text and, for an owner other than kNoOwner, shows it in a box.
int ShowPluginInfo(Hwnd owner, const char* file, int quiet, std::string* why = nullptr);
// Why file is no MP3 encoder plug-in the queries can use: no regular file, no shared library of
// this machine, or an entry point of the queries (beVersion, bePortInformation) that it does not
// export. Read from the file's dynamic symbol table without loading it, so nothing of it runs:
// it need not be trusted. Empty when it looks usable.
std::string PluginRefusalReason(const char* file);
// The text ShowPluginInfo shows.
std::string FormatPluginInfo(const beenc::BeVersion& version, const beenc::BePortInformation& port);
// The VBR flag of file's port record; 0 when it is not trusted, does not load or lacks
// bePortInformation. Asking it runs the plug-in, so an untrusted file is never asked.
int PluginSupportsVbr(const char* file);
// MP3/Plugin names a file PluginRefusalReason accepts (it is not run).
bool ConfiguredPluginUsable();
// ... and that file is trusted and says it supports VBR.
bool ConfiguredPluginSupportsVbr();

// The directory the encoder plug-ins are installed in (${libdir}/quillet of the program's own
// install tree when it exists, else the configured one), where choosing a plug-in starts.
std::string DefaultPluginDirectory();
