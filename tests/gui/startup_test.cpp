#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <mutex>

#include <QComboBox>
#include "guitest.h"
#include "ui/controls/statuspanel.h"
#include "ui/instancelock.h"
#include "ui/layoutgeometry.h"
#include "ui/prompt.h"
#include "ui/startup.h"
#include "ui/textspin.h"

namespace {

struct ScriptedPrompt : PromptService {
    std::mutex lock;
    std::vector<MessageBoxRequest> boxes;
    int MessageBox(const MessageBoxRequest& request) override {
        std::lock_guard guard(lock);
        boxes.push_back(request);
        return MBID_OK;
    }
    int Choose(const ChoiceRequest&) override { return -1; }
};

class StartupTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        SetPromptService(&prompt_);
    }
    void TearDown() override {
        SetPromptService(nullptr);
        GuiTest::TearDown();
    }
    // The program itself, in the test's directory.
    void StartProgram(QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QUILLET_CDROM");
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir_.path());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QUILLET_BINARY, QStringList());
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // True once some process holds the single-instance lock.
    static bool LockHeld() {
        InstanceLock probe;
        return probe.Create(kInstanceSemaphore) == ERROR_DUPLICATE_NAME;
    }
    // Runs the program in this process; act runs once the frame is shown.
    int RunInProcess(std::function<void(MainFrame*)> act) {
        QTimer poll;
        bool done = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* frame = qobject_cast<MainFrame*>(w);
                if (frame != nullptr && frame->isVisible() && !done) {
                    done = true;
                    act(frame);
                    PostMsg(frame->Client()->Handle(), WM_CLOSE, 0, 0);
                }
            }
        });
        poll.start(20);
        StartupOptions options;
        options.installPromptService = false;
        return RunQuillet(0, nullptr, options);
    }
    std::int32_t ReadInt(const char* app, const char* key) {
        HINI hini = OpenSettings(kProfileName);
        std::int32_t value = -1;
        QuerySetting(hini, app, key, &value, 4, 0);
        CloseSettings(hini);
        return value;
    }

    ScriptedPrompt prompt_;
};

TEST_F(StartupTest, SecondCopyIsRefusedWhileTheFirstRuns) {
    QProcess first;
    StartProgram(first);
    ASSERT_TRUE(QTest::qWaitFor([] { return LockHeld(); }, 20000));

    StartupOptions options;
    options.installPromptService = false;
    EXPECT_EQ(RunQuillet(0, nullptr, options), 1);
    ASSERT_EQ(prompt_.boxes.size(), 1u);
    const MessageBoxRequest& box = prompt_.boxes[0];
    EXPECT_EQ(box.caption, "Quillet Error!!!");
    EXPECT_EQ(box.text, "Another copy of Quillet is runing!");
    EXPECT_EQ(box.style, MB_OK | MB_ERROR | MB_MOVEABLE);
    EXPECT_EQ(box.windowId, 1000u);
    EXPECT_EQ(box.owner, HWND_DESKTOP);

    // The first copy is untouched and ends normally when asked to.
    EXPECT_EQ(first.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(StartupTest, StartAfterACrashIsNotRefused) {
    QProcess crashed;
    StartProgram(crashed);
    ASSERT_TRUE(QTest::qWaitFor([] { return LockHeld(); }, 20000));
    crashed.kill();  // SIGKILL: nothing of the shutdown runs
    ASSERT_TRUE(crashed.waitForFinished(20000));
    EXPECT_FALSE(LockHeld());

    QProcess next;
    StartProgram(next);
    ASSERT_TRUE(QTest::qWaitFor([] { return LockHeld(); }, 20000));
    ::kill(static_cast<pid_t>(next.processId()), SIGTERM);
    ASSERT_TRUE(next.waitForFinished(20000));
    EXPECT_EQ(next.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(next.exitCode(), 0);
    // It ran to its orderly end: the position and view are stored.
    EXPECT_EQ(ReadInt("Position", "cx"), kFirstRunWidth);
    EXPECT_EQ(ReadInt("View", "View"), 730);
}

TEST_F(StartupTest, PositionAndViewRoundTripThroughTheProfile) {
    LayoutRect placed{40, 60, 620, 470};
    // First run: 550 by 420, centred; icon view without mini icons.
    int status = RunInProcess([&](MainFrame* frame) {
        QRect desktop = DesktopRect(frame);
        EXPECT_EQ(QueryScreenPos(frame),
                  (LayoutRect{desktop.width() / 2 - 275, desktop.height() / 2 - 210, 550, 420}));
        MainClient* client = frame->Client();
        EXPECT_EQ(client->Tracks()->Attributes(), 0x10005u);
        // No drive here: the drive list's message stays red in the status line.
        EXPECT_EQ(client->StatusPanelOf()->Foreground(), kStatusRed);
        EXPECT_FALSE(client->StatusPanelOf()->Text().isEmpty());
        EXPECT_EQ(client->GenreList()->count(), 147);
        EXPECT_EQ(client->YearField()->text(), "None");
        EXPECT_TRUE(client->Status()->TimerActive());
        EXPECT_EQ(client->Status()->Period(), 30000);
        SetScreenPos(frame, placed);
        frame->Client()->Command(720);
        frame->Client()->Command(731);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadInt("Position", "state"), 0);
    EXPECT_EQ(ReadInt("Position", "x"), placed.x);
    EXPECT_EQ(ReadInt("Position", "y"), placed.y);
    EXPECT_EQ(ReadInt("Position", "cx"), placed.cx);
    EXPECT_EQ(ReadInt("Position", "cy"), placed.cy);
    EXPECT_EQ(ReadInt("View", "View"), 720);
    EXPECT_EQ(ReadInt("View", "MiniIcons"), 8192);

    // Second run: all of it comes back; then maximised.
    status = RunInProcess([&](MainFrame* frame) {
        EXPECT_EQ(QueryScreenPos(frame), placed);
        EXPECT_EQ(frame->Client()->Tracks()->Attributes(), 0x18028u);
        frame->showMaximized();
        QApplication::processEvents();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadInt("Position", "state"), kWindowMaximized);
    EXPECT_EQ(ReadInt("Position", "cx"), placed.cx);

    // Third run: maximised again, over the same normal position.
    status = RunInProcess([&](MainFrame* frame) {
        EXPECT_TRUE(frame->isMaximized());
        frame->showNormal();
        QApplication::processEvents();
        EXPECT_EQ(QueryScreenPos(frame), placed);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadInt("Position", "state"), 0);
    EXPECT_TRUE(prompt_.boxes.empty());
}

}  // namespace
