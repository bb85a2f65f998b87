// quillet-grab: writes tracks of the configured drive to files the way the desktop program does,
// through the same grab: every setting comes from QUILLET.INI in the current directory.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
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
#include "grab/grab.h"
#include "grab/id3tag.h"
#include "settings/keys.h"
#include "settings/patterns.h"
#include "settings/profile.h"
#include "ui/messages.h"
#include "ui/prompt.h"
#include "ui/status.h"
#include "ui/textstore.h"

namespace {

constexpr std::uint32_t kFilePatternBuffer = 260;

// Every job points at this flag, so one store stops the burst loop of the running track and keeps
// RunJobs from starting the next.
std::atomic<bool> g_cancel{false};

// Runs as a signal handler, so it does no more than store the flag; messages and cleanup follow on
// the normal path once the threads see it.
void OnInterrupt(int) {
    g_cancel.store(true);
}

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: quillet-grab [--artist TEXT] [--title TEXT] [--year N] [--genre N] "
                 "[TRACK...]\n"
                 "Writes the given tracks (numbered from 1; none: every track) of the drive\n"
                 "chosen by General/CD-ROM, with every setting from QUILLET.INI in the current\n"
                 "directory. Artist and title default to \"Unknown\"; year and genre to none.\n");
}

// Status texts go to standard error, one per line.
class PrintingStatus : public StatusSink {
  public:
    void SetColourAndText(std::uint32_t, const std::string& text) override { Print(text); }
    void PostText(const std::string& text) override { Print(text); }
    void RestartClearTimer() override {}

