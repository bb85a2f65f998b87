// What the command-line tools share: the status line and message boxes on a terminal, the lines
// a worker hands to the main thread in order, the catalogue texts, and number arguments.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "services/prompt.h"
#include "services/status.h"
#include "services/textstore.h"

// Items handed from any thread to the main thread, which waits for them.
template <typename T>
class HandOver {
  public:
    // Without wake the item waits until the next item that wakes the main thread.
    void Push(T item, bool wake = true) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(item));
        }
        if (wake)
            ready_.notify_one();
    }
    // Everything handed over so far, once there is something.
    std::deque<T> TakeAll() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !items_.empty(); });
        std::deque<T> all;
        all.swap(items_);
        return all;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
};

// Progress on one line that each report rewrites, when the stream is a terminal; nothing when it
// is not, so that a pipe or a log gets the results alone. Any thread.
class ProgressLine {
  public:
    explicit ProgressLine(std::FILE* to);
    ~ProgressLine() { End(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool Terminal() const { return terminal_; }
    void Show(const std::string& text);
    // Ends a shown line, so that what is written next starts on a line of its own.
    void End();

  private:
    std::FILE* to_;
    bool terminal_;
    bool open_ = false;
    std::mutex mutex_;
};

// Where a tool's lines go.
class LineSink {
  public:
    virtual ~LineSink() = default;
    // Any thread.
    virtual void Line(const std::string& text) = 0;
};

// Lines written to a stream at once, whole, from any thread; a progress line that is showing is
// ended first, so that a line never lands in the middle of it.
class StreamLines : public LineSink {
  public:
    explicit StreamLines(std::FILE* to, ProgressLine* progress = nullptr)
        : to_(to), progress_(progress) {}
    void Line(const std::string& text) override;

  private:
    std::FILE* to_;
    ProgressLine* progress_;
    std::mutex mutex_;
};

// Lines kept in the order they came until the main thread prints them, so that status texts,
// boxes and a window's messages from several threads come out as they happened.
// A progress text queued with Progress goes to the progress line, in its turn.
class LineQueue : public LineSink {
  public:
    explicit LineQueue(ProgressLine* progress = nullptr) : progress_(progress) {}
    void Line(const std::string& text) override { lines_.Push({text, Kind::Line}); }
    void Progress(const std::string& text) { lines_.Push({text, Kind::Progress}); }
    // The last line has come: PrintUntilFinished returns.
    void Finish() { lines_.Push({std::string(), Kind::Last}); }
    void PrintUntilFinished(std::FILE* to);

  private:
    enum class Kind { Line, Progress, Last };
    struct Entry {
        std::string text;
        Kind kind;
    };
    ProgressLine* progress_;
    HandOver<Entry> lines_;
};

// How a tool prints a message box.
enum class BoxLine {
    Text,            // the text alone
    CaptionAndText,  // "caption: text"
};

// The status line and the prompt service of a tool, installed while this lives. Every status
// text but an empty one (a cleared line) becomes a line. A box becomes a line; a Yes/No question
// is asked on standard error when standard input is a terminal and answers No otherwise; other
// boxes take their default answer. With assumeYes a Yes/No question is answered Yes without
// asking (quillet-grab --force). A choice is offered on standard error when standard input is
// a terminal, else (and on an answer out of range) the first line is taken.
class TerminalSession : public StatusSink, public PromptService {
  public:
    TerminalSession(LineSink& out, BoxLine boxes, bool assumeYes = false);
    ~TerminalSession() override;
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    void SetColourAndText(std::uint32_t rgb, const std::string& text) override;
    void PostText(const std::string& text) override;
    void RestartClearTimer() override {}
    int MessageBox(const MessageBoxRequest& request) override;
    int Choose(const ChoiceRequest& request) override;

  private:
    LineSink& out_;
    BoxLine boxes_;
    bool assumeYes_;
};

// The program's text store, open and published while this lives.
class ProgramTexts {
  public:
    ProgramTexts();
    ~ProgramTexts();
    ProgramTexts(const ProgramTexts&) = delete;
    ProgramTexts& operator=(const ProgramTexts&) = delete;

  private:
    TextStore* store_;
};

struct DiscInfo;
// Reads the table of contents of the drive's disc into *disc; false after saying on standard
// error, as "TOOL: drive NAME: reason", why it could not (no drive at all, no disc, ...).
bool ReadToolDisc(const char* tool, std::uint32_t drive, DiscInfo* disc);

// The catalogue message of a result code ("" when there is none).
const char* CatalogueText(std::uint32_t code);

// The whole of text is a decimal number that fits in *value.
bool ParseWholeNumber(const char* text, long long* value);
