// quillet-cddb: looks the disc in the configured drive up in MusicBrainz and CDDB with the
// settings of QUILLET.INI in the current directory and prints the names it found: the results on
// standard output, the stages on a progress line (on a terminal only), errors and the "not found"
// texts on standard error, and with -v the CDDB network trace on standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cddb/lookup.h"
#include "cddb/session.h"
#include "cdrom/cdutils.h"
#include "musicbrainz/discid.h"
#include "musicbrainz/lookup.h"
#include "services/messages.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "tools/options.h"
#include "tools/terminal.h"

namespace {

constexpr int kExitFound = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitFailed = 3;

constexpr ToolOption kOptions[] = {
    {"source", 's', "SOURCE",
     "musicbrainz, cddb or any (default: MusicBrainz, then CDDB when it has nothing)"},
};

constexpr ToolDescription kTool{
    "quillet-cddb",
    "[OPTION]...",
    "Looks the disc in the drive chosen by General/CD-ROM up, with the settings of QUILLET.INI\n"
    "in the current directory: in MusicBrainz (its kept replies, then the web service) and in\n"
    "CDDB (the local directory, then the CDDB server), and prints the track names (numbered\n"
    "from 1), the artist and the title, and the genre (CDDB) or the date (MusicBrainz). Drives:\n"
    "the machine's CD-ROM drives, then the paths in QUILLET_CDROM (devices or .cue images).\n"
    "When a source offers several matches, the choice is asked on a terminal; otherwise the\n"
    "first is taken.\n",
    kOptions,
    "  0  found: the disc's texts are on standard output\n"
    "  1  not found: the source knows no such disc, MusicBrainz is switched off, or there is\n"
    "     no audio disc to look up\n"
    "  2  wrong usage\n"
    "  3  network or server error (the reason is on standard error)\n"
    "With --source any the status is that of the last source asked.\n",
    false,
    "every byte exchanged with the CDDB server, on standard error",
    false,
};

enum class Source { Any, MusicBrainz, Cddb };

const char* TextOf(const PostedMessage& m) {
    const std::string* text = PayloadOf<std::string>(m);
    return text != nullptr ? text->c_str() : "";
}

// The connection dialog and the main window in one: each message becomes a line.
class ToolWindow : public MessageReceiver {
  public:
    ToolWindow(LineQueue& out, LineSink& errors) : out_(out), errors_(errors) {}
    void Deliver(const PostedMessage& m) override {
        switch (m.msg) {
            case UM_NAMES_SOURCE:
                // The names are printed all the same.
                if (const auto* origin = PayloadOf<NamesOrigin>(m);
                    origin != nullptr && !origin->note.empty())
                    errors_.Line("quillet-cddb: CDDB: " + origin->note);
                break;
            case UM_CDDB_STATUS:
                out_.Progress(TextOf(m));
                break;
            case UM_SET_GENRE:
                out_.Line(std::string("Genre: ") + TextOf(m));
                break;
            case UM_SET_TRACK_NAME:
                // The window's track index counts from 0; people count from 1.
                out_.Line("Track " + std::to_string(m.mp1 + 1) + ": " + TextOf(m));
                break;
            case UM_SET_ARTIST:
                out_.Line(std::string("Artist: ") + TextOf(m));
                break;
            case UM_SET_TITLE:
                out_.Line(std::string("Title: ") + TextOf(m));
                break;
            case WM_CLOSE:
                outcome_ = static_cast<CddbLookupOutcome>(m.mp1);
                out_.Finish();
                break;
            default:
                break;
        }
        ReleasePayload(m);
    }
    // Read after the close request has been printed.
    CddbLookupOutcome Outcome() const { return outcome_; }

