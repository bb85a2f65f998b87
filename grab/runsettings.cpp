// The snapshot of a run's settings.
#include "grab/runsettings.h"

#include <strings.h>

#include <cstdlib>
#include <thread>

#include "grab/grab.h"
#include "settings/keys.h"

namespace {

// Turns the profile's texts and numbers into one RunSettings value and answers questions about
// output kinds from a single table. ReadRunSettings opens the profile, fills the record key by key
// and closes the profile again, so the result depends on no open handle. The format text is
// resolved to a kind first, because the bitrate is read only for MP3. The remaining functions work
// on values already read and keep no state of their own.
constexpr std::uint32_t kFormatBuffer = 260;
constexpr std::uint32_t kBitrateBuffer = 260;
constexpr std::uint32_t kTempDirBuffer = 260;

struct KindName {
    int kind;
    const char* key;    // General/Format
    const char* label;  // the toolbar's
    const char* extension;
};
// One row per output kind, searched by FindKind and GrabKindOf. A kind without a row gets an empty
// key and label, counts as not encoded and takes the WAV extension.
constexpr KindName kKinds[] = {
    {kGrabWav, "WAV", "WAV", ".WAV"},    {kGrabRaw, "RAW", "RAW", ".RAW"},
    {kGrabMp3, "MP3", "MP3", ".MP3"},    {kGrabFlac, "FLA", "FLAC", ".flac"},
    {kGrabOpus, "OPU", "Opus", ".opus"}, {kGrabVorbis, "OGG", "Ogg", ".ogg"},
};

// The pointer leads into the constant table, so it stays valid for the whole program; null means
// the kind has no row, -1 included.
const KindName* FindKind(int kind) {
    for (const KindName& k : kKinds) {
        if (k.kind == kind)
            return &k;
    }
    return nullptr;
}

}  // namespace

EncoderSettings ReadEncoderSettings(HINI hini) {
    EncoderSettings e;
    e.flacLevel = ReadIntSetting(hini, SettingId::FlacLevel);
    e.opusBitrate = ReadIntSetting(hini, SettingId::OpusBitrate);
    e.vorbisQuality = ReadIntSetting(hini, SettingId::VorbisQuality);
    return e;
}

RunSettings ReadRunSettings(HINI hini) {
    RunSettings s;
    const std::string format = ReadTextSetting(hini, SettingId::GeneralFormat, kFormatBuffer);
    s.kind = GrabKindOf(format.c_str());
    // For the other kinds the bitrate stays at its default of 0.
    if (s.kind == kGrabMp3)
        s.bitrate =
            GrabBitrateOf(ReadTextSetting(hini, SettingId::GeneralBitrate, kBitrateBuffer).c_str());
    s.priorities.grabClass = ReadIntSetting(hini, SettingId::AdvancedGrabClass);
    s.priorities.grabDelta = ReadIntSetting(hini, SettingId::AdvancedGrabDelta);
    s.priorities.encClass = ReadIntSetting(hini, SettingId::AdvancedEncClass);
    s.priorities.encDelta = ReadIntSetting(hini, SettingId::AdvancedEncDelta);
    s.burst.secBurst =
        static_cast<std::uint32_t>(ReadIntSetting(hini, SettingId::AdvancedSecBurst));
    s.burst.secRetry =
        static_cast<std::uint32_t>(ReadIntSetting(hini, SettingId::AdvancedSecRetry));
    s.burst.spinDelay =
        static_cast<std::uint32_t>(ReadIntSetting(hini, SettingId::AdvancedSpinDelay));
    s.secureRead = ReadIntSetting(hini, SettingId::AdvancedJitterOpts) != 0;
    s.secure.retries =
        static_cast<std::uint32_t>(ReadIntSetting(hini, SettingId::AdvancedJittRetry));
    s.secure.continueAfterFail = ReadIntSetting(hini, SettingId::AdvancedContAfterFail) != 0;
    s.testCopy = ReadIntSetting(hini, SettingId::AdvancedTestCopy) != 0;
    s.secureMode = ReadIntSetting(hini, SettingId::AdvancedSecureMode);
    s.readOffset = ReadIntSetting(hini, SettingId::AdvancedReadOffset);
    s.accurateRip = ReadArSettings(hini);
    // Has to come after both secureRead and secureMode are read, since it may overrule the first
    // by the second. With JitterOpts 1 and kSecureWhereNeeded, secureRead goes from true to false
    // here.
    ApplySecureMode(&s);
    s.encoders = static_cast<std::uint32_t>(ReadIntSetting(hini, SettingId::AdvancedEncoders));
    s.tempDir = ReadTextSetting(hini, SettingId::GeneralTempDir, kTempDirBuffer);
    s.mp3 = ReadMp3Settings(hini);
    s.encoding = ReadEncoderSettings(hini);
    s.id3 = ReadId3Settings(hini);
    s.naming = ReadNamingSettings(hini);
    s.replayGain = ReadIntSetting(hini, SettingId::FilesReplayGain) != 0;
    s.cueSheet = ReadIntSetting(hini, SettingId::FilesCueSheet) != 0;
    s.playlist = ReadIntSetting(hini, SettingId::FilesPlaylist) != 0;
    s.eject = ReadIntSetting(hini, SettingId::GeneralEject) != 0;
    return s;
}