  private:
    void Print(const std::string& text) {
        // Texts can come from a grab thread as well as the main one; the lock keeps one line from
        // being printed into another.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!text.empty())
            std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::mutex mutex_;
};

// Boxes on the terminal: a question is asked when standard input is one, else it answers No.
class TerminalPrompt : public PromptService {
  public:
    int MessageBox(const MessageBoxRequest& request) override {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        // Only yes/no questions wait for an answer. Any other box is printed and answered with the
        // default its style names, so the run goes on.
        const std::uint32_t buttons = request.style & MB_BUTTONMASK;
        if (buttons != MB_YESNO && buttons != MB_YESNOCANCEL)
            return DefaultAnswer(request.style);
        // Piped or redirected input is never read as an answer, and a run without a terminal
        // cannot hang on a question.
        if (::isatty(STDIN_FILENO) == 0) {
            std::fprintf(stderr, "(no terminal: No)\n");
            return MBID_NO;
        }
        std::fprintf(stderr, "[y/N] ");
        char line[64];
        // End of input counts as No, as does any line that does not begin with y or Y.
        if (std::fgets(line, sizeof line, stdin) == nullptr)
            return MBID_NO;
        return line[0] == 'y' || line[0] == 'Y' ? MBID_YES : MBID_NO;
    }
    int Choose(const ChoiceRequest&) override { return -1; }
};

// The window the grab threads post to: a queue the main thread drains. Progress arrives before
// every burst; the main thread is woken for it at most once a second (it prints no more often),
// and at once for anything else.
class MessageQueue : public MessageReceiver {
  public:
    // Called on the posting thread. The message is queued even when the wake is held back, so a
    // held-back progress message waits for the next wake and is taken along with it, in order.
    void Deliver(const PostedMessage& message) override {
        bool wake = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(message);
            if (message.msg == UM_GRAB_PROGRESS) {
                auto now = std::chrono::steady_clock::now();
                wake = now - lastWake_ >= std::chrono::seconds(1);
                if (wake)
                    lastWake_ = now;
            }
        }
        if (wake)
            ready_.notify_one();
    }
    // Everything queued, once there is something.
    std::deque<PostedMessage> Take() {
        // The predicate covers messages queued before the wait began and wakes without cause.
        // Swapping the whole queue out keeps the lock short, so a grab thread is not held up while
        // the main thread prints.
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        std::deque<PostedMessage> all;
        all.swap(queue_);
        return all;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<PostedMessage> queue_;
    std::chrono::steady_clock::time_point lastWake_{};
};

void PrintProgress(std::uint32_t track, const GrabProgress& p) {
    // With 7500 of 15000 sectors done after 100 seconds, 17640000 bytes give 172 KB/s and 1.0x,
    // and the time left is 15000 * 100 / 7500 - 100 = 100 seconds, printed as 00:01:40. In the
    // first second elapsed is 0, and both speed and ETA stay 0 instead of dividing by it.
    const std::int64_t elapsed = static_cast<std::int64_t>(std::time(nullptr)) - p.startTime;
    const double bytes = static_cast<double>(p.sectorsDone) * kAudioSectorBytes;
    const double speed = elapsed > 0 ? bytes / static_cast<double>(elapsed) : 0.0;
    std::int64_t left = 0;
    if (p.sectorsDone > 0 && elapsed > 0)
        left = static_cast<std::int64_t>(p.sectorsTotal) * elapsed / p.sectorsDone - elapsed;
    std::printf("track %u: %u/%u sectors, %.0f KB/s (%.1fx), ETA %02lld:%02lld:%02lld\n", track + 1,
                p.sectorsDone, p.sectorsTotal, speed / 1024.0, speed / 176400.0,
                static_cast<long long>(left / 3600), static_cast<long long>(left % 3600 / 60),
                static_cast<long long>(left % 60));
    std::fflush(stdout);
}

// Accepts only a text that is a decimal number to its end: "12x" and "" fail, and so does a value
// too large for long, through errno. The value is written even on failure, so callers must test
// the result first.
bool ParseNumber(const char* text, long* value) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

// What the command line asked for. An empty track list stands for every audio track, and main
// fills it in once the disc has been read.
struct Options {
    std::string artist = "Unknown";
    std::string title = "Unknown";
    int year = 0;
    int genre = -1;
    std::vector<std::uint32_t> tracks;  // from 1
};

// 0 on success, 2 on a usage error, 1 after printing help.
int ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 1;
        }
        // Years run from 0 to 9999 and genres from -1 to kGenreCount - 1; 0 and -1 are the
        // defaults that mean none.
        long n = 0;
        if (arg == "--artist" || arg == "--title" || arg == "--year" || arg == "--genre") {
            if (i + 1 >= argc) {
                Usage(stderr);
                return 2;
            }
            // The next argument is taken as the value whatever it looks like, which is what lets
            // "--genre -1" through.
            const char* value = argv[++i];
            if (arg == "--artist") {
                // An empty artist falls back to the default, since the text goes into the output
                // directory and file names as well as the tag.
                o->artist = value[0] != '\0' ? value : "Unknown";
            } else if (arg == "--title") {
                o->title = value[0] != '\0' ? value : "Unknown";
            } else if (!ParseNumber(value, &n) || n < (arg == "--year" ? 0 : -1) ||
                       n > (arg == "--year" ? 9999 : kGenreCount - 1)) {
                std::fprintf(stderr, "quillet-grab: bad value for %s: %s\n", arg.c_str(), value);
                return 2;
            } else if (arg == "--year") {
                o->year = static_cast<int>(n);
            } else {
                o->genre = static_cast<int>(n);
            }
        } else if (ParseNumber(arg.c_str(), &n) && n >= 1 && n <= 99) {
            // Order and repeats are kept as given. Whether the disc has the track is checked in
            // main, after the contents are read.
            o->tracks.push_back(static_cast<std::uint32_t>(n));
        } else {
            std::fprintf(stderr, "quillet-grab: not a track number or option: %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    return 0;
}

const char* TextOf(std::uint32_t code) {
    const char* text = LoadText(ProgramTextStore(), static_cast<std::int32_t>(code), 0);
    return text != nullptr ? text : "";
}

// Runs the jobs one after the other, each in a grab thread of its own; the number that failed.
int RunJobs(std::vector<GrabJob>& jobs, MessageQueue& queue) {
    int failed = 0;
    for (GrabJob& job : jobs) {
        // Jobs not started after a cancel are not counted as failed, which is why main looks at
        // the flag as well as at the count.
        if (g_cancel.load())
            break;
        std::printf("track %u: %s\n", job.track + 1, job.name);
        std::fflush(stdout);
        // The thread works on the vector's own element, so the vector must not grow or move until
        // the join.
        std::thread worker(GrabThread, &job);
        bool done = false;
        while (!done) {
            GrabProgress last;
            bool progressed = false;
            for (const PostedMessage& m : queue.Take()) {
                if (m.msg == UM_GRAB_PROGRESS) {
                    // The payload is copied out because ReleasePayload ends its life below. Only
                    // the last progress of a batch is printed; the earlier ones are out of date by
                    // then.
                    last = *reinterpret_cast<const GrabProgress*>(m.mp1);
                    progressed = true;
                } else if (m.msg == UM_GRAB_DONE) {
                    done = true;
                }
                // Runs for each message of the batch, including those behind UM_GRAB_DONE, so no
                // payload is left over when the loop ends.
                ReleasePayload(m);
            }
            if (progressed)
                PrintProgress(job.track, last);
        }
        // UM_GRAB_DONE is posted from inside the thread, which may still be finishing; the job's
        // results are read only after the join.
        worker.join();
        // A result of 0 also covers a cancelled track and one stopped by a read failure, so
        // complete has to be tested too.
        if (job.result != 0 || !job.complete) {
            ++failed;
            std::fprintf(stderr, "track %u: not written completely (result %d)\n", job.track + 1,
                         job.result);
        }
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int rc = ParseOptions(argc, argv, &options); rc != 0)
        return rc == 1 ? 0 : 2;

    // The text store, status sink, prompt and window are in place before the drive is touched or a
    // thread started, since the code below reports through them.
    TextStore* store = OpenTextStore();
    SetProgramTextStore(store);
    PrintingStatus status;
    SetStatusSink(&status);
    TerminalPrompt prompt;
    SetPromptService(&prompt);
    MessageQueue queue;
    Hwnd window = RegisterWindow(&queue);
    // Zeroed flags leave the handler installed after the first signal, so a repeated Ctrl+C just
    // stores the flag again.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    int exitCode = 0;
    // Each step runs only if the one before gave CDU_OK, so the code printed below belongs to the
    // first step that failed.
    std::uint32_t rc = _CduInit();
    const auto drive = static_cast<std::uint32_t>(QueryDriveIndex(kProfileName));
    DiscInfo disc;
    if (rc == CDU_OK)
        rc = _CduReadTOC(drive, nullptr);
    if (rc == CDU_OK)
        rc = _CduGetDiscInfo(drive, &disc);
    if (rc != CDU_OK) {
        std::fprintf(stderr, "quillet-grab: %u: %s\n", rc, TextOf(rc));
        exitCode = 1;
    } else {
        // No track named: every audio track (a data track holds no sound to write).
        if (options.tracks.empty()) {
            for (std::uint32_t t = 1; t <= disc.trackCount; ++t) {
                if ((disc.tracks[t - 1].control & 0x40) == 0)
                    options.tracks.push_back(t);
            }
        }
        // Every job points at this one buffer, so it has to outlive RunJobs.
        char directory[kPathBuffer] = "";
        PrepareOutputDirectory(options.title.c_str(), options.artist.c_str(), directory);
        HINI hini = OpenSettings(kProfileName);
        // The tool has no settings notebook to fill the pattern on a first run, so an unset
        // pattern means the one the notebook offers, never an empty name for every track.
        std::string pattern = ReadTextSetting(hini, SettingId::FilesFilePattern, kFilePatternBuffer,
                                              DefaultFor::Page);
        CloseSettings(hini);

        std::vector<GrabJob> jobs;
        for (std::uint32_t number : options.tracks) {
            // Must come before the data track test, which indexes the disc's tracks by number - 1.
            // A track refused here makes the exit code 1, but the others are still written.
            if (number > disc.trackCount) {
                std::fprintf(stderr, "quillet-grab: the disc has no track %u\n", number);
                exitCode = 1;
                continue;
            }
            if ((disc.tracks[number - 1].control & 0x40) != 0) {
                std::fprintf(stderr, "quillet-grab: track %u is a data track\n", number);
                exitCode = 1;
                continue;
            }
            char song[64];
            std::snprintf(song, sizeof song, "Audio - Track  %u", number);
            GrabJob job;
            job.window = window;
            job.directory = directory;
            // Jobs count tracks from 0, the command line and the messages from 1.
            job.track = number - 1;
            job.cancel = &g_cancel;
            ExpandPattern(pattern.c_str(), static_cast<int>(number), song, options.title.c_str(),
                          options.artist.c_str(), true, job.name);
            FillId3Tag(&job.tag, song, options.artist.c_str(), options.title.c_str(), options.year,
                       options.genre);
            // The copy carries its own name and tag, while its directory and cancel pointers still
            // lead to the shared buffer and flag.
            jobs.push_back(job);
        }
        // RunJobs stands first so that it runs in any case; the flag then catches a cancel that
        // came before the first job or between two.
        if (RunJobs(jobs, queue) > 0 || g_cancel.load())
            exitCode = 1;
    }

    // All workers are joined by now, so nothing posts any more. The window, prompt and sink are
    // withdrawn before the locals behind them go out of scope, and the text store is detached
    // before it is closed.
    UnregisterWindow(window);
    SetPromptService(nullptr);
    SetStatusSink(nullptr);
    _CduTerm();
    SetProgramTextStore(nullptr);
    CloseTextStore(store);
    return exitCode;
}
