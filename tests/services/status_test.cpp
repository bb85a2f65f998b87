/*
 * Drives the status functions against a recording sink and checks text, colour and the order of
 * calls. SetStatusText sets colour and text together, while ReportStatus posts only text and then
 * restarts the clearing timer. ShowStatusMessage looks its text up in the program's text store and
 * takes either the immediate or the posted path. The fixture attaches the sink and a store with
 * the English texts before each test and detaches both afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/status.h"
#include "services/textstore.h"

namespace {

// Stands in for the main window's status line and its clearing timer.
struct StatusLine : StatusSink {
    std::mutex lock;
    std::uint32_t colour = kStatusBlack;
    std::string text;
    // The order matters, not just the number of calls: a report must post its text before it
    // restarts the timer.
    std::vector<std::string> events;  // "set", "post", "restart", in order
    int restarts = 0;

    void SetColourAndText(std::uint32_t rgb, const std::string& t) override {
        std::lock_guard guard(lock);
        colour = rgb;
        text = t;
        events.push_back("set");
    }
    // Leaves colour alone, so a test can see that a posted text keeps the colour set before it.
    void PostText(const std::string& t) override {
        std::lock_guard guard(lock);
        text = t;
        events.push_back("post");
    }
    void RestartClearTimer() override {
        std::lock_guard guard(lock);
        ++restarts;
        events.push_back("restart");
    }
};

class StatusRouting : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("LC_ALL", "C", 1);
        // Opened after the locale is set, because the store picks its language when it is opened.
        store_ = OpenTextStore();
        SetProgramTextStore(store_);
        SetStatusSink(&line_);
    }
    void TearDown() override {
        // Sink and store are detached before the store closes, so the program is not left with
        // pointers to things that are gone.
        SetStatusSink(nullptr);
        SetProgramTextStore(nullptr);
        CloseTextStore(store_);
    }
    TextStore* store_ = nullptr;
    StatusLine line_;
};

TEST_F(StatusRouting, ReportFromAWorkerKeepsColourAndRestartsTheTimer) {
    // Gives the line a colour other than its initial black; otherwise the check that red survives
    // the report would prove nothing.
    SetStatusText(kStatusRed, "%s", "earlier error");
    char buffer[32];
    std::strcpy(buffer, "read error");
    std::thread worker([&] {
        ReportStatus("Track %d: %s", 3, buffer);
        std::strcpy(buffer, "overwritten");  // the line keeps its own copy
    });
    worker.join();
    EXPECT_EQ(line_.text, "Track 3: read error");
    EXPECT_EQ(line_.colour, kStatusRed);
    // "set" comes from the SetStatusText call above, "post" and "restart" from the worker's single
    // report.
    EXPECT_EQ(line_.events, (std::vector<std::string>{"set", "post", "restart"}));
}

TEST_F(StatusRouting, TextsAreCutAt511Characters) {
    std::string longText(600, 'x');
    ReportStatus("%s", longText.c_str());
    EXPECT_EQ(line_.text, std::string(511, 'x'));
    // The cut applies to the formatted result: 600 x's already pass the limit, so "-tail"
    // disappears entirely.
    SetStatusText(kStatusBlack, "%s-%s", longText.c_str(), "tail");
    EXPECT_EQ(line_.text, std::string(511, 'x'));
    // Exactly 511 characters is the longest text that stays whole.
    ReportStatus("%s", std::string(511, 'y').c_str());
    EXPECT_EQ(line_.text.size(), 511u);
}

TEST_F(StatusRouting, CatalogueMessagesPostedOrImmediate) {
    SetStatusText(kStatusBlack, "%s", "");
    ShowStatusMessage(304, 1);  // posted: text only
    EXPECT_EQ(line_.text, "Error CDU004: No audio in disk");
    EXPECT_EQ(line_.colour, kStatusBlack);
    // Only ReportStatus restarts the timer in these tests; a posted catalogue message does not.
    EXPECT_EQ(line_.restarts, 0);

    ShowStatusMessage(301, 0);  // immediate: red
    EXPECT_EQ(line_.text, "Error CDU001: No CD disk in drive");
    EXPECT_EQ(line_.colour, 0xFF0000u);
    ShowStatusMessage(302, 0);  // the second replaces the first, red again
    EXPECT_EQ(line_.text, "Error CDU002: Invalid disk");
    EXPECT_EQ(line_.colour, 0xFF0000u);

    // Counting events also catches a call that would set the same text again, which comparing the
    // text would miss.
    std::size_t events = line_.events.size();
    ShowStatusMessage(0, 0);
    ShowStatusMessage(0, 1);
    EXPECT_EQ(line_.events.size(), events);  // number 0 does nothing
    // Unlike 0, an unknown number is still shown, with the store's placeholder as its text.
    ShowStatusMessage(307, 1);               // a number without a text
    EXPECT_EQ(line_.text, "<null>");
}

TEST_F(StatusRouting, WithoutSinkOrStoreNothingHappens) {
    // The store goes first while the sink is still attached, so a message shown without a store
    // would be recorded. TearDown closes store_ through its own pointer.
    SetProgramTextStore(nullptr);
    ShowStatusMessage(301, 0);
    EXPECT_TRUE(line_.events.empty());
    SetStatusSink(nullptr);
    ReportStatus("%s", "nowhere");
    SetStatusText(kStatusRed, "nowhere");
    EXPECT_TRUE(line_.events.empty());
}

}  // namespace
