// The table of every application and key of QUILLET.INI. Readers take their defaults and ranges
// from here and nowhere else.
#include "settings/keys.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "services/fileio.h"

#ifndef QUILLET_CDDB_SERVER
#error "QUILLET_CDDB_SERVER must be defined by the build"
#endif

namespace {

// Serves the page defaults of both CDDB server keys and PublicCddbServer, so the three cannot
// drift apart. The job default of those keys is empty instead.
constexpr const char* kPublicServer = QUILLET_CDDB_SERVER;
constexpr const char* kAccurateRipServer = "http://www.accuraterip.com";
constexpr const char* kMusicBrainzServer = "https://musicbrainz.org";
constexpr const char* kCoverArtServer = "https://coverartarchive.org";
// Sent in the CDDB greeting when the user has not named a host.
constexpr const char* kPlaceholderHost = "localhost";

constexpr std::int32_t kAny = INT32_MIN;  // with kAnyMax: every value; the reader interprets
// Also used alone as an open upper end: CD-ROM pairs it with -1, so only values below -1 read as
// absent there.
constexpr std::int32_t kAnyMax = INT32_MAX;

using F = SettingForm;
using D = TextDefault;
using S = SettingId;

// The text defaults are empty strings and not null, because TextDefaultOf builds a std::string
// from them even when an integer key is read as text.
constexpr SettingDef Int(S id, const char* app, const char* key, std::int32_t min, std::int32_t max,
                         std::int32_t page, std::int32_t job) {
    return {id, app, key, F::Integer, min, max, page, job, "", "", D::Fixed, D::Fixed};
}
// A dynamic default other than Fixed wins over the text given for the same reader, which is why
// such rows pass "" for page and job. The integer defaults are 0, and that is what ReadIntSetting
// returns for a text key.
constexpr SettingDef Text(S id, const char* app, const char* key, const char* page, const char* job,
                          D pageDynamic = D::Fixed, D jobDynamic = D::Fixed) {
    return {id, app, key, F::Text, 0, 0, 0, 0, page, job, pageDynamic, jobDynamic};
}

// "Page" is what the settings pages and the toolbar show for an absent key; "job" what a grab,
// a lookup, the tag writer or a drag falls back to.
constexpr std::array kSettings = {
    Int(S::GeneralCdRom, "General", "CD-ROM", -1, kAnyMax, 0, 0),
    Text(S::GeneralTempDir, "General", "TempDir", "", "", D::TempDir, D::TempDir),
    Text(S::GeneralUserName, "General", "UserName", "anonymous", "anonymous"),
    Text(S::GeneralHostName, "General", "HostName", kPlaceholderHost, kPlaceholderHost),
    Text(S::GeneralFormat, "General", "Format", "WAV", ""),
    Text(S::GeneralBitrate, "General", "Bitrate", "128", "128"),
    Int(S::GeneralEject, "General", "Eject", 0, 1, 0, 0),
    Int(S::AdvancedPrioAuto, "Advanced", "PrioAuto", 0, 1, 1, 1),
    Int(S::AdvancedGrabClass, "Advanced", "GrabClass", 0, 4, 0, 0),
    Int(S::AdvancedGrabDelta, "Advanced", "GrabDelta", -31, 31, 0, 0),
    Int(S::AdvancedEncClass, "Advanced", "EncClass", 0, 4, 1, 1),
    Int(S::AdvancedEncDelta, "Advanced", "EncDelta", -31, 31, 0, 0),
    Int(S::AdvancedSecBurst, "Advanced", "SecBurst", 1, 27, 27, 27),
    Int(S::AdvancedSecRetry, "Advanced", "SecRetry", 0, 999, 20, 20),
    Int(S::AdvancedSpinDelay, "Advanced", "SpinDelay", 0, 999, 0, 0),
    Int(S::AdvancedJitterOpts, "Advanced", "JitterOpts", 0, 1, 0, 0),
    Int(S::AdvancedJittRetry, "Advanced", "JittRetry", 0, 999, 10, 10),
    Int(S::AdvancedContAfterFail, "Advanced", "ContAfterFail", 0, 1, 0, 0),
    Int(S::AdvancedTestCopy, "Advanced", "TestCopy", 0, 1, 0, 0),
    Int(S::AdvancedEncoders, "Advanced", "Encoders", 0, 64, 0, 0),
    Int(S::AdvancedReadOffset, "Advanced", "ReadOffset", -2940, 2940, 0, 0),
    Int(S::AdvancedSecureMode, "Advanced", "SecureMode", 0, 2, 0, 0),
    Text(S::FilesDirectory, "Files", "Directory", "", "", D::MusicDirectory, D::MusicDirectory),
    Int(S::FilesCreateDirs, "Files", "CreateDirs", kAny, kAnyMax, 0, 0),
    Text(S::FilesDirPattern, "Files", "DirPattern", "%a - %t", ""),
    Text(S::FilesFilePattern, "Files", "FilePattern", "%a - %n - %s", ""),
    Int(S::FilesReplayGain, "Files", "ReplayGain", 0, 1, 1, 1),
    Int(S::FilesCueSheet, "Files", "CueSheet", 0, 1, 1, 1),
    Int(S::FilesPlaylist, "Files", "Playlist", 0, 1, 1, 1),
    Text(S::Mp3Plugin, "MP3", "Plugin", "", ""),
    Int(S::Mp3Channels, "MP3", "Channels", kAny, kAnyMax, 1231, 1231),
    Int(S::Mp3Original, "MP3", "Original", 0, 1, 0, 0),
    Int(S::Mp3Protected, "MP3", "Protected", 0, 1, 0, 0),
    Int(S::Mp3UseVBR, "MP3", "UseVBR", 0, 1, 0, 0),
    Int(S::Mp3CreateVBRTAG, "MP3", "CreateVBRTAG", 0, 1, 0, 0),
    Int(S::Mp3VBRQuality, "MP3", "VBRQuality", 0, 9, 3, 3),
    Int(S::Mp3MinimumBitrate, "MP3", "MinimumBitrate", 0, 13, 0, 0),
    Int(S::Mp3MaximumBitrate, "MP3", "MaximumBitrate", 0, 13, 0, 0),
    // The ranges are the libraries' own: libFLAC's levels, libopus's bit rates for a stereo
    // stream, libvorbisenc's quality scale.
    Int(S::FlacLevel, "FLAC", "Level", 0, 8, 5, 5),
    Int(S::OpusBitrate, "Opus", "Bitrate", 6, 512, 160, 160),
    Int(S::VorbisQuality, "Vorbis", "Quality", -1, 10, 5, 5),
    Int(S::Id3TitleOption, "ID3", "TitleOption", kAny, kAnyMax, 1216, 1216),
    Int(S::Id3ArtistOption, "ID3", "ArtistOption", kAny, kAnyMax, 1219, 1219),
    Int(S::Id3AlbumOption, "ID3", "AlbumOption", kAny, kAnyMax, 1222, 1222),
    // The tag writes no comment when the key is absent: 0 is none of 1225 to 1227.
    Int(S::Id3CommentOption, "ID3", "CommentOption", kAny, kAnyMax, 1226, 0),
    Text(S::Id3TitlePattern, "ID3", "TitlePattern", "", ""),
    Text(S::Id3ArtistPattern, "ID3", "ArtistPattern", "", ""),
    Text(S::Id3AlbumPattern, "ID3", "AlbumPattern", "", ""),
    // The page offers a comment; a tag writes none unless one is stored.
    Text(S::Id3CommentPattern, "ID3", "CommentPattern", "encoded using Quillet!", ""),
    Text(S::CddbServer, "CDDB", "Server", kPublicServer, ""),
    Int(S::CddbPort, "CDDB", "Port", 0, 99999, 8880, 8880),
    Int(S::CddbUseHTTP, "CDDB", "UseHTTP", 0, 1, 0, 0),
    Text(S::CddbHTTPServer, "CDDB", "HTTPServer", kPublicServer, ""),
    Text(S::CddbHTTPDir, "CDDB", "HTTPDir", "/~cddb/cddb.cgi", ""),
    Int(S::CddbUseProxy, "CDDB", "UseProxy", 0, 1, 0, 0),
    Text(S::CddbProxyServer, "CDDB", "ProxyServer", "", ""),
    Int(S::CddbProxyPort, "CDDB", "ProxyPort", 0, 99999, 80, 80),
    Text(S::CddbDirectory, "CDDB", "Directory", "", "", D::CddbCacheDirectory,
         D::CddbCacheDirectory),
    Text(S::AccurateRipServer, "AccurateRip", "Server", kAccurateRipServer, kAccurateRipServer),
    Int(S::AccurateRipLookup, "AccurateRip", "Lookup", 0, 1, 1, 1),
    Text(S::MusicBrainzServer, "MusicBrainz", "Server", kMusicBrainzServer, kMusicBrainzServer),
    Int(S::MusicBrainzUse, "MusicBrainz", "Use", 0, 1, 1, 1),
    Int(S::CddbAutoLookup, "CDDB", "AutoLookup", 0, 1, 1, 1),
    Text(S::CoverArtServer, "CoverArt", "Server", kCoverArtServer, kCoverArtServer),
    Int(S::CoverArtUse, "CoverArt", "Use", 0, 1, 1, 1),
    Int(S::ViewView, "View", "View", kAny, kAnyMax, 730, 730),
    Int(S::ViewMiniIcons, "View", "MiniIcons", kAny, kAnyMax, 0, 0),
};

// SettingInfo uses the id as an index, so each row has to stand at its id's position. The size
// test counts up to ViewMiniIcons as the last id: a new id goes before it, or the name used here
// has to change too. A row added, dropped or swapped by mistake then stops the build.
constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        if (static_cast<std::size_t>(kSettings[i].id) != i)
            return false;
    }
    return kSettings.size() == static_cast<std::size_t>(SettingId::ViewMiniIcons) + 1;
}
static_assert(InEnumOrder(), "the key table must list every SettingId in order");

