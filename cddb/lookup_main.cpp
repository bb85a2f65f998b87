// quillet-cddb: runs one CDDB lookup for the configured drive with the settings of QUILLET.INI in
// the current directory and prints what the main window would receive, one line each: status
// texts, message-box texts and results. The network trace goes to standard error.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>

#include "cddb/lookup.h"
#include "cddb/session.h"
#include "cdrom/cdutils.h"
#include "ui/messages.h"
#include "ui/prompt.h"
#include "ui/status.h"

namespace {

// Every output line, in the order the lookup produced it.
class OutputQueue {
  public:
    void Push(std::string line, bool last = false) {
        std::lock_guard guard(lock_);
        lines_.push_back({std::move(line), last});
        ready_.notify_one();
    }
    // Prints lines until the last one has come.
    void PrintUntilDone(std::FILE* out) {
        for (;;) {
            std::unique_lock guard(lock_);
            ready_.wait(guard, [this] { return !lines_.empty(); });
            Entry entry = std::move(lines_.front());
            lines_.pop_front();
            guard.unlock();
            if (entry.last) {
                return;
            }
            std::fprintf(out, "%s\n", entry.text.c_str());
            std::fflush(out);
        }
    }

  private:
    struct Entry {
        std::string text;
        bool last;
    };
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Entry> lines_;
};

const char* TextOf(MsgParam p) {
    const char* text = reinterpret_cast<const char*>(p);
    return text != nullptr ? text : "";
}

// The connection dialog and the main window in one: each message becomes a line.
class ToolWindow : public MessageReceiver {
  public:
    explicit ToolWindow(OutputQueue& out) : out_(out) {}
    void Deliver(const PostedMessage& m) override {
        switch (m.msg) {
            case UM_CDDB_STATUS:
                out_.Push(TextOf(m.mp1));
                break;
            case UM_SET_GENRE:
                out_.Push(std::string("Genre: ") + TextOf(m.mp1));
                break;
            case UM_SET_TRACK_NAME:
                out_.Push("Track " + std::to_string(m.mp1) + ": " + TextOf(m.mp2));
                break;
            case UM_SET_ARTIST:
                out_.Push(std::string("Artist: ") + TextOf(m.mp1));
                break;
            case UM_SET_TITLE:
                out_.Push(std::string("Title: ") + TextOf(m.mp1));
                break;
            case WM_CLOSE:
                out_.Push(std::string(), true);
                break;
            default:
                break;
        }
        ReleasePayload(m);
    }

  private:
    OutputQueue& out_;
};

class ToolStatus : public StatusSink {
  public:
    explicit ToolStatus(OutputQueue& out) : out_(out) {}
    void SetColourAndText(std::uint32_t, const std::string& text) override { out_.Push(text); }
    void PostText(const std::string& text) override { out_.Push(text); }
    void RestartClearTimer() override {}

  private:
    OutputQueue& out_;
};

// Boxes are printed and take their default answer; the choice among inexact matches asks on a
// terminal and takes the first line otherwise.
class ToolPrompts : public PromptService {
  public:
    explicit ToolPrompts(OutputQueue& out) : out_(out) {}
    int MessageBox(const MessageBoxRequest& request) override {
        out_.Push(request.text);
        return DefaultAnswer(request.style);
    }
    int Choose(const ChoiceRequest& request) override {
        if (request.lines.empty() || isatty(STDIN_FILENO) == 0) {
            return 0;
        }
        std::fprintf(stderr, "%s\n", request.caption.c_str());
        for (std::size_t i = 0; i < request.lines.size(); ++i) {
            std::fprintf(stderr, "%3zu  %s\n", i + 1, request.lines[i].c_str());
        }
        std::fprintf(stderr, "Choose 1-%zu [1]: ", request.lines.size());
        std::fflush(stderr);
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            return 0;
        }
        long n = std::strtol(answer.c_str(), nullptr, 10);
        if (n < 1 || static_cast<std::size_t>(n) > request.lines.size()) {
            return 0;
        }
        return static_cast<int>(n - 1);
    }

  private:
    OutputQueue& out_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr,
                     "usage: %s\n"
                     "Looks the disc in the configured drive up in CDDB with the settings of\n"
                     "QUILLET.INI in the current directory. Drives: the machine's CD-ROM drives,\n"
                     "then the paths in QUILLET_CDROM (devices or .cue images).\n",
                     argv[0]);
        return 2;
    }
    // Results go to the real standard output; the transport's trace of every byte goes to
    // standard error, so the two do not mix.
    int resultsFd = dup(STDOUT_FILENO);
    std::FILE* results = resultsFd >= 0 ? fdopen(resultsFd, "w") : nullptr;
    if (results == nullptr) {
        std::perror("quillet-cddb");
        if (resultsFd >= 0) {
            close(resultsFd);
        }
        return 1;
    }
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);

    OutputQueue out;
    ToolStatus status(out);
    ToolPrompts prompts(out);
    ToolWindow window(out);
    SetStatusSink(&status);
    SetPromptService(&prompts);
    Hwnd dialog = RegisterWindow(&window);

    _CduInit();
    std::shared_ptr<CddbSession> session = CddbCreateSession();
    std::thread lookup = StartCddbLookup(dialog, session);
    out.PrintUntilDone(results);
    lookup.join();

    session.reset();
    UnregisterWindow(dialog);
    SetPromptService(nullptr);
    SetStatusSink(nullptr);
    _CduTerm();
    std::fclose(results);
    return 0;
}
