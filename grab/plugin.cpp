// Loading the encoder plug-in, filling its configuration, and the plug-in queries.
#include "grab/plugin.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "grab/grab.h"
#include "services/prompt.h"
#include "services/status.h"
#include "settings/keys.h"
#include "settings/profile.h"

using namespace beenc;

namespace {

constexpr std::uint32_t kPluginBuffer = 260;
// The queries read the name into a smaller buffer.
constexpr std::uint32_t kQueryPluginBuffer = 255;

// MP3/Channels holds the id of the chosen channel button.
constexpr std::int32_t kChannelsMono = 1229;
constexpr std::int32_t kChannelsStereo = 1230;

void* OpenLibrary(const char* file) {
    if (file == nullptr || file[0] == '\0')
        return nullptr;
    return ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

template <typename Fn>
Fn Resolve(void* module, const char* name) {
    return reinterpret_cast<Fn>(::dlsym(module, name));
}

// The entry points a grab cannot do without, in the order they are looked up: the first one
// missing is the one reported. bePortInformation is looked up after them, with its own result.
struct RequiredEntry {
    const char* name;
    void (*store)(Mp3Plugin* plugin, void* symbol);
};

template <auto Member>
void StoreEntry(Mp3Plugin* plugin, void* symbol) {
    plugin->*Member = reinterpret_cast<std::remove_reference_t<decltype(plugin->*Member)>>(symbol);
}

constexpr RequiredEntry kRequiredEntries[] = {
    {"beInitStream", StoreEntry<&Mp3Plugin::beInitStream>},
    {"beDeinitStream", StoreEntry<&Mp3Plugin::beDeinitStream>},
    {"beCloseStream", StoreEntry<&Mp3Plugin::beCloseStream>},
    {"beVersion", StoreEntry<&Mp3Plugin::beVersion>},
    {"beEncodeChunk", StoreEntry<&Mp3Plugin::beEncodeChunk>},
    {"beWriteVBRHeader", StoreEntry<&Mp3Plugin::beWriteVBRHeader>},
};

// A library loaded for the length of one query.
struct QueryLibrary {
    void* module;
    explicit QueryLibrary(const char* file) : module(OpenLibrary(file)) {}
    QueryLibrary(const QueryLibrary&) = delete;
    QueryLibrary& operator=(const QueryLibrary&) = delete;
    ~QueryLibrary() {
        if (module != nullptr)
            ::dlclose(module);
    }
};

// A text field of a record the plug-in filled, read no further than its size.
std::string FieldText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

std::string ConfiguredPluginName() {
    HINI hini = OpenSettings(kProfileName);
    std::string name = ReadTextSetting(hini, SettingId::Mp3Plugin, kQueryPluginBuffer);
    CloseSettings(hini);
    return name;
}

struct Mp3Options {
    std::int32_t channels, isProtected, original, createVbrTag, vbrQuality, minimum, maximum;
};

std::size_t BitrateIndex(std::int32_t index) {
    return index >= 0 && index < 14 ? static_cast<std::size_t>(index) : 0;
}

void FillConfig(std::uint32_t bitrate, const Mp3Options& o, BeConfig* config) {
    std::memset(config, 0, sizeof *config);
    if (bitrate != 0) {
        config->form = BE_CONFIG_MP3;
        BeConfigMp3& c = config->format.mp3;
        c.sampleRate = 44100;
        // Joint stereo is mode 1 in both forms: 2 would ask the encoder for dual channel.
        c.mode = static_cast<BYTE>(o.channels == kChannelsMono     ? BE_MP3_MODE_MONO
                                   : o.channels == kChannelsStereo ? BE_MP3_MODE_STEREO
                                                                   : BE_MP3_MODE_JSTEREO);
        c.bitrate = static_cast<WORD>(bitrate);
        c.privateBit = 0;
        c.crc = 0;
        c.copyright = static_cast<BOOL>(o.isProtected);
        c.original = static_cast<BOOL>(o.original);
        return;
    }
    config->form = BE_CONFIG_LAME;
    BeConfigLame& c = config->format.lame;
    c.structVersion = kLameConfigVersion;
    c.structSize = kConfigSize;
    c.sampleRate = 44100;
    c.resampleRate = 0;
    c.mode = o.channels == kChannelsMono     ? BE_MP3_MODE_MONO
             : o.channels == kChannelsStereo ? BE_MP3_MODE_STEREO
                                             : BE_MP3_MODE_JSTEREO;
    c.bitrate = kMp3Bitrates[BitrateIndex(o.minimum)];
    c.maxBitrate = kMp3Bitrates[BitrateIndex(o.maximum)];
    c.preset = 0;
    c.mpegVersion = 1;
    c.psyModel = 0;
    c.emphasis = 0;
    c.privateBit = 0;
    c.crc = 0;
    c.copyright = static_cast<BOOL>(o.isProtected);
    c.original = static_cast<BOOL>(o.original);
    c.writeVbrHeader = static_cast<BOOL>(o.createVbrTag);
    c.enableVbr = 1;
    c.vbrQuality = o.vbrQuality;
    // The rest, up to the record's 331 bytes, stays zero.
}

}  // namespace

void Mp3Plugin::Release() {
    if (module != nullptr)
        ::dlclose(module);
    module = nullptr;
    beInitStream = nullptr;
    beDeinitStream = nullptr;
    beCloseStream = nullptr;
    beVersion = nullptr;
    beEncodeChunk = nullptr;
    beWriteVBRHeader = nullptr;
    bePortInformation = nullptr;
}

int LoadMp3Plugin(std::uint32_t bitrate, BeConfig* config, Mp3Plugin* plugin) {
    plugin->Release();
    HINI hini = OpenSettings(kProfileName);
    Mp3Options o{};
    o.isProtected = ReadIntSetting(hini, SettingId::Mp3Protected);
    o.minimum = ReadIntSetting(hini, SettingId::Mp3MinimumBitrate);
    o.maximum = ReadIntSetting(hini, SettingId::Mp3MaximumBitrate);
    o.createVbrTag = ReadIntSetting(hini, SettingId::Mp3CreateVBRTAG);
    o.vbrQuality = ReadIntSetting(hini, SettingId::Mp3VBRQuality);
    o.original = ReadIntSetting(hini, SettingId::Mp3Original);
    std::string name = ReadTextSetting(hini, SettingId::Mp3Plugin, kPluginBuffer);
    o.channels = ReadIntSetting(hini, SettingId::Mp3Channels);
    CloseSettings(hini);

    if (name.empty()) {
        ReportStatus("Can not load MP3 plugin");
        return kGrabPluginMissing;
    }
    plugin->module = OpenLibrary(name.c_str());
    if (plugin->module == nullptr) {
        ReportStatus("ERR_CDU_MP3_CANNTLOAD_DLL");
        return kGrabPluginMissing;
    }
    for (const RequiredEntry& entry : kRequiredEntries) {
        void* symbol = ::dlsym(plugin->module, entry.name);
        if (symbol == nullptr) {
            ReportStatus("Function %s can not found", entry.name);
            return kGrabEntryMissing;
        }
        entry.store(plugin, symbol);
    }
    plugin->bePortInformation = Resolve<BePortInformationFn>(plugin->module, "bePortInformation");
    if (plugin->bePortInformation == nullptr)
        return -1;
    BePortInformation port;
    std::memset(&port, 0, sizeof port);
    plugin->bePortInformation(&port);
    FillConfig(bitrate, o, config);
    return 0;
}

std::string FormatPluginInfo(const BeVersion& version, const BePortInformation& port) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Encoder version: %d.%02d\nDLL version: %02d.%02d\nCompiled on: "
                  "%02d/%02d/%04d\nHomepage: %s\n\nPorted to Quillet:\n%s\n%s\n\nThis plugin "
                  "does %ssupport VBR encoding\n",
                  version.engineMajor, version.engineMinor, version.dllMajor, version.dllMinor,
                  version.day, version.month, version.year,
                  FieldText(version.homepage, sizeof version.homepage).c_str(),
                  FieldText(port.author, sizeof port.author).c_str(),
                  FieldText(port.homepage, sizeof port.homepage).c_str(),
                  port.vbrSupported != 0 ? "" : "not ");
    return text;
}