// bufferSize counts the terminating null as a C buffer would: 5 keeps four characters, while 1 and
// 0 both give an empty text. The test for 0 keeps the unsigned subtraction from wrapping round to
// a huge size, which would leave the text uncut.
std::string Cut(std::string text, std::uint32_t bufferSize) {
    std::size_t room = bufferSize == 0 ? 0 : bufferSize - 1;
    if (text.size() > room)
        text.resize(room);
    return text;
}

// Picks the page's or the job's column, then computes a dynamic default anew at each call, so
// nothing is cached between reads. Fixed leaves the switch and takes the table's text. For
// FilesDirPattern the page gets "%a - %t" and a job gets an empty text.
std::string TextDefaultOf(const SettingDef& def, DefaultFor who) {
    TextDefault dynamic = who == DefaultFor::Page ? def.pageDynamic : def.jobDynamic;
    switch (dynamic) {
        case TextDefault::CurrentDirectory:
            return CurrentDirectory();
        case TextDefault::TempDir:
            return DefaultTempDir();
        case TextDefault::MusicDirectory:
            return UserMusicDirectory();
        case TextDefault::CddbCacheDirectory:
            return UserCddbCacheDirectory();
        case TextDefault::Fixed:
            break;
    }
    return who == DefaultFor::Page ? def.pageText : def.jobText;
}

}  // namespace

