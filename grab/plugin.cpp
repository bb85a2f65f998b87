// Loading the encoder plug-in, filling its configuration, and the plug-in queries.
#include "grab/plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "grab/elfexports.h"
#include "grab/grab.h"
#include "grab/plugintrust.h"
#include "resources/texts.h"
#include "services/prompt.h"
#include "services/status.h"
#include "services/textstore.h"
#include "settings/keys.h"
#include "settings/profile.h"

using namespace beenc;

namespace {

constexpr std::uint32_t kPluginBuffer = 260;
// The queries read the name into a smaller buffer.
constexpr std::uint32_t kQueryPluginBuffer = 255;

// MP3/Channels holds the id of the chosen channel button.
constexpr std::int32_t kChannelsMono = 1229;
// Any stored value other than these two, an absent key's default included, selects joint stereo in
// FillConfig.
constexpr std::int32_t kChannelsStereo = 1230;

// Why a plug-in library was not opened.
enum class OpenFailure { None, NotOpened, NotRegular, Untrusted, NotLoaded };

struct OpenedLibrary {
    void* module = nullptr;
    OpenFailure failure = OpenFailure::None;
    std::string path;    // the file, resolved
    std::string reason;  // why it was not opened
};

// Files whose loading the user declined in this run of the program, by path and content: the
// next track does not ask again.
std::mutex g_declinedLock;
std::set<std::pair<std::string, std::string>> g_declined;

bool Declined(const std::string& path, const std::string& digest) {
    std::lock_guard<std::mutex> lock(g_declinedLock);
    return g_declined.count({path, digest}) != 0;
}

void Decline(const std::string& path, const std::string& digest) {
    std::lock_guard<std::mutex> lock(g_declinedLock);
    g_declined.insert({path, digest});
}

// Asks the user whether the untrusted file may run; Yes records the trust. A No (now or earlier
// in this run) is the reason the file stays unloaded.
bool UserTrusts(const PluginFile& file, const PluginTrust& trust, std::string* reason) {
    if (CurrentUntrustedPluginPolicy() != UntrustedPluginPolicy::Ask || trust.digest.empty())
        return false;
    if (Declined(file.Path(), trust.digest)) {
        *reason = ProgramMessage(kMsgPluginDeclined);
        return false;
    }
    MessageBoxRequest box;
    box.caption = ProgramMessage(kMsgPluginCaption);
    box.text = FormatProgramMessage(kMsgPluginTrustQuestion, file.Path().c_str(), kProfileName,
                                    trust.reason.c_str());
    box.style = MB_YESNO | MB_WARNING | MB_MOVEABLE;
    if (PromptMessageBox(box) != MBID_YES) {
        Decline(file.Path(), trust.digest);
        *reason = ProgramMessage(kMsgPluginDeclined);
        return false;
    }
    std::string why;
    if (!RecordPluginTrust(file, trust.digest, &why))
        ReportStatusMessage(kMsgPluginLoadedOnce, file.Path().c_str(), why.c_str());
    return true;
}

// Loads the checked file itself, through its descriptor, so the file looked at is the file run.
void* LoadChecked(const PluginFile& file, std::string* why) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.Fd());
    void* module = ::dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* message = ::dlerror();
        std::string text = message != nullptr ? message : "it does not load";
        // The loader names the descriptor; the user knows the file.
        if (text.starts_with(self))
            text.replace(0, self.size(), file.Path());
        *why = text;
    }
    return module;
}

// Loads the library file names when it is a regular file and trusted. An untrusted one is
// loaded only when ask is set, the program asks (UntrustedPluginPolicy::Ask) and the user says
// Yes.
OpenedLibrary OpenLibrary(const char* file, bool ask) {
    OpenedLibrary opened;
    if (file == nullptr || file[0] == '\0') {
        opened.failure = OpenFailure::NotOpened;
        opened.reason = ProgramMessage(kMsgPluginNoFile);
        return opened;
    }
    PluginFile checked(file);
    opened.path = checked.Path();
    if (!checked.Opened()) {
        opened.failure = checked.NotRegular() ? OpenFailure::NotRegular : OpenFailure::NotOpened;
        opened.reason = checked.Error();
        return opened;
    }
    PluginTrust trust = CheckPluginTrust(checked);
    opened.reason = trust.reason;
    if (!trust.trusted && !(ask && UserTrusts(checked, trust, &opened.reason))) {
        opened.failure = OpenFailure::Untrusted;
        return opened;
    }
    opened.reason.clear();
    opened.module = LoadChecked(checked, &opened.reason);
    if (opened.module == nullptr)
        opened.failure = OpenFailure::NotLoaded;
    return opened;
}

