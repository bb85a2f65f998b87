#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "services/prompt.h"

namespace {

// Plays the user side as the desktop program does: a worker's question is handed to the "GUI"
// thread (the test), which answers from a script while the worker waits.
struct ScriptedPrompts : PromptService {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<MessageBoxRequest> asked;
    std::deque<int> answers;

    int MessageBox(const MessageBoxRequest& request) override {
        std::unique_lock guard(lock);
        asked.push_back(request);
        changed.notify_all();
        changed.wait(guard, [&] { return !answers.empty(); });
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    int Choose(const ChoiceRequest& request) override { return request.lines.size() > 1 ? 1 : -1; }
    MessageBoxRequest WaitForQuestion() {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return !asked.empty(); });
        MessageBoxRequest r = asked.front();
        asked.pop_front();
        return r;
    }
    void Answer(int answer) {
        std::lock_guard guard(lock);
        answers.push_back(answer);
        changed.notify_all();
    }
};

TEST(PromptService, WorkerWaitsForTheUsersAnswer) {
    ScriptedPrompts prompts;
    SetPromptService(&prompts);
    std::atomic<int> result{0};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        MessageBoxRequest request;
        request.caption = "Quillet";
        request.text = "File exists. Overwrite?";
        request.style = MB_YESNO | MB_QUERY | MB_MOVEABLE;
        result = PromptMessageBox(request);
        returned = true;
    });
    MessageBoxRequest seen = prompts.WaitForQuestion();
    EXPECT_EQ(seen.text, "File exists. Overwrite?");
    EXPECT_EQ(seen.style & MB_BUTTONMASK, MB_YESNO);
    EXPECT_FALSE(returned.load());  // still waiting for the answer
    prompts.Answer(MBID_YES);
    worker.join();
    EXPECT_EQ(result.load(), MBID_YES);

    ChoiceRequest choice;
    choice.lines = {"rock 1", "misc 2"};
    EXPECT_EQ(PromptChoice(choice), 1);
    SetPromptService(nullptr);
}

TEST(PromptService, WithoutServiceBoxesAnswerTheirDefault) {
    SetPromptService(nullptr);
    const std::pair<std::uint32_t, int> cases[] = {
        {MB_OK, MBID_OK},    {MB_OKCANCEL, MBID_CANCEL}, {MB_RETRYCANCEL, MBID_CANCEL},
        {MB_YESNO, MBID_NO}, {MB_YESNOCANCEL, MBID_NO},
    };
    for (auto [style, answer] : cases) {
        MessageBoxRequest request;
        request.style = style | MB_ERROR | MB_MOVEABLE;
        EXPECT_EQ(PromptMessageBox(request), answer) << style;
    }
    EXPECT_EQ(PromptChoice(ChoiceRequest{}), -1);
}

// The thread a box service's boxes live on, as the GUI thread is for the desktop program: jobs
// handed to it wait until the test runs or drops them.
class OwnerThread {
  public:
    void Post(PromptJob job) {
        {
            std::lock_guard guard(lock_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_all();
    }
    // Waits for the next job and runs it here.
    void RunNext() { TakeNext()(); }
    // Waits for the next job and destroys it unrun, as a queue does whose receiver went away.
    void DropNext() { PromptJob dropped = TakeNext(); }

  private:
    PromptJob TakeNext() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return !jobs_.empty(); });
        PromptJob job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<PromptJob> jobs_;
};

// A service that shows its boxes on an owner thread, the way the desktop program's does. What
// the box "showed" is a plain record the owner writes and the worker reads after its answer, so
// a hand-over without a real synchronisation is a data race ThreadSanitizer reports.
struct OwnerThreadPrompts : PromptService {
    OwnerThread& owner;
    std::thread::id shownOn;
    std::string shownText;
    int answer = MBID_YES;

    explicit OwnerThreadPrompts(OwnerThread& o) : owner(o) {}
    int MessageBox(const MessageBoxRequest& request) override {
        return AskOnOwnerThread([this](PromptJob job) { owner.Post(std::move(job)); },
                                [&] {
                                    shownOn = std::this_thread::get_id();
                                    shownText = request.text;
                                    return answer;
                                },
                                DefaultAnswer(request.style));
    }
    int Choose(const ChoiceRequest&) override { return -1; }
};

TEST(PromptService, OwnerThreadShowsTheBoxAndHandsBackTheAnswer) {
    struct Case {
        const char* name;
        bool dropped;  // the owner's queue goes before the job runs
        int expected;
    };
    const Case cases[] = {
        {"answered", false, MBID_YES},
        {"dropped unrun", true, MBID_NO},  // the Yes/No box's default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerThread owner;
        OwnerThreadPrompts prompts(owner);
        SetPromptService(&prompts);
        std::atomic<bool> returned{false};
        int result = 0;
        std::thread::id shownOn;
        std::string shownText;
        std::thread worker([&] {
            MessageBoxRequest request;
            request.text = "File exists. Overwrite?";
            request.style = MB_YESNO | MB_QUERY;
            result = PromptMessageBox(request);
            // Written by the owner thread before it answered.
            shownOn = prompts.shownOn;
            shownText = prompts.shownText;
            returned = true;
        });
        if (c.dropped) {
            owner.DropNext();
        } else {
            owner.RunNext();
        }
        worker.join();
        SetPromptService(nullptr);
        EXPECT_TRUE(returned.load());
        EXPECT_EQ(result, c.expected);
        if (c.dropped) {
            EXPECT_EQ(shownOn, std::thread::id());
            EXPECT_EQ(shownText, "");
        } else {
            EXPECT_EQ(shownOn, std::this_thread::get_id());
            EXPECT_EQ(shownText, "File exists. Overwrite?");
        }
    }
}

}  // namespace
