// quillet-grab: writes tracks of the configured drive to files the way the desktop program does,
// through the same grab: every setting comes from QUILLET.INI in the current directory. Each
// written file, the checksums of each track read and the rip log's path are lines on standard
// output; what went wrong goes to standard error; progress is one rewritten line, on a terminal
// only.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cdrom/cdutils.h"
#include "cdrom/discnames.h"
#include "grab/findoffset.h"
#include "grab/grab.h"
#include "grab/grabrun.h"
#include "grab/id3tag.h"
#include "grab/plugintrust.h"
#include "grab/riplog.h"
#include "grab/runsettings.h"
#include "services/messages.h"
#include "settings/keys.h"
#include "settings/outputplan.h"
#include "settings/patterns.h"
#include "settings/profile.h"
#include "tools/options.h"
#include "tools/terminal.h"

namespace {

constexpr int kExitNotWritten = 1;
// The exit status when a track is not a whole, clean copy (cancelled, a read or write failure,
// sectors filled with silence, test and copy differ) and what was read of it is kept as a
// .partial file.
constexpr int kExitPartial = 3;
// The exit status when every track was written whole and clean but the AccurateRip database,
// which knows the disc, has other audio for a track.
constexpr int kExitNotAccurate = 4;

constexpr ToolOption kOptions[] = {
    {"artist", 'a', "TEXT", "the disc's artist (default: its CD-TEXT's, else \"Unknown\")"},
    {"title", 't', "TEXT", "the disc's title (default: its CD-TEXT's, else \"Unknown\")"},
    {"year", 'y', "N", "the year for the ID3 tag, 0 to 9999 (default: none)"},
    {"genre", 'g', "N", "the ID3 genre number, -1 to 147 (default -1: none)"},
    {"force", 'f', nullptr, "overwrite existing files without asking"},
    {"allow-plugin", 0, "PATH",
     "trust the MP3 encoder plug-in PATH (as its content is now) from now on"},
    {"find-offset", 0, nullptr,
     "find the drive's read offset: read the disc's audio tracks once, write no file, and print "
     "each offset at which tracks match the AccurateRip database"},
};

constexpr ToolDescription kTool{
    "quillet-grab",
    "[OPTION]... [TRACK]...",
    "Writes the given tracks (numbered from 1; none: every audio track) of the drive chosen by\n"
    "General/CD-ROM, with every other setting from QUILLET.INI in the current directory:\n"
    "General/Format (WAV, RAW, MP3, FLA, OPU or OGG), Files/Directory, Files/CreateDirs,\n"
    "Files/DirPattern, Files/FilePattern, the MP3, FLAC, Opus, Vorbis, ID3 and Advanced\n"
    "settings. An existing file is overwritten only when the answer on the terminal is yes, or\n"
    "with --force. MP3 files get ID3v1 and ID3v2 tags, FLAC, Opus and Ogg Vorbis files Vorbis\n"
    "comments, with ReplayGain values (Files/ReplayGain). When every track is good, a cue\n"
    "sheet and a playlist of the files are written (Files/CueSheet, Files/Playlist) and the\n"
    "disc is ejected (General/Eject). Standard output names each written file, the checksums\n"
    "of each track read, the rip log in the output directory, the cue sheet and the playlist.\n"
    "The MP3 plug-in (MP3/Plugin) runs only when it is the installed one or trusted: chosen\n"
    "in the program's settings, confirmed there, or allowed with --allow-plugin.\n"
    "After the tracks the disc is looked up in the AccurateRip database (AccurateRip/Lookup)\n"
    "and each track's verdict and the run's are printed; Advanced/ReadOffset corrects the\n"
    "drive's read offset, Advanced/SecureMode 2 reads again verified what the database does\n"
    "not confirm.\n",
    kOptions,
    "  0  every track was written whole and clean (--find-offset: an offset matches on two or\n"
    "     more tracks)\n"
    "  1  a track was not written, or the settings or the disc allow no writing (the reason is\n"
    "     on standard error); --find-offset: no offset matches on two tracks\n"
    "  2  wrong usage\n"
    "  3  a track is not a whole, clean copy: what was read of it is kept as NAME.partial.EXT\n"
    "  4  every track was written, but the AccurateRip database knows the disc and a track does\n"
    "     not match it (a disc not in the database, or no answer, is no failure)\n",
    false,
    "the drive library's messages on standard error",
};

// The running grab's cancel flag, for the signal handler (both stores are lock-free).
std::atomic<std::atomic<bool>*> g_cancel{nullptr};

void OnInterrupt(int) {
    if (std::atomic<bool>* cancel = g_cancel.load())
        cancel->store(true);
}

// The window the grab threads post to, drained by the main thread. Progress arrives before every
// burst; the main thread is woken for it at most once a second (it prints no more often), and at
// once for anything else.
class MessageQueue : public MessageReceiver {
  public:
    void Deliver(const PostedMessage& message) override {
        bool wake = true;
        if (message.msg == UM_GRAB_PROGRESS) {
            std::lock_guard<std::mutex> lock(mutex_);
            auto now = std::chrono::steady_clock::now();
            wake = now - lastWake_ >= std::chrono::seconds(1);
            if (wake)
                lastWake_ = now;
        }
        messages_.Push(message, wake);
    }
    std::deque<PostedMessage> Take() { return messages_.TakeAll(); }

