#include "services/prompt.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace {

std::atomic<PromptService*> g_service{nullptr};

struct PendingAnswer {
    std::mutex mutex;
    std::condition_variable given;
    bool done = false;
    int answer = 0;

    // The first answer counts: a job that ran is not overruled when its last copy goes.
    void Give(int value) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (done)
                return;
            answer = value;
            done = true;
        }
        given.notify_all();
    }
};

// Shared by every copy of a job; when the last copy goes without the job having run, the
// waiting worker gets the fallback instead of waiting for ever.
class FallbackOnDrop {
  public:
    FallbackOnDrop(std::shared_ptr<PendingAnswer> pending, int fallback)
        : pending_(std::move(pending)), fallback_(fallback) {}
    ~FallbackOnDrop() { pending_->Give(fallback_); }
    FallbackOnDrop(const FallbackOnDrop&) = delete;
    FallbackOnDrop& operator=(const FallbackOnDrop&) = delete;

    PendingAnswer& pending() { return *pending_; }

  private:
    std::shared_ptr<PendingAnswer> pending_;
    int fallback_;
};

}  // namespace

void SetPromptService(PromptService* service) {
    g_service.store(service);
}

int DefaultAnswer(std::uint32_t style) {
    switch (style & MB_BUTTONMASK) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
        case MB_YESNOALL:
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

int AskOnOwnerThread(const std::function<void(PromptJob)>& post, const std::function<int()>& ask,
                     int fallback) {
    auto pending = std::make_shared<PendingAnswer>();
    {
        // The worker keeps no copy of the guard, so a job dropped unrun releases it at once.
        auto guard = std::make_shared<FallbackOnDrop>(pending, fallback);
        post([guard = std::move(guard), &ask] { guard->pending().Give(ask()); });
    }
    std::unique_lock<std::mutex> lock(pending->mutex);
    pending->given.wait(lock, [&] { return pending->done; });
    return pending->answer;
}