// No range check: the static_assert above ties position to id, so any named SettingId is a valid
// index.
const SettingDef& SettingInfo(SettingId id) {
    return kSettings[static_cast<std::size_t>(id)];
}

// The span points into the constant table, so it stays valid for the whole run.
std::span<const SettingDef> AllSettings() {
    return kSettings;
}

// Both names have to match, since key names repeat: "Server" stands under CDDB, AccurateRip,
// MusicBrainz and CoverArt. The comparison is case-sensitive.
const SettingDef* FindSetting(const char* app, const char* key) {
    if (app == nullptr || key == nullptr)
        return nullptr;
    for (const SettingDef& def : kSettings) {
        if (std::strcmp(def.app, app) == 0 && std::strcmp(def.key, key) == 0)
            return &def;
    }
    return nullptr;
}

// The fallback is chosen first because every exit but the last returns it. With no comment option
// stored, the page gets 1226 and a job gets 0.
std::int32_t ReadIntSetting(HINI hini, SettingId id, DefaultFor who) {
    const SettingDef& def = SettingInfo(id);
    std::int32_t fallback = who == DefaultFor::Page ? def.pageInt : def.jobInt;
    if (def.form != SettingForm::Integer)
        return fallback;
    std::int32_t value = 0;
    if (!QueryIntValue(hini, def.app, def.key, value))
        return fallback;
    // A hand-edited value outside the range reads as absent.
    if (value < def.min || value > def.max)
        return fallback;
    return value;
}

