// quillet-cddb: runs one CDDB lookup for the configured drive with the settings of QUILLET.INI in
// the current directory and prints what the main window would receive: the results on standard
// output, the connection's stages on a progress line (on a terminal only), errors and the "not
// found" box on standard error, and with -v the network trace on standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cddb/lookup.h"
#include "cddb/session.h"
#include "cdrom/cdutils.h"
#include "services/messages.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "tools/options.h"
#include "tools/terminal.h"

namespace {

constexpr int kExitFound = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitFailed = 3;

constexpr ToolDescription kTool{
    "quillet-cddb",
    "[OPTION]...",
    "Looks the disc in the drive chosen by General/CD-ROM up in the local CDDB directory and\n"
    "then on the CDDB server, with the settings of QUILLET.INI in the current directory, and\n"
    "prints the genre, the track names (numbered from 0), the artist and the title. Drives: the\n"
    "machine's CD-ROM drives, then the paths in QUILLET_CDROM (devices or .cue images).\n"
    "When the server offers several matches, the choice is asked on a terminal; otherwise the\n"
    "first is taken.\n",
    {},
    "  0  found: the disc's texts are on standard output\n"
    "  1  not found: the server knows no such disc, or there is no audio disc to look up\n"
    "  2  wrong usage\n"
    "  3  network or server error (the reason is on standard error)\n",
    false,
    "every byte exchanged with the server, on standard error",
    false,
};

const char* TextOf(MsgParam p) {
    const char* text = reinterpret_cast<const char*>(p);
    return text != nullptr ? text : "";
}

// The connection dialog and the main window in one: each message becomes a line.
class ToolWindow : public MessageReceiver {
  public:
    explicit ToolWindow(LineQueue& out) : out_(out) {}
    void Deliver(const PostedMessage& m) override {
        switch (m.msg) {
            case UM_CDDB_STATUS:
                out_.Progress(TextOf(m.mp1));
                break;
            case UM_SET_GENRE:
                out_.Line(std::string("Genre: ") + TextOf(m.mp1));
                break;
            case UM_SET_TRACK_NAME:
                out_.Line("Track " + std::to_string(m.mp1) + ": " + TextOf(m.mp2));
                break;
            case UM_SET_ARTIST:
                out_.Line(std::string("Artist: ") + TextOf(m.mp1));
                break;
            case UM_SET_TITLE:
                out_.Line(std::string("Title: ") + TextOf(m.mp1));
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

}  // namespace

int main(int argc, char** argv) {
    ToolArguments args;
    if (int rc = ParseToolArguments(kTool, argc, argv, &args); rc >= 0)
        return rc;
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
        ProgressLine progress(results);
        LineQueue out(&progress);
        StreamLines errors(stderr, &progress);
        TerminalSession terminal(errors, BoxLine::Text);
        ToolWindow window(out);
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
                exitCode = kExitFound;
                break;
            case CddbLookupOutcome::NotFound:
                exitCode = kExitNotFound;
                break;
            case CddbLookupOutcome::Failed:
                exitCode = kExitFailed;
                break;
        }
    }
    _CduTerm();
    std::fclose(results);
    return exitCode;
}