int ShowPluginInfo(Hwnd owner, const char* file, int quiet) {
    QueryLibrary library(file);
    if (library.module == nullptr)
        return 0;
    auto version = Resolve<BeVersionFn>(library.module, "beVersion");
    auto portInformation = Resolve<BePortInformationFn>(library.module, "bePortInformation");
    if (version == nullptr || portInformation == nullptr)
        return 0;
    BeVersion v;
    std::memset(&v, 0, sizeof v);
    BePortInformation port;
    std::memset(&port, 0, sizeof port);
    version(&v);
    portInformation(&port);
    if (quiet == 0) {
        std::string text = FormatPluginInfo(v, port);
        if (owner != kNoOwner) {
            MessageBoxRequest box;
            box.owner = owner;
            box.caption = FieldText(port.name, sizeof port.name);
            box.text = text;
            box.style = MB_OK | MB_INFORMATION | MB_MOVEABLE;
            PromptMessageBox(box);
        }
    }
    return 1;
}

std::string PluginRefusalReason(const char* file) {
    if (file == nullptr || file[0] == '\0')
        return "no file is named";
    QueryLibrary library(file);
    if (library.module == nullptr) {
        const char* message = ::dlerror();
        return message != nullptr ? message : "it does not load";
    }
    for (const char* entry : {"beVersion", "bePortInformation"}) {
        if (::dlsym(library.module, entry) == nullptr)
            return std::string("it has no entry point ") + entry;
    }
    return std::string();
}

int PluginSupportsVbr(const char* file) {
    QueryLibrary library(file);
    if (library.module == nullptr)
        return 0;
    auto portInformation = Resolve<BePortInformationFn>(library.module, "bePortInformation");
    if (portInformation == nullptr)
        return 0;
    BePortInformation port;
    std::memset(&port, 0, sizeof port);
    portInformation(&port);
    return port.vbrSupported != 0 ? 1 : 0;
}

bool ConfiguredPluginUsable() {
    std::string name = ConfiguredPluginName();
    return !name.empty() && ShowPluginInfo(kNoOwner, name.c_str(), 1) == 1;
}

bool ConfiguredPluginSupportsVbr() {
    std::string name = ConfiguredPluginName();
    return !name.empty() && ShowPluginInfo(kNoOwner, name.c_str(), 1) == 1 &&
           PluginSupportsVbr(name.c_str()) != 0;
}
