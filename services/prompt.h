// Prompt service: how a worker thread asks the user something.
//
// The worker calls PromptMessageBox or PromptChoice and blocks until the user side answers. The
// desktop program installs a service that shows the box on the GUI thread; the command-line
// tools install a terminal service; tests install a scripted one. With no service installed a
// box answers its default (OK, or No for a Yes/No question) and a choice answers -1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/messages.h"

// Message-box styles (buttons, icon, flags), with the window system's values.
inline constexpr std::uint32_t MB_OK = 0x0000;
inline constexpr std::uint32_t MB_OKCANCEL = 0x0001;
inline constexpr std::uint32_t MB_RETRYCANCEL = 0x0002;
inline constexpr std::uint32_t MB_YESNO = 0x0004;
inline constexpr std::uint32_t MB_YESNOCANCEL = 0x0005;
// The program's own: Yes, Yes to all, No, No to all (a question asked once per item of a run).
inline constexpr std::uint32_t MB_YESNOALL = 0x0006;
inline constexpr std::uint32_t MB_BUTTONMASK = 0x000F;
inline constexpr std::uint32_t MB_NOICON = 0x0000;
inline constexpr std::uint32_t MB_QUERY = 0x0010;
inline constexpr std::uint32_t MB_WARNING = 0x0020;
inline constexpr std::uint32_t MB_INFORMATION = 0x0030;
inline constexpr std::uint32_t MB_ERROR = 0x0040;
inline constexpr std::uint32_t MB_ICONMASK = 0x00F0;
inline constexpr std::uint32_t MB_MOVEABLE = 0x4000;

// Answers.
inline constexpr int MBID_OK = 1;
inline constexpr int MBID_CANCEL = 2;
inline constexpr int MBID_RETRY = 4;
inline constexpr int MBID_YES = 6;
inline constexpr int MBID_NO = 7;
inline constexpr int MBID_YESTOALL = 8;
inline constexpr int MBID_NOTOALL = 9;
inline constexpr int MBID_ERROR = 0xFFFF;

struct MessageBoxRequest {
    Hwnd owner = HWND_DESKTOP;
    std::string caption;
    std::string text;
    std::uint32_t style = MB_OK;
    std::uint32_t windowId = 0;
};

// Dialogs a choice may name, so the user side shows the program's own window for it.
inline constexpr std::uint32_t kInexactMatchDialogId = 206;
// The choice among the releases a MusicBrainz lookup found (one may choose none).
inline constexpr std::uint32_t kReleaseChoiceId = 208;

struct ChoiceRequest {
    Hwnd owner = HWND_DESKTOP;
    std::string caption;
    std::vector<std::string> lines;  // one line per choice, shown as given
    std::uint32_t dialogId = 0;      // the program's dialog for this choice; 0: a plain list
};

class PromptService {
  public:
    virtual ~PromptService() = default;
    // Returns an MBID_* answer.
    virtual int MessageBox(const MessageBoxRequest& request) = 0;
    // Returns the index of the chosen line, or -1 when the user declined.
    virtual int Choose(const ChoiceRequest& request) = 0;
};

// Installs the service for the whole process (nullptr: back to the defaults). The service must
// outlive every worker that may ask.
void SetPromptService(PromptService* service);

// Callable from any thread; blocks until answered.
int PromptMessageBox(const MessageBoxRequest& request);
int PromptChoice(const ChoiceRequest& request);

// The answer a box gets when nobody can be asked.
int DefaultAnswer(std::uint32_t style);

// For a service whose boxes live on one thread (the GUI thread): hands a worker's question to
// that thread and blocks the worker until it is answered. post queues the job on the owning
// thread and must not run it itself; the job runs ask there and hands its result back. When
// the job is dropped unrun (its receiver went away), the worker gets fallback. The answer
// passes under a mutex, so the worker also sees everything the owning thread wrote before it
// answered; a toolkit's own blocking call would hide that from ThreadSanitizer.
using PromptJob = std::function<void()>;
int AskOnOwnerThread(const std::function<void(PromptJob)>& post, const std::function<int()>& ask,
                     int fallback);
