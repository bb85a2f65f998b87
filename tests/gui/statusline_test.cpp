/*
 * Checks how status messages travel from a caller, on the GUI thread or a worker, to the text and
 * colour of the main window's status panel. The fixture builds a main window and registers its
 * status line as the global sink, so the free reporting functions end up in the panel that the
 * tests read. Texts sent from workers show up only once the GUI thread runs its event loop, hence
 * the waits before those checks.
 */
#include <QApplication>
#include <QTest>
#include <thread>

#include "guitest.h"
#include "services/status.h"
#include "ui/controls/statuspanel.h"
#include "ui/statusline.h"

namespace {

class StatusLineTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        client_ = MakeMainWindow();
        ASSERT_NE(client_, nullptr);
        panel_ = client_->StatusPanelOf();
        SetStatusSink(client_->Status());
    }
    void TearDown() override {
        // Unregistered before the base teardown, so that nothing reported from then on goes to
        // this window's status line.
        SetStatusSink(nullptr);
        GuiTest::TearDown();
    }
    MainClient* client_ = nullptr;
    StatusPanel* panel_ = nullptr;
};

TEST_F(StatusLineTest, ImmediateMessagesAreRedAndReplaceEachOther) {
    EXPECT_EQ(panel_->Text(), "");
    ShowStatusMessage(309, 0);
    EXPECT_EQ(panel_->Text(), QString::fromUtf8(LoadText(store_, 309, 0)));
    EXPECT_EQ(panel_->Foreground(), kStatusRed);
    ShowStatusMessage(301, 0);
    EXPECT_EQ(panel_->Text(), QString::fromUtf8(LoadText(store_, 301, 0)));
    EXPECT_EQ(panel_->Foreground(), kStatusRed);
    ShowStatusMessage(0, 0);  // nothing for number 0
    EXPECT_EQ(panel_->Text(), QString::fromUtf8(LoadText(store_, 301, 0)));
}

TEST_F(StatusLineTest, WorkerReportIsShownInTheCurrentColourThenClearedToBlack) {
    ShowStatusMessage(309, 0);
    StatusLine* status = client_->Status();
    status->StartTimer(60000);
    // Stopped but with its period set to 60000, so an active timer with that period further down
    // can only come from the worker's report.
    status->StopTimer();
    std::thread worker([] { ReportStatus("Reading track %d of %d", 3, 12); });
    worker.join();
    // The text arrives by a posted message; the report restarted timer 0 on the GUI thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel_->Text() == "Reading track 3 of 12"; }, 5000));
    EXPECT_EQ(panel_->Foreground(), kStatusRed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->TimerActive(); }, 5000));
    EXPECT_EQ(status->Period(), 60000);
    // With a short period the clearing comes: empty and black.
    status->StartTimer(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel_->Text().isEmpty(); }, 5000));
    EXPECT_EQ(panel_->Foreground(), kStatusBlack);
}

TEST_F(StatusLineTest, PostedMessagesKeepTheColourAndLongTextsAreCut) {
    // Black first: the immediate form would turn the panel red, so black afterwards shows that the
    // posted form left the colour alone.
    SetStatusText(kStatusBlack, "%s", "black");
    std::thread worker([] { ShowStatusMessage(301, 1); });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return panel_->Text() == QString::fromUtf8(LoadText(store_, 301, 0)); }, 5000));
    EXPECT_EQ(panel_->Foreground(), kStatusBlack);
    std::string longText(900, 'y');
    ReportStatus("%s", longText.c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel_->Text().size() == 511; }, 5000));
    // The immediate form, called from a worker, reaches the GUI thread too.
    std::thread red([] { SetStatusText(kStatusRed, "from %s", "worker"); });
    // The GUI thread handles no events during this join, so a call that waited for it would hang
    // here.
    red.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel_->Text() == "from worker"; }, 5000));
    EXPECT_EQ(panel_->Foreground(), kStatusRed);
}

}  // namespace