// The text a refusal of OpenLibrary gives.
std::string RefusalText(const OpenedLibrary& opened) {
    if (opened.failure == OpenFailure::Untrusted)
        return FormatProgramMessage(kMsgPluginNotTrustedWhy, opened.reason.c_str());
    return opened.reason;
}

template <typename Fn>
Fn Resolve(void* module, const char* name) {
    // The cast checks nothing, so Fn must be the type that belongs to name. The result is nullptr
    // when the module lacks the symbol.
    return reinterpret_cast<Fn>(::dlsym(module, name));
}

// The entry points a grab cannot do without, in the order they are looked up: the first one
// missing is the one reported. bePortInformation is looked up after them, with its own result.
struct RequiredEntry {
    const char* name;
    // The members have different function types, so each row carries its own StoreEntry
    // instantiation; one common member pointer could not describe them all.
    void (*store)(Mp3Plugin* plugin, void* symbol);
};

template <auto Member>
void StoreEntry(Mp3Plugin* plugin, void* symbol) {
    // The target type is taken from Member itself, so the cast follows the declaration in
    // Mp3Plugin when that changes.
    plugin->*Member = reinterpret_cast<std::remove_reference_t<decltype(plugin->*Member)>>(symbol);
}

// The entry points the queries (the information box, the VBR flag) call.
constexpr const char* kQueryEntries[] = {"beVersion", "bePortInformation"};

constexpr RequiredEntry kRequiredEntries[] = {
    {"beInitStream", StoreEntry<&Mp3Plugin::beInitStream>},
    {"beDeinitStream", StoreEntry<&Mp3Plugin::beDeinitStream>},
    {"beCloseStream", StoreEntry<&Mp3Plugin::beCloseStream>},
    {"beVersion", StoreEntry<&Mp3Plugin::beVersion>},
    {"beEncodeChunk", StoreEntry<&Mp3Plugin::beEncodeChunk>},
    {"beWriteVBRHeader", StoreEntry<&Mp3Plugin::beWriteVBRHeader>},
};

// A trusted library loaded for the length of one query; nothing else is loaded for a query.
struct QueryLibrary {
    OpenedLibrary opened;
    void* module;
    explicit QueryLibrary(const char* file)
        : opened(OpenLibrary(file, false)), module(opened.module) {}
    QueryLibrary(const QueryLibrary&) = delete;
    QueryLibrary& operator=(const QueryLibrary&) = delete;
    ~QueryLibrary() {
        if (module != nullptr)
            ::dlclose(module);
    }
};

// A text field of a record the plug-in filled, read no further than its size.
std::string FieldText(const char* field, std::size_t size) {
    // A field the plug-in filled to its last byte, without a terminator, is still read within its
    // bounds.
    return std::string(field, strnlen(field, size));
}

std::string ConfiguredPluginName() {
    HINI hini = OpenSettings(kProfileName);
    std::string name = ReadTextSetting(hini, SettingId::Mp3Plugin, kQueryPluginBuffer);
    CloseSettings(hini);
    return name.empty() ? ProgramOwnPlugin() : name;
}

// Keeps a stored index inside kMp3Bitrates: 8 stays 8 (128 kbit/s) and 13 stays 13 (320), while -1
// or 14 becomes 0 (32).
std::size_t BitrateIndex(std::int32_t index) {
    return index >= 0 && index < 14 ? static_cast<std::size_t>(index) : 0;
}