  private:
    HandOver<PostedMessage> messages_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point lastWake_{};
};

void ShowProgress(ProgressLine& line, std::uint32_t track, const GrabProgress& p,
                  GrabProgressMeter& meter) {
    GrabProgressTexts view = meter.Update(p);
    std::string text = "track " + std::to_string(track + 1) + ": ";
    if (!view.pass.empty())
        text += view.pass + " ";
    text += view.sectors + " sectors";
    if (view.timed)
        text += ", " + view.speed + ", ETA " + (view.hasEta ? view.eta : std::string("--"));
    if (!view.corrections.empty())
        text += ", " + view.corrections;
    line.Show(text);
}

struct Options {
    std::string artist = "Unknown";
    std::string title = "Unknown";
    bool artistGiven = false;  // the command line's artist and title override the CD-TEXT's
    bool titleGiven = false;
    int year = 0;
    int genre = -1;
    bool force = false;
    bool verbose = false;
    bool findOffset = false;
    std::vector<std::string> allowedPlugins;
    std::vector<std::uint32_t> tracks;  // from 1
};

// -1 to run on, else the exit code.
int ParseOptions(int argc, char** argv, Options* o) {
    ToolArguments args;
    if (int rc = ParseToolArguments(kTool, argc, argv, &args); rc >= 0)
        return rc;
    o->verbose = args.verbose;
    for (const ToolArguments::Given& given : args.options) {
        const std::string name = given.option->name;
        const char* value = given.value.c_str();
        long long n = 0;
        if (name == "artist") {
            o->artist = value[0] != '\0' ? value : "Unknown";
            o->artistGiven = true;
        } else if (name == "title") {
            o->title = value[0] != '\0' ? value : "Unknown";
            o->titleGiven = true;
        } else if (name == "force") {
            o->force = true;
        } else if (name == "find-offset") {
            o->findOffset = true;
        } else if (name == "allow-plugin") {
            if (given.value.empty())
                return UsageError(kTool, "--allow-plugin needs the plug-in's path");
            o->allowedPlugins.push_back(given.value);
        } else if (!ParseWholeNumber(value, &n) || n < (name == "year" ? 0 : -1) ||
                   n > (name == "year" ? 9999 : kGenreCount - 1)) {
            return UsageError(kTool, "bad value for --" + name + ": '" + given.value + "'");
        } else if (name == "year") {
            o->year = static_cast<int>(n);
        } else {
            o->genre = static_cast<int>(n);
        }
    }
    for (const std::string& operand : args.operands) {
        long long n = 0;
        if (!ParseWholeNumber(operand.c_str(), &n) || n < 1 || n > 99)
            return UsageError(kTool, "not a track number (1 to 99): '" + operand + "'");
        o->tracks.push_back(static_cast<std::uint32_t>(n));
    }
    if (o->findOffset && !o->tracks.empty())
        return UsageError(kTool, "--find-offset reads every audio track: it takes no track number");
    return -1;
}

// The output kind General/Format names, or -1 after saying what is wrong with it. A profile
// without the key (or with it emptied) writes WAV, as the program does: its toolbar shows WAV and
// stores it with the first write, and the grab reads the format from the profile. Only the names
// the program writes are taken: the grab itself looks at the first letter alone for WAV, RAW and
// MP3, so "wav" would write nothing and "Wave" a WAV file without a word. FLAC, Opus and Ogg
// Vorbis it names by the whole text in any case, as the grab does.
int OutputKind() {
    HINI hini = OpenSettings(kProfileName);
    std::string format = ReadTextSetting(hini, SettingId::GeneralFormat, 260);
    bool stored = true;
    if (format.empty()) {
        format = ReadTextSetting(hini, SettingId::GeneralFormat, 260, DefaultFor::Page);
        stored = hini != 0 && WriteTextSetting(hini, SettingId::GeneralFormat, format);
    }
    CloseSettings(hini);
    if (!stored) {
        std::fprintf(stderr,
                     "quillet-grab: no output format is set (General/Format in %s) and the "
                     "default %s could not be stored there; check that %s can be written\n",
                     kProfileName, format.c_str(), kProfileName);
        return -1;
    }
    const int kind = GrabKindOf(format.c_str());
    if (format == "WAV" || format == "RAW" || format == "MP3" || GrabKindNamedWhole(kind))
        return kind;
    std::fprintf(stderr,
                 "quillet-grab: can not write the format \"%s\" (General/Format in %s): "
                 "the formats are WAV, RAW, MP3, FLA (FLAC), OPU (Opus) and OGG (Ogg Vorbis)\n",
                 format.c_str(), kProfileName);
    return -1;
}

// The plug-ins given with --allow-plugin are trusted from now on; false after saying why one
// could not be.
bool AllowPlugins(const std::vector<std::string>& plugins) {
    for (const std::string& plugin : plugins) {
        std::string why;
        if (!TrustPlugin(plugin, &why)) {
            std::fprintf(stderr, "quillet-grab: can not allow the MP3 plug-in %s (%s)\n",
                         plugin.c_str(), why.c_str());
            return false;
        }
    }
    return true;
}

// An MP3 run needs a plug-in that may run; otherwise says why it may not. A missing name is
// left to the grab, which says so for each track.
bool PluginMayRun() {
    HINI hini = OpenSettings(kProfileName);
    std::string name = ReadTextSetting(hini, SettingId::Mp3Plugin, 260);
    CloseSettings(hini);
    if (name.empty())
        return true;
    PluginFile file(name);
    if (file.NotRegular()) {
        std::fprintf(stderr, "quillet-grab: MP3 plug-in %s can not be used (%s)\n",
                     file.Path().c_str(), file.Error().c_str());
        return false;
    }
    if (!file.Opened())
        return true;  // the grab says it does not load
    PluginTrust trust = CheckPluginTrust(file);
    if (trust.trusted)
        return true;
    std::fprintf(stderr,
                 "quillet-grab: MP3 plug-in %s is not trusted (%s)\n"
                 "quillet-grab: --allow-plugin %s trusts it, if you know where it comes from\n",
                 file.Path().c_str(), trust.reason.c_str(), file.Path().c_str());
    return false;
}

// The output directory can take the files; otherwise says what is wrong with it. An empty
// directory is the current one. A per-disc subdirectory the run is still to make (toMake) does
// not exist yet: then the directory it goes in must take it.
bool DirectoryUsable(const std::string& directory, bool toMake) {
    std::string checked = directory.empty() ? "." : directory;
    struct stat st {};
    if (toMake && ::stat(checked.c_str(), &st) != 0 && errno == ENOENT) {
        const std::size_t slash = checked.rfind('/');
        checked = slash == std::string::npos ? "." : slash == 0 ? "/" : checked.substr(0, slash);
    }
    const char* path = checked.c_str();
    const char* problem = nullptr;
    if (::stat(path, &st) != 0) {
        problem = errno == ENOENT ? "it does not exist" : std::strerror(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        problem = "it is not a directory";
    } else if (::access(path, W_OK | X_OK) != 0) {
        problem = std::strerror(errno);
    }
    if (problem == nullptr)
        return true;
    std::fprintf(stderr,
                 "quillet-grab: can not write into the output directory \"%s\" (Files/Directory, "
                 "with Files/DirPattern when Files/CreateDirs is 1, in %s): %s\n",
                 path, kProfileName, problem);
    return false;
}

// Why a track left no file (one kept partial is told apart), after what its grab reported on the
// way.
std::string NotWrittenReason(const GrabJob& job) {
    if (job.result == kGrabDeclined)
        return "the file exists (--force overwrites it)";
    const TrackVerdict verdict = job.report.verdict;
    if (verdict != TrackVerdict::NotRead && verdict != TrackVerdict::Good)
        return VerdictText(verdict);
    // Its reason (the plug-in's, the formats module's) is on standard error above.
    if (job.result == kGrabEncoderFailed)
        return "its encoder could not be started";
    if (job.result != 0) {
        std::string text = CatalogueText(static_cast<std::uint32_t>(job.result));
        return text.empty() ? "result " + std::to_string(job.result) : text;
    }
    return "stopped before the end";
}

// The checksums of a track read and, for a secure read, its corrections: without a terminal
// there is no progress line that showed them.
std::string SumsLine(const TrackReport& report) {
    std::string line = ChecksumLine(report);
    if (report.secure) {
        GrabProgress counts;
        counts.secure = 1;
        counts.jitterFixes = report.counts.jitterFixes;
        counts.reReads = report.counts.reReads;
        counts.skippedSectors = report.counts.skippedSectors;
        line += "  " + GrabProgressView(counts, 0).corrections;
    }
    return line;
}

// What the run says of one ended job: each written file and the checksums of each track read
// are lines on standard output, a partial or missing file a line on standard error.
void ReportJob(const GrabJob& job) {
    const bool written = job.result == 0 && job.complete;
    if (written)
        std::printf("track %u: %s\n", job.track + 1, job.report.file.c_str());
    if (job.report.verdict != TrackVerdict::NotRead)
        std::printf("track %u: %s\n", job.track + 1, SumsLine(job.report).c_str());
    std::fflush(stdout);
    if (OutputIsPartial(job.report)) {
        std::fprintf(stderr, "quillet-grab: track %u: partial: %u of %u sectors in %s (%s)\n",
                     job.track + 1, job.report.sectorsWritten, job.report.sectors,
                     job.report.file.c_str(), VerdictText(job.report.verdict));
    } else if (!written) {
        std::fprintf(stderr, "quillet-grab: track %u: not written: %s\n", job.track + 1,
                     NotWrittenReason(job).c_str());
    }
}

// What the AccurateRip database said, once the run has ended: the log's lines of it, each file
// a verified re-read put in place of the first, and whether the result is a failure.
void ReportCheck(const GrabRun& run) {
    if (!run.ArAsked())
        return;
    for (std::size_t i = 0; i < run.JobCount(); ++i) {
        if (run.Check(i).replaced)
            ReportJob(run.Job(i));
    }
    for (const std::string& line : run.ArLines())
        std::printf("%s\n", line.c_str());
    if (run.ArNotAccurate())
        std::printf("quillet-grab: a track does not match the AccurateRip database\n");
    else if (!run.ArEveryTrackAccurate())
        std::printf(
            "quillet-grab: the rip is not confirmed by the AccurateRip database, which "
            "is no failure\n");
    std::fflush(stdout);
}

// Runs the jobs through the run's pipeline; the number that left no file, and in *partial the
// number kept partial, as the run ended (a verified re-read may mend a track).
int RunJobs(GrabRun& run, MessageQueue& queue, ProgressLine& progress, int* partial) {
    int failed = 0;
    if (!run.Start()) {
        if (run.StartFailed()) {
            std::fprintf(stderr, "quillet-grab: can not start a grab thread\n");
            ++failed;
        }
        return failed;
    }
    GrabProgressMeter meter;
    std::uint32_t shownJob = 0xFFFFFFFFu;
    bool ended = false;
    while (!ended) {
        GrabProgress last;
        bool progressed = false;
        for (const PostedMessage& m : queue.Take()) {
            if (m.msg == UM_GRAB_PROGRESS) {
                last = *PayloadOf<GrabProgress>(m);
                progressed = true;
            } else if (m.msg == UM_GRAB_DONE && m.mp1 != 0) {
                progress.End();
                ReportJob(run.Job(static_cast<std::size_t>(m.mp1) - 1));
            } else if (m.msg == UM_GRAB_DONE) {
                ended = true;
            }
            ReleasePayload(m);
        }
        if (progressed && !ended) {
            if (last.job != shownJob) {
                meter.StartTrack();
                shownJob = last.job;
            }
            ShowProgress(progress, run.Job(last.job).track, last, meter);
        }
    }
    run.Finished();
    progress.End();
    ReportCheck(run);
    for (std::size_t i = 0; i < run.JobCount(); ++i) {
        const GrabJob& job = run.Job(i);
        if (!job.started)
            continue;
        if (OutputIsPartial(job.report))
            ++*partial;
        else if (job.result != 0 || !job.complete)
            ++failed;
    }
    return failed;
}

// Builds and runs the grab of the chosen tracks; the exit code.
int Grab(Options& options, std::uint32_t drive, const DiscInfo& disc, Hwnd window,
         MessageQueue& queue, ProgressLine& progress) {
    int exitCode = kExitOk;
    // No track named: every audio track (a data track holds no sound to write).
    if (options.tracks.empty()) {
        for (std::uint32_t t = 1; t <= disc.trackCount; ++t) {
            if ((disc.tracks[t - 1].control & kDataTrack) == 0)
                options.tracks.push_back(t);
        }
    }
    // The disc's own names, unless the command line gives them; nothing is looked up online.
    CdText text;
    DiscNames names;
    if (_CduReadCdText(drive, &text) == CDU_OK)
        names = DiscNamesOfCdText(text);
    if (!options.titleGiven && !names.title.empty())
        options.title = names.title;
    if (!options.artistGiven && !names.artist.empty())
        options.artist = names.artist;
    GrabRunParams params;
    params.window = window;
    params.drive = drive;
    params.discTitle = options.title;
    params.artist = options.artist;
    params.year = options.year;
    params.genre = options.genre;
    params.sayWritten = false;  // each file is a line on standard output
    // Every setting of the run, read once.
    params.settings = ReadRunSettings();
    const OutputPlan plan =
        PlanOutputDirectory(params.settings.naming, options.title, options.artist);
    params.makeDirectory = plan.makeDirectory;
    // The music directory of a fresh system is made before it is checked.
    if (plan.makeBase)
        MakeOutputDirectories(params.settings.naming.directory);
    params.directory = plan.directory;
    if (!DirectoryUsable(params.directory, params.makeDirectory))
        return kExitNotWritten;

    std::vector<GrabRunTrack> chosen;
    for (std::uint32_t number : options.tracks) {
        if (number > disc.trackCount) {
            std::fprintf(stderr, "quillet-grab: the disc has no track %u (it has %u)\n", number,
                         disc.trackCount);
            exitCode = kExitNotWritten;
            continue;
        }
        char song[64];
        std::snprintf(song, sizeof song, "Audio - Track  %u", number);
        GrabRunTrack track{number - 1, song, {}};
        if (number - 1 < names.tracks.size()) {
            const TrackNames& named = names.tracks[number - 1];
            if (!named.title.empty())
                track.song = named.title;
            // A disc artist from the command line is every track's.
            if (!options.artistGiven)
                track.artist = named.artist;
        }
        chosen.push_back(track);
    }
    GrabRun run;
    switch (run.Build(params, chosen)) {
        case GrabRunBuild::DuplicateName:
            std::fprintf(stderr, "quillet-grab: %s\n", run.Refusal().c_str());
            return kExitNotWritten;
        case GrabRunBuild::Empty:
        case GrabRunBuild::Ready:
            g_cancel.store(run.CancelFlag());
            if (int partial = 0; RunJobs(run, queue, progress, &partial) > 0 || run.Cancelled()) {
                exitCode = partial > 0 ? kExitPartial : kExitNotWritten;
            } else if (partial > 0) {
                exitCode = kExitPartial;
            }
            g_cancel.store(nullptr);
            if (exitCode == kExitOk && run.ArNotAccurate())
                exitCode = kExitNotAccurate;
            if (!run.LogPath().empty())
                std::printf("rip log: %s\n", run.LogPath().c_str());
            if (!run.CueSheetPath().empty())
                std::printf("cue sheet: %s\n", run.CueSheetPath().c_str());
            if (!run.PlaylistPath().empty())
                std::printf("playlist: %s\n", run.PlaylistPath().c_str());
            break;
    }
    // A data track asked for by number is refused (the run has said so).
    if (run.Skipped() > 0 && exitCode == kExitOk)
        exitCode = kExitNotWritten;
    return exitCode;
}

// --find-offset: the drive's read offset from the disc in it; the exit code.
int FindOffset(std::uint32_t drive, ProgressLine& progress) {
    const RunSettings settings = ReadRunSettings();
    std::atomic<bool> cancel{false};
    g_cancel.store(&cancel);
    OffsetSearch search;
    MessageText why;
    const int rc = FindReadOffset(
        drive, settings, &cancel,
        [&](std::uint64_t done, std::uint64_t total) {
            progress.Show("reading: " + std::to_string(done) + "/" + std::to_string(total) +
                          " sectors");
        },
        &search, &why);
    g_cancel.store(nullptr);
    progress.End();
    if (rc != kOffsetSearchDone) {
        std::fprintf(stderr, "quillet-grab: can not find the read offset: %s\n",
                     Worded(TextReader::Log, why).c_str());
        return kExitNotWritten;
    }
    std::printf("%s\n", ArLookupText(search.lookup).c_str());
    if (search.lookup.status != ArStatus::Found) {
        std::fprintf(stderr,
                     "quillet-grab: the read offset can not be found with this disc: the "
                     "database has nothing to compare it with\n");
        return kExitNotWritten;
    }
    if (search.cancelled) {
        std::fprintf(stderr, "quillet-grab: the search was cancelled\n");
        return kExitNotWritten;
    }
    for (std::uint32_t track : search.unread)
        std::fprintf(stderr, "quillet-grab: track %u could not be read whole: left out\n",
                     track + 1);
    for (const ArOffsetFinding& finding : search.findings)
        std::printf("%s\n", ArOffsetText(finding).c_str());
    ArOffsetFinding found;
    if (!FoundReadOffset(search, &found)) {
        std::printf("no offset matches on two or more tracks\n");
        return kExitNotWritten;
    }
    std::printf("read offset: %+d samples (Advanced ReadOffset is %+d)\n",
                static_cast<int>(found.offset), static_cast<int>(settings.readOffset));
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int rc = ParseOptions(argc, argv, &options); rc >= 0)
        return rc;

    // The drive library's own messages are the trace of this tool.
    if (options.verbose)
        ::setenv("QUILLET_CDIO_LOG", "1", 1);
    ProgramTexts texts;
    if (!AllowPlugins(options.allowedPlugins))
        return kExitNotWritten;
    // The grab reads the format from the profile itself; this only checks it. The offset search
    // writes nothing.
    const int kind = options.findOffset ? kGrabWav : OutputKind();
    if (kind < 0 || (kind == kGrabMp3 && !PluginMayRun()))
        return kExitNotWritten;
    // Status texts and boxes go to standard error, one per line, never into the progress line.
    ProgressLine progress(stdout);
    StreamLines errors(stderr, &progress);
    TerminalSession terminal(errors, BoxLine::CaptionAndText, options.force);
    MessageQueue queue;
    Hwnd window = RegisterWindow(&queue);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    int exitCode = kExitNotWritten;
    std::uint32_t rc = _CduInit();
    if (rc != CDU_OK) {
        std::fprintf(stderr, "quillet-grab: %s\n", CatalogueText(rc));
    } else {
        // The drive the program's scan would read: the only one, else the setting's.
        const std::uint32_t drive = ScanDrive();
        DiscInfo disc;
        if (ReadToolDisc("quillet-grab", drive, &disc))
            exitCode = options.findOffset ? FindOffset(drive, progress)
                                          : Grab(options, drive, disc, window, queue, progress);
    }

    UnregisterWindow(window);
    _CduTerm();
    return exitCode;
}
