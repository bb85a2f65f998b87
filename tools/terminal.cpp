/*
 * Prints a tool's lines, rewrites its progress line in place and puts its questions to the user.
 * Worker threads write through StreamLines directly or queue entries that PrintUntilFinished
 * writes out on the thread calling it; both end an open progress line first. TerminalSession and
 * ProgramTexts install themselves program-wide on construction and withdraw on destruction, so
 * they must live as long as their services are needed. ReadToolDisc words its failures through
 * CatalogueText, which looks in the store ProgramTexts publishes.
 */
#include "tools/terminal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cdrom/cdutils.h"

namespace {

// One line typed at the terminal, without its newline; false at the end of input. Read with
// stdio like every other terminal line, so the tools never start the C++ streams (their locale
// set-up alone faults in a megabyte of the C++ run-time).
bool ReadAnswer(std::string& answer) {
    char* line = nullptr;
    std::size_t room = 0;
    const ssize_t n = ::getline(&line, &room, stdin);
    if (n >= 0)
        answer.assign(line, static_cast<std::size_t>(n));
    // getline may have allocated the buffer even when it fails, so it is freed before the result
    // decides anything.
    std::free(line);
    if (n < 0)
        return false;
    // "y\r\n" becomes "y"; a bare Enter gives an empty answer but still returns true, unlike the
    // end of input.
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    return true;
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* to) : to_(to), terminal_(::isatty(::fileno(to)) != 0) {}

void ProgressLine::Show(const std::string& text) {
    if (!terminal_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Back to the line's start, the new text, and the rest of the old one erased.
    std::fprintf(to_, "\r%s\x1b[K", text.c_str());
    std::fflush(to_);
    open_ = true;
}

void ProgressLine::End() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only Show sets open_, and only on a terminal, so for a pipe, or when called twice, this
    // writes nothing.
    if (open_) {
        std::fputc('\n', to_);
        std::fflush(to_);
        open_ = false;
    }
}

void StreamLines::Line(const std::string& text) {
    if (progress_ != nullptr)
        progress_->End();
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(to_, "%s\n", text.c_str());
    std::fflush(to_);
}

void LineQueue::PrintUntilFinished(std::FILE* to) {
    for (;;) {
        // TakeAll blocks until something is queued and hands over the whole batch, so printing
        // happens without the queue's lock and pushing threads are not held up by slow output.
        for (const Entry& entry : lines_.TakeAll()) {
            // Entries behind Last in the batch are discarded, so Finish must come after every
            // other push.
            if (entry.kind == Kind::Last)
                return;
            if (entry.kind == Kind::Progress) {
                if (progress_ != nullptr)
                    progress_->Show(entry.text);
                continue;
            }
            if (progress_ != nullptr)
                progress_->End();
            std::fprintf(to, "%s\n", entry.text.c_str());
            std::fflush(to);
        }
    }
}

TerminalSession::TerminalSession(LineSink& out, BoxLine boxes, bool assumeYes)
    : out_(out), boxes_(boxes), assumeYes_(assumeYes) {
    SetStatusSink(this);
    SetPromptService(this);
}

TerminalSession::~TerminalSession() {
    // Null is installed, not whatever was there before, so sessions must not be nested.
    SetPromptService(nullptr);
    SetStatusSink(nullptr);
}

void TerminalSession::SetColourAndText(std::uint32_t, const std::string& text) {
    PostText(text);
}

void TerminalSession::PostText(const std::string& text) {
    if (!text.empty())
        out_.Line(text);
}

int TerminalSession::MessageBox(const MessageBoxRequest& request) {
    const std::uint32_t buttons = request.style & MB_BUTTONMASK;
    const bool question =
        buttons == MB_YESNO || buttons == MB_YESNOCANCEL || buttons == MB_YESNOALL;
    // Returns before the question is printed; a Yes/No/All box also gets a plain Yes.
    if (question && assumeYes_)
        return MBID_YES;
    out_.Line(boxes_ == BoxLine::CaptionAndText ? request.caption + ": " + request.text
                                                : request.text);
    if (!question)
        return DefaultAnswer(request.style);
    if (::isatty(STDIN_FILENO) == 0) {
        std::fprintf(stderr, "(no terminal: No)\n");
        return MBID_NO;
    }
    const bool all = buttons == MB_YESNOALL;
    std::fprintf(stderr, all ? "[y/N, a: yes to all, s: no to all] " : "[y/N] ");
    std::fflush(stderr);
    std::string answer;
    if (!ReadAnswer(answer))
        return MBID_NO;
    // Only the first character counts: "yes" is Yes, while an empty line or " y" is No.
    const char c = answer.empty() ? 'n' : answer[0];
    if (all && (c == 'a' || c == 'A'))
        return MBID_YESTOALL;
    if (all && (c == 's' || c == 'S'))
        return MBID_NOTOALL;
    return c == 'y' || c == 'Y' ? MBID_YES : MBID_NO;
}

int TerminalSession::Choose(const ChoiceRequest& request) {
    if (request.lines.empty() || ::isatty(STDIN_FILENO) == 0)
        return 0;
    std::fprintf(stderr, "%s\n", request.caption.c_str());
    for (std::size_t i = 0; i < request.lines.size(); ++i)
        std::fprintf(stderr, "%3zu  %s\n", i + 1, request.lines[i].c_str());
    std::fprintf(stderr, "Choose 1-%zu [1]: ", request.lines.size());
    std::fflush(stderr);
    std::string answer;
    if (!ReadAnswer(answer))
        return 0;
    // Text without a leading number gives 0 and so the first line; "3" of five lines returns index
    // 2.
    long n = std::strtol(answer.c_str(), nullptr, 10);
    if (n < 1 || static_cast<std::size_t>(n) > request.lines.size())
        return 0;
    return static_cast<int>(n - 1);
}

ProgramTexts::ProgramTexts() : store_(OpenTextStore()) {
    SetProgramTextStore(store_);
}

ProgramTexts::~ProgramTexts() {
    // Withdrawn before closing, so no lookup can reach a closed store through the published
    // pointer.
    SetProgramTextStore(nullptr);
    CloseTextStore(store_);
}

bool ReadToolDisc(const char* tool, std::uint32_t drive, DiscInfo* disc) {
    std::uint32_t count = 0;
    _CduGetCDROMName(&count, nullptr, 0);
    if (count == 0) {
        std::fprintf(stderr,
                     "%s: no CD-ROM drive: none was found, and QUILLET_CDROM names no device or "
                     "image\n",
                     tool);
        return false;
    }
    std::uint32_t rc = _CduLockCDROM(drive);
    // Each step runs only if the previous one succeeded, so rc keeps the first failure for the
    // message below.
    if (rc == CDU_OK)
        rc = _CduReadTOC(drive, nullptr);
    if (rc == CDU_OK)
        rc = _CduGetDiscInfo(drive, disc);
    _CduUnlockCDROM(drive);
    if (rc == CDU_OK)
        return true;
    CdDrive entry;
    const std::string name =
        _CduGetCDROM(drive, &entry) == CDU_OK ? entry.name : "number " + std::to_string(drive);
    std::fprintf(stderr, "%s: drive %s: %s\n", tool, name.c_str(), CatalogueText(rc));
    return false;
}

const char* CatalogueText(std::uint32_t code) {
    const char* text = LoadText(ProgramTextStore(), static_cast<std::int32_t>(code), 0);
    return text != nullptr ? text : "";
}

bool ParseWholeNumber(const char* text, long long* value) {
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an older error would otherwise reject
    // a good number.
    errno = 0;
    *value = std::strtoll(text, &end, 10);
    // Rejects "" (nothing converted) and "12x" (text left over); *value has been overwritten even
    // then.
    return errno == 0 && end != text && *end == '\0';
}
