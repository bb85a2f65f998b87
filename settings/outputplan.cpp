// The output plan of a run.
#include "settings/outputplan.h"

#include "settings/keys.h"
#include "settings/patterns.h"
#include "settings/profile.h"

namespace {

constexpr std::uint32_t kDirectoryBuffer = 260;
constexpr std::uint32_t kDirPatternBuffer = 256;
constexpr std::uint32_t kFilePatternBuffer = 260;

}  // namespace

NamingSettings ReadNamingSettings(HINI hini) {
    NamingSettings n;
    n.directory = ReadTextSetting(hini, SettingId::FilesDirectory, kDirectoryBuffer);
    n.defaultDirectory = n.directory == UserMusicDirectory();
    // Only exactly 1 switches the subdirectory on.
    n.createDirs = ReadIntSetting(hini, SettingId::FilesCreateDirs) == 1;
    n.dirPattern = ReadTextSetting(hini, SettingId::FilesDirPattern, kDirPatternBuffer);
    // An absent pattern is the one the notebook offers, never an empty name for every file.
    n.filePattern =
        ReadTextSetting(hini, SettingId::FilesFilePattern, kFilePatternBuffer, DefaultFor::Page);
    return n;
}

OutputPlan PlanOutputDirectory(const NamingSettings& naming, const std::string& discTitle,
                               const std::string& artist) {
    OutputPlan plan;
    plan.makeBase = naming.defaultDirectory;
    char composed[kPathBuffer];
    JoinOutputPath("", naming.directory.c_str(), composed);
    if (naming.createDirs) {
        char name[kPathBuffer];
        ExpandPattern(naming.dirPattern.c_str(), 0, nullptr, discTitle.c_str(), artist.c_str(),
                      false, name);
        // A directory whose path had to be cut holds no file the grab accepts: it is not made.
        plan.makeDirectory = JoinOutputPath(naming.directory.c_str(), name, composed);
    }
    StripTrailingBackslash(composed);
    plan.directory = composed;
    return plan;
}

OutputPlan PlanOutput(const NamingSettings& naming, const std::string& extension,
                      const std::string& discTitle, const std::string& artist,
                      const std::vector<TrackName>& tracks) {
    OutputPlan plan = PlanOutputDirectory(naming, discTitle, artist);
    plan.files.reserve(tracks.size());
    for (const TrackName& track : tracks) {
        char name[kPathBuffer];
        const std::string& trackArtist = track.artist.empty() ? artist : track.artist;
        ExpandPattern(naming.filePattern.c_str(), static_cast<int>(track.index) + 1,
                      track.song.c_str(), discTitle.c_str(), trackArtist.c_str(), true, name);
        plan.files.push_back({track.index, name, std::string(name) + extension});
    }
    return plan;
}
