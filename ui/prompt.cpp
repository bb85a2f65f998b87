/*
 * Passes questions to the prompt service that is set, or answers them without asking when there is
 * none. The pointer is atomic, so threads can ask while it is being set.
 */
#include "ui/prompt.h"

#include <atomic>

namespace {
std::atomic<PromptService*> g_service{nullptr};
}

void SetPromptService(PromptService* service) {
    g_service.store(service);
}

// Picks the declining button: MB_YESNOCANCEL gives MBID_NO, not MBID_CANCEL.
int DefaultAnswer(std::uint32_t style) {
    switch (style & MB_BUTTONMASK) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return MBID_NO;
        case MB_OKCANCEL:
        case MB_RETRYCANCEL:
            return MBID_CANCEL;
        default:
            return MBID_OK;
    }
}

int PromptMessageBox(const MessageBoxRequest& request) {
    PromptService* service = g_service.load();
    return service != nullptr ? service->MessageBox(request) : DefaultAnswer(request.style);
}

int PromptChoice(const ChoiceRequest& request) {
    PromptService* service = g_service.load();
    return service != nullptr ? service->Choose(request) : -1;
}