  private:
    LineQueue& out_;
    LineSink& errors_;
    CddbLookupOutcome outcome_ = CddbLookupOutcome::Failed;
};

// The transport copies every byte to standard output. Results go to a copy of the real one;
// standard output itself becomes standard error with -v and is dropped otherwise. Null when the
// descriptors could not be set up (said on standard error).
std::FILE* SeparateResultsFromTrace(bool verbose) {
    int resultsFd = ::dup(STDOUT_FILENO);
    std::FILE* results = resultsFd >= 0 ? ::fdopen(resultsFd, "w") : nullptr;
    if (results == nullptr) {
        std::perror("quillet-cddb: standard output");
        if (resultsFd >= 0)
            ::close(resultsFd);
        return nullptr;
    }
    std::fflush(stdout);
    int trace = verbose ? STDERR_FILENO : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (trace < 0 || ::dup2(trace, STDOUT_FILENO) < 0) {
        std::perror("quillet-cddb: the trace");
        std::fclose(results);
        return nullptr;
    }
    if (!verbose)
        ::close(trace);
    return results;
}

// The release of the disc to print: the only one, else the one chosen on a terminal, else the
// first.
const MbRelease& ChooseRelease(const std::vector<MbRelease>& releases) {
    if (releases.size() == 1)
        return releases.front();
    ChoiceRequest request;
    request.caption = "MusicBrainz knows several releases of this disc:";
    for (const MbRelease& r : releases)
        request.lines.push_back(MbReleaseSummary(r));
    int answer = PromptChoice(request);
    if (answer < 0 || static_cast<std::size_t>(answer) >= releases.size())
        answer = 0;
    return releases[static_cast<std::size_t>(answer)];
}

// The lines the CDDB lookup prints, from a release: the tracks (a track whose artist is not the
// release's as "Artist / Title", as xmcd records write them), the artist and the title.
void PrintRelease(std::FILE* to, const MbRelease& release) {
    for (std::size_t i = 0; i < release.tracks.size(); ++i) {
        const MbTrack& t = release.tracks[i];
        const std::string name =
            t.artist.empty() || t.artist == release.artist ? t.title : t.artist + " / " + t.title;
        std::fprintf(to, "Track %zu: %s\n", i + 1, name.c_str());
    }
    std::fprintf(to, "Artist: %s\n", release.artist.c_str());
    std::fprintf(to, "Title: %s\n", release.title.c_str());
    if (!release.date.empty())
        std::fprintf(to, "Date: %s\n", release.date.c_str());
    if (release.discCount > 1)
        std::fprintf(to, "Disc: %u of %u\n", release.discNumber, release.discCount);
}

int LookUpMusicBrainz(const DiscInfo& disc, std::FILE* results, bool quietWhenOff) {
    const std::string id = MbDiscIdOfDisc(disc);
    if (id.empty()) {
        std::fprintf(stderr,
                     "quillet-cddb: MusicBrainz: the disc's table of contents gives no disc id\n");
        return kExitNotFound;
    }
    HINI hini = OpenSettings(kProfileName);
    const MbSettings settings = MbReadSettings(hini);
    if (hini != 0)
        CloseSettings(hini);
    MbLookupResult result;
    {
        ProgressLine progress(results);
        progress.Show("Asking MusicBrainz about disc " + id + "...");
        MbLookupDisc(settings, id, &result);
    }
    if (!result.note.empty())
        std::fprintf(stderr, "quillet-cddb: MusicBrainz: %s\n", result.note.c_str());
    switch (result.code) {
        case kMbFound: {
            // The choice among several releases is asked on the terminal.
            StreamLines errors(stderr);
            TerminalSession terminal(errors, BoxLine::Text);
            PrintRelease(results, ChooseRelease(result.releases));
            std::fflush(results);
            return kExitFound;
        }
        case kMbSwitchedOff:
            // Asked for alone it is a refusal; among the sources it is the user's choice.
            if (!quietWhenOff)
                std::fprintf(stderr, "quillet-cddb: MusicBrainz: %s\n", result.message.c_str());
            return kExitNotFound;
        case kMbNotFound:
            std::fprintf(stderr, "quillet-cddb: MusicBrainz: %s\n", result.message.c_str());
            return kExitNotFound;
        default:
            std::fprintf(stderr, "quillet-cddb: MusicBrainz: %s\n", result.message.c_str());
            return kExitFailed;
    }
}

int LookUpCddb(const DiscInfo& disc, std::FILE* results) {
    ProgressLine progress(results);
    LineQueue out(&progress);
    StreamLines errors(stderr, &progress);
    TerminalSession terminal(errors, BoxLine::Text);
    ToolWindow window(out, errors);
    Hwnd dialog = RegisterWindow(&window);
    std::shared_ptr<CddbSession> session = CddbCreateSession();
    std::thread lookup = StartCddbLookup(dialog, session);
    out.PrintUntilFinished(results);
    progress.End();
    if (lookup.joinable())
        lookup.join();
    session.reset();
    UnregisterWindow(dialog);
    switch (window.Outcome()) {
        case CddbLookupOutcome::Found:
            return kExitFound;
        case CddbLookupOutcome::NotFound:
            std::fprintf(stderr, "quillet-cddb: CDDB: nothing found for disc %08x\n", disc.discId);
            return kExitNotFound;
        case CddbLookupOutcome::Failed:
            break;
    }
    return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    ToolArguments args;
    if (int rc = ParseToolArguments(kTool, argc, argv, &args); rc >= 0)
        return rc;
    Source source = Source::Any;
    if (const std::string* value = args.Value("source"); value != nullptr) {
        if (*value == "musicbrainz")
            source = Source::MusicBrainz;
        else if (*value == "cddb")
            source = Source::Cddb;
        else if (*value != "any")
            return UsageError(kTool,
                              "--source takes musicbrainz, cddb or any, not '" + *value + "'");
    }
    std::FILE* results = SeparateResultsFromTrace(args.verbose);
    if (results == nullptr)
        return kExitFailed;

    ProgramTexts texts;
    int exitCode = kExitFailed;
    std::uint32_t rc = _CduInit();
    if (rc != CDU_OK) {
        std::fprintf(stderr, "quillet-cddb: %s\n", CatalogueText(rc));
        exitCode = kExitNotFound;
    } else if (DiscInfo disc;
               !ReadToolDisc("quillet-cddb",
                             static_cast<std::uint32_t>(QueryDriveIndex(kProfileName)), &disc)) {
        exitCode = kExitNotFound;
    } else if (disc.queryLine.empty()) {
        std::fprintf(stderr, "quillet-cddb: the disc holds no audio track\n");
        exitCode = kExitNotFound;
    } else {
        if (source != Source::Cddb)
            exitCode = LookUpMusicBrainz(disc, results, source == Source::Any);
        if (source == Source::Cddb || (source == Source::Any && exitCode != kExitFound))
            exitCode = LookUpCddb(disc, results);
    }
    _CduTerm();
    std::fclose(results);
    return exitCode;
}
