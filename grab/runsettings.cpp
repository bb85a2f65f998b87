// The snapshot of a run's settings.
#include "grab/runsettings.h"

#include <cstdlib>
#include <thread>

#include "grab/grab.h"
#include "settings/keys.h"

namespace {

constexpr std::uint32_t kFormatBuffer = 260;
constexpr std::uint32_t kBitrateBuffer = 260;
constexpr std::uint32_t kTempDirBuffer = 260;

}  // namespace

RunSettings ReadRunSettings(HINI hini) {
    RunSettings s;
    const std::string format = ReadTextSetting(hini, SettingId::GeneralFormat, kFormatBuffer);
    s.kind = GrabKindOf(format.c_str());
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
    ApplySecureMode(&s);
    s.encoders = static_cast<std::uint32_t>(ReadIntSetting(hini, SettingId::AdvancedEncoders));
    s.tempDir = ReadTextSetting(hini, SettingId::GeneralTempDir, kTempDirBuffer);
    s.mp3 = ReadMp3Settings(hini);
    s.id3 = ReadId3Settings(hini);
    s.naming = ReadNamingSettings(hini);
    return s;
}

void ApplySecureMode(RunSettings* settings) {
    if (settings->secureMode == kSecureEveryTrack)
        settings->secureRead = true;
    else if (settings->secureMode == kSecureWhereNeeded)
        settings->secureRead = false;
}

RunSettings ReadRunSettings() {
    HINI hini = OpenSettings(kProfileName);
    RunSettings s = ReadRunSettings(hini);
    if (hini != 0)
        CloseSettings(hini);
    return s;
}

int GrabKindOf(const char* format) {
    if (format == nullptr)
        return -1;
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
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        if (value > 0xFFFF)
            return 0xFFFF;  // no bit rate is that large; the plug-in refuses it
    }
    return value;
}

const char* GrabExtension(int kind) {
    switch (kind) {
        case kGrabMp3:
            return ".MP3";
        case kGrabRaw:
            return ".RAW";
        default:
            return ".WAV";
    }
}

std::string SpoolDirectory(const RunSettings& settings) {
    if (!settings.tempDir.empty())
        return settings.tempDir;
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
}

std::uint32_t EncoderThreads(const RunSettings& settings) {
    if (settings.encoders != 0)
        return settings.encoders;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores != 0 ? cores : 1;
}