// A mode other than these two, kSecureAsJitter among them, leaves secureRead as the caller set it.
void ApplySecureMode(RunSettings* settings) {
    if (settings->secureMode == kSecureEveryTrack)
        settings->secureRead = true;
    else if (settings->secureMode == kSecureWhereNeeded)
        settings->secureRead = false;
}

// A handle of 0 is still passed on, which yields the defaults, and is the one case where there is
// nothing to close.
RunSettings ReadRunSettings() {
    HINI hini = OpenSettings(kProfileName);
    RunSettings s = ReadRunSettings(hini);
    if (hini != 0)
        CloseSettings(hini);
    return s;
}

// Whole names are tried before first letters. "fla" gives FLAC, while "FLAC" matches no key in
// full, has no case below for 'F' and gives -1. The letters are compared with case: "MP3" gives
// MP3, "mp3" gives -1.
int GrabKindOf(const char* format) {
    if (format == nullptr)
        return -1;
    for (const KindName& k : kKinds) {
        // The test on the kind keeps the WAV, RAW and MP3 rows out of the match without regard to
        // case; those are left to the switch.
        if (GrabKindNamedWhole(k.kind) && ::strcasecmp(format, k.key) == 0)
            return k.kind;
    }
    switch (format[0]) {
        case 'M':
            return kGrabMp3;
        case 'R':
            return kGrabRaw;
        case 'W':
            return kGrabWav;
        default:
            return -1;
    }
}

std::uint32_t GrabBitrateOf(const char* bitrate) {
    // The decimal value as atoi reads it: blanks, an optional plus, digits; a negative or
    // digitless text (such as "VBR") is 0.
    const char* p = bitrate != nullptr ? bitrate : "";
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+')
        ++p;
    std::uint32_t value = 0;
    // Stops at the first character that is no digit, so "192 kbit" gives 192 and "-5" gives 0.
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        // Checked after every digit, so value is at most 65535 before the next multiplication and
        // 65535 * 10 + 9 = 655359 still fits 32 bits, however long the text is.
        if (value > 0xFFFF)
            return 0xFFFF;  // no bit rate is that large; the plug-in refuses it
    }
    return value;
}

const char* GrabFormatKey(int kind) {
    const KindName* k = FindKind(kind);
    return k != nullptr ? k->key : "";
}

const char* GrabFormatLabel(int kind) {
    const KindName* k = FindKind(kind);
    return k != nullptr ? k->label : "";
}

bool GrabKindNamedWhole(int kind) {
    return kind == kGrabFlac || kind == kGrabOpus || kind == kGrabVorbis;
}

// The table lookup is needed as well as the two comparisons: without it -1 would count as encoded.
bool GrabKindIsEncoded(int kind) {
    return FindKind(kind) != nullptr && kind != kGrabWav && kind != kGrabRaw;
}

const char* GrabExtension(int kind) {
    // What is no kind is written as WAV, as it always was.
    const KindName* k = FindKind(kind);
    return k != nullptr ? k->extension : ".WAV";
}

// An empty TMPDIR is treated like one that is not set, so the result is never an empty path.
std::string SpoolDirectory(const RunSettings& settings) {
    if (!settings.tempDir.empty())
        return settings.tempDir;
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
}

std::uint32_t EncoderThreads(const RunSettings& settings) {
    if (settings.encoders != 0)
        return settings.encoders;
    // The library may return 0 when it cannot tell the number of cores; one thread is then the
    // least that can encode.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores != 0 ? cores : 1;
}