// Takes the stored text if there is a usable one, else the default for this reader. A key of
// integer form skips the query and yields an empty text.
std::string ReadTextSetting(HINI hini, SettingId id, std::uint32_t bufferSize, DefaultFor who) {
    const SettingDef& def = SettingInfo(id);
    // A size of 1 has room for the terminating null alone, so the profile is not asked and Cut
    // returns an empty text.
    if (def.form == SettingForm::Text && bufferSize > 1) {
        std::string buffer(bufferSize, '\0');
        std::uint32_t n = QuerySetting(hini, def.app, def.key, buffer.data(), bufferSize, 1);
        const TextDefault dynamic = who == DefaultFor::Page ? def.pageDynamic : def.jobDynamic;
        // An emptied directory means the default one too.
        const bool emptyIsDefault = (dynamic == TextDefault::MusicDirectory ||
                                     dynamic == TextDefault::CddbCacheDirectory) &&
                                    (n == 0 || buffer[0] == '\0');
        // For the two directory defaults an empty text shows as a zero count or as a leading null,
        // and either selects the default. For other keys the count alone decides.
        if (n > 0 && !emptyIsDefault) {
            // Drops the zero padding behind the text; without this the string would keep the full
            // bufferSize length.
            buffer.resize(n);
            return buffer;
        }
    }
    // The default obeys the reader's buffer as well: with a size of 8, "anonymous" comes back as
    // "anonymo".
    return Cut(TextDefaultOf(def, who), bufferSize);
}

// The value is not held against the key's min and max here. Callers keep it in range, because
// ReadIntSetting would answer an outside value with the default.
bool AddIntSetting(SettingsBatch& batch, SettingId id, std::int32_t value) {
    const SettingDef& def = SettingInfo(id);
    if (def.form != SettingForm::Integer) {
        // The error stays in the batch, so a caller that adds several settings can leave the check
        // to the final write.
        batch.error = EINVAL;
        return false;
    }
    return AddIntValue(batch, def.app, def.key, value);
}

bool AddTextSetting(SettingsBatch& batch, SettingId id, const std::string& text) {
    const SettingDef& def = SettingInfo(id);
    if (def.form != SettingForm::Text) {
        batch.error = EINVAL;
        return false;
    }
    // The length includes the null that c_str() guarantees: "abc" is passed as 4 and an empty text
    // as 1, never as 0.
    return AddSetting(batch, def.app, def.key, text.c_str(),
                      static_cast<std::uint32_t>(text.size() + 1));
}

// A batch of one. The result of AddIntSetting is not looked at, since a key of the wrong form has
// already marked the batch that WriteSettings receives.
bool WriteIntSetting(HINI hini, SettingId id, std::int32_t value) {
    SettingsBatch batch;
    AddIntSetting(batch, id, value);
    return WriteSettings(hini, batch);
}

bool WriteTextSetting(HINI hini, SettingId id, const std::string& text) {
    SettingsBatch batch;
    AddTextSetting(batch, id, text);
    return WriteSettings(hini, batch);
}

const char* PublicCddbServer() {
    return kPublicServer;
}

// Opens and closes the profile around a single read. A result of 0 can mean a stored 0, an absent
// key or a value below -1; a stored -1 is returned as it is.
std::int32_t QueryDriveIndex(const char* fileName) {
    HINI hini = OpenSettings(fileName);
    std::int32_t index = ReadIntSetting(hini, SettingId::GeneralCdRom);
    CloseSettings(hini);
    return index;
}

// A variable that is set but empty counts as unset: with TEMP empty and TMP "/var/tmp" the result
// is "/var/tmp". The directory is not checked for existence, and the text is copied, so later
// changes to the environment do not touch it.
std::string DefaultTempDir() {
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return std::string();
}
