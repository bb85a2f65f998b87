/*
 * Checks how a question asked on a worker thread gets its answer from another thread, and what
 * comes back when no service is installed. In the first test the worker blocks inside the
 * installed service until the test thread has taken the request and queued an answer. In the
 * second, each button style yields a fixed default. The installed service outlives a single call,
 * so each test sets it before asking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "ui/prompt.h"

namespace {

// Plays the user side as the desktop program does: a worker's question is handed to the "GUI"
// thread (the test), which answers from a script while the worker waits.
struct ScriptedPrompts : PromptService {
    std::mutex lock;
    // Shared by both directions, so every push notifies all waiters and each rechecks its own
    // queue.
    std::condition_variable changed;
    std::deque<MessageBoxRequest> asked;
    std::deque<int> answers;

    int MessageBox(const MessageBoxRequest& request) override {
        std::unique_lock guard(lock);
        asked.push_back(request);
        changed.notify_all();
        // Waiting releases the mutex, which lets WaitForQuestion and Answer in; an answer queued
        // beforehand is taken at once.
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
    // The service is a local of this test, so it is uninstalled before it goes out of scope.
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
        // The added icon and moveable bits must not change the default, which depends on the
        // buttons alone.
        request.style = style | MB_ERROR | MB_MOVEABLE;
        EXPECT_EQ(PromptMessageBox(request), answer) << style;
    }
    EXPECT_EQ(PromptChoice(ChoiceRequest{}), -1);
}

}  // namespace