void FillConfig(std::uint32_t bitrate, const Mp3Settings& o, BeConfig* config) {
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

// Every entry point leads into the library, so all are cleared along with the handle. That also
// makes a second call, such as the destructor's, do nothing.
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

Mp3Settings ReadMp3Settings(HINI hini) {
    Mp3Settings o;
    o.isProtected = ReadIntSetting(hini, SettingId::Mp3Protected);
    o.minimum = ReadIntSetting(hini, SettingId::Mp3MinimumBitrate);
    o.maximum = ReadIntSetting(hini, SettingId::Mp3MaximumBitrate);
    o.createVbrTag = ReadIntSetting(hini, SettingId::Mp3CreateVBRTAG);
    o.vbrQuality = ReadIntSetting(hini, SettingId::Mp3VBRQuality);
    o.original = ReadIntSetting(hini, SettingId::Mp3Original);
    o.plugin = ReadTextSetting(hini, SettingId::Mp3Plugin, kPluginBuffer);
    if (o.plugin.empty())
        o.plugin = ProgramOwnPlugin();
    o.channels = ReadIntSetting(hini, SettingId::Mp3Channels);
    return o;
}

int LoadMp3Plugin(std::uint32_t bitrate, BeConfig* config, Mp3Plugin* plugin) {
    HINI hini = OpenSettings(kProfileName);
    const Mp3Settings settings = ReadMp3Settings(hini);
    CloseSettings(hini);
    return LoadMp3Plugin(settings, bitrate, config, plugin);
}

int LoadMp3Plugin(const Mp3Settings& o, std::uint32_t bitrate, BeConfig* config,
                  Mp3Plugin* plugin) {
    plugin->Release();
    const std::string& name = o.plugin;
    if (name.empty()) {
        ReportStatusMessage(kMsgPluginNotLoaded);
        return kGrabPluginMissing;
    }
    OpenedLibrary opened = OpenLibrary(name.c_str(), true);
    plugin->module = opened.module;
    if (plugin->module == nullptr) {
        if (opened.failure == OpenFailure::Untrusted)
            ReportStatusMessage(kMsgPluginNotTrusted, opened.path.c_str(), opened.reason.c_str());
        else if (opened.failure == OpenFailure::NotRegular)
            ReportStatusMessage(kMsgPluginUnusable, opened.path.c_str(), opened.reason.c_str());
        else
            ReportStatusMessage(kMsgPluginCanNotLoadCode);
        return kGrabPluginMissing;
    }
    for (const RequiredEntry& entry : kRequiredEntries) {
        void* symbol = ::dlsym(plugin->module, entry.name);
        if (symbol == nullptr) {
            ReportStatusMessage(kMsgPluginEntryMissing, entry.name);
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
    return FormatProgramMessage(port.vbrSupported != 0 ? kMsgPluginInfoVbr : kMsgPluginInfoNoVbr,
                                version.engineMajor, version.engineMinor, version.dllMajor,
                                version.dllMinor, version.day, version.month, version.year,
                                FieldText(version.homepage, sizeof version.homepage).c_str(),
                                FieldText(port.author, sizeof port.author).c_str(),
                                FieldText(port.homepage, sizeof port.homepage).c_str());
}

int ShowPluginInfo(Hwnd owner, const char* file, int quiet, std::string* why) {
    QueryLibrary library(file);
    if (library.module == nullptr) {
        if (why != nullptr)
            *why = RefusalText(library.opened);
        return 0;
    }
    auto version = Resolve<BeVersionFn>(library.module, "beVersion");
    auto portInformation = Resolve<BePortInformationFn>(library.module, "bePortInformation");
    if (version == nullptr || portInformation == nullptr) {
        if (why != nullptr)
            *why = FormatProgramMessage(kMsgPluginNoEntry,
                                        version == nullptr ? "beVersion" : "bePortInformation");
        return 0;
    }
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
        return ProgramMessage(kMsgPluginNoFile);
    PluginFile checked(file);
    if (!checked.Opened())
        return checked.Error();
    std::vector<std::string> names;
    std::string why;
    if (!ReadElfExportsOfFile(checked.Fd(), &names, &why))
        return why;
    for (const char* entry : kQueryEntries) {
        if (std::find(names.begin(), names.end(), entry) == names.end())
            return std::string("it has no entry point ") + entry;
    }
    return std::string();
}

// Does not ask for beVersion, so it can return 1 for a file that ShowPluginInfo refuses.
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
    return !name.empty() && PluginRefusalReason(name.c_str()).empty();
}

bool ConfiguredPluginSupportsVbr() {
    std::string name = ConfiguredPluginName();
    return !name.empty() && PluginRefusalReason(name.c_str()).empty() &&
           PluginSupportsVbr(name.c_str()) != 0;
}
