#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <tuple>

#include <sys/stat.h>
#include <QComboBox>
#include <QMessageBox>
#include <filesystem>
#include <thread>
#include "cddb/lookup.h"
#include "cddb/net.h"
#include "cddbp_fixture.h"
#include "cdrom/faults.h"
#include "grab/plugintrust.h"
#include "guitest.h"
#include "services/instancelock.h"
#include "services/prompt.h"
#include "settings/windowpos.h"
#include "tests/support/formatmaps.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_prompt.h"
#include "ui/cddbdialog.h"
#include "ui/commands.h"
#include "ui/controls/statuspanel.h"
#include "ui/layoutgeometry.h"
#include "ui/progressdialog.h"
#include "ui/qtprompt.h"
#include "ui/settings/notebook.h"
#include "ui/startup.h"
#include "ui/template.h"
#include "ui/textspin.h"

namespace {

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
    int RunInProcess(std::function<void(MainFrame*)> act, std::vector<std::string> args = {}) {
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
        // A first run's notebook is answered with OK; each one opened is counted.
        QTimer notebook;
        QObject::connect(&notebook, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<SettingsNotebook*>(QApplication::activeModalWidget());
            // Marked, not remembered by address: a later run's notebook may take the same one.
            if (dialog != nullptr && dialog->isVisible() &&
                !dialog->property("answered").toBool()) {
                dialog->setProperty("answered", true);
                ++notebooksOpened_;
                scanBeforeNotebook_ = ScanRan();
                dialog->Ok();
            }
        });
        notebook.start(20);
        StartupOptions options;
        options.installPromptService = false;
        args.insert(args.begin(), "quillet");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        return RunQuillet(static_cast<int>(args.size()), argv.data(), options);
    }
    // A whole window position in the profile, as a program that ran before leaves it.
    void StoreWholePosition() {
        WriteInt("Position", "state", 0);
        WriteInt("Position", "x", 0);
        WriteInt("Position", "y", 0);
        WriteInt("Position", "cx", 600);
        WriteInt("Position", "cy", 450);
        // These start-ups scan a disc: its names are not looked up beyond this machine.
        KeepLookupsLocal();
    }
    std::int32_t ReadInt(const char* app, const char* key) {
        HINI hini = OpenSettings(kProfileName);
        std::int32_t value = -1;
        QuerySetting(hini, app, key, &value, 4, 0);
        CloseSettings(hini);
        return value;
    }

    std::uint32_t ReadTextLength(const char* app, const char* key) {
        HINI hini = OpenSettings(kProfileName);
        char buffer[600];
        std::uint32_t n = QuerySetting(hini, app, key, buffer, sizeof buffer, 1);
        CloseSettings(hini);
        return n;
    }
    // The first scan has run once the main window's genre list is filled.
    static bool ScanRan() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* frame = qobject_cast<MainFrame*>(w);
            if (frame != nullptr && frame->Client() != nullptr &&
                frame->Client()->GenreList() != nullptr &&
                frame->Client()->GenreList()->count() > 0)
                return true;
        }
        return false;
    }

    testsupport::ScriptedPrompt prompt_;
    int notebooksOpened_ = 0;
    bool scanBeforeNotebook_ = false;
};

TEST_F(StartupTest, SecondCopyIsRefusedWhileTheFirstRuns) {
    QProcess first;
    StartProgram(first);
    ASSERT_TRUE(QTest::qWaitFor([] { return LockHeld(); }, 20000));

    StartupOptions options;
    options.installPromptService = false;
    EXPECT_EQ(RunQuillet(0, nullptr, options), 1);
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    const MessageBoxRequest box = prompt_.Boxes()[0];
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
    EXPECT_TRUE(prompt_.Boxes().empty());
}

// A start with its first scan loads none of what only writing an encoded format needs (the
// formats module, TagLib, the encoders' and the loudness libraries).
TEST_F(StartupTest, StartAndScanMapNoneOfTheFormatLibraries) {
    StoreWholePosition();
    bool shown = false;
    std::set<std::string> mapped;
    EXPECT_EQ(RunInProcess([&](MainFrame*) {
                  shown = true;
                  mapped = testsupport::MappedFormatLibraries();
              }),
              0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(mapped, std::set<std::string>{});
}

TEST_F(StartupTest, OnlyAViewIsRunFromTheStoredView) {
    struct Case {
        std::int32_t view;
        std::uint32_t attributes;  // with mini icons stored as ticked
    } cases[] = {
        {720, 0x18028u}, {0x000102D0, 0x18028u},  // the low 16 bits are 720
        {703, 0x10025u},                          // Exit would end the program before it is shown
        {506, 0x10025u}, {9999, 0x10025u},
    };
    for (const Case& c : cases) {
        std::remove(kProfileName);
        WriteInt("View", "View", c.view);
        WriteInt("View", "MiniIcons", 8192);
        bool shown = false;
        int status = RunInProcess([&](MainFrame* frame) {
            shown = true;
            EXPECT_EQ(frame->Client()->Tracks()->Attributes(), c.attributes) << c.view;
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(shown) << c.view;
    }
}

TEST_F(StartupTest, SignalWhileWritingCancelsTheWorkerAndWaitsForIt) {
    std::string base = Path("disc");
    std::string command = "python3 " QUILLET_MKDISC " --tracks 2 --sectors 3000 " + base;
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0);
    ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
    std::string out = Path("out");
    std::filesystem::create_directory(out);
    WriteText("Files", "Directory", out.c_str());
    WriteText("Files", "FilePattern", "%n");
    WriteText("General", "Format", "WAV");
    StoreWholePosition();  // not a first run
    // Reading sector 100 fails once and its retry waits: the signal comes while it writes.
    EnableFaultLayer(true);
    SetSleepHook(
        [](std::uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); });
    FaultRule stall;
    stall.firstSector = stall.lastSector = 100;
    stall.times = 1;
    AddFault(stall);
    bool signalled = false;
    bool writing = false;
    int status = RunInProcess([&](MainFrame* frame) {
        MainClient* client = frame->Client();
        ASSERT_EQ(client->Tracks()->Count(), 2);
        SelectAllTracks(client->Tracks());
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            ProgressDialog* dialog = ProgressDialog::Active();
            if (!signalled && dialog != nullptr && dialog->Run().Running()) {
                signalled = true;
                std::raise(SIGTERM);
            }
        });
        poll.start(5);
        writing = true;
        client->Command(kCmdWriteSelected);
        writing = false;
    });
    ResetFaultLayer();
    EnableFaultLayer(false);
    ::unsetenv("QUILLET_CDROM");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(signalled);
    EXPECT_FALSE(writing);
    // The cancelled track is never left under its final name; what was read of it, if
    // anything, is kept under the partial one.
    EXPECT_FALSE(std::filesystem::exists(out + "/01.WAV"));
    if (std::filesystem::exists(out + "/01.partial.WAV")) {
        EXPECT_LT(std::filesystem::file_size(out + "/01.partial.WAV"), 44u + 3000u * 2352u);
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/02.WAV"));
    EXPECT_EQ(ProgressDialog::Active(), nullptr);
    // The close came twice (the signal, then the one after the write) and ended the loop once:
    // a second end left queued would make every later local loop (the wait for a running lookup
    // at shutdown, any dialog) return at once.
    QApplication::processEvents();
    QEventLoop loop;
    QTimer::singleShot(10, &loop, [&loop] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7);
}

// A terminating signal while dialog 205 waits for a server that says nothing: the window
// closes the orderly way, and the program waits for the lookup to end before the CD layer and
// the status line go.
TEST_F(StartupTest, SignalDuringALookupWaitsForItBeforeTheProgramEnds) {
    std::string base = Path("disc");
    std::string command = "python3 " QUILLET_MKDISC " --tracks 2 --sectors 80 " + base;
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0);
    ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
    testpeers::CddbpServer server("{\"greeting\": [{\"hang\": true}]}");
    ASSERT_TRUE(server.Start());
    WriteText("CDDB", "Server", "127.0.0.1");
    WriteInt("CDDB", "Port", server.port());
    WriteText("CDDB", "Directory", Path("cache").c_str());
    StoreWholePosition();  // not a first run
    NetSetTimeouts(2000, 1500);
    bool signalled = false;
    int status = RunInProcess([&](MainFrame* frame) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!signalled && modal != nullptr && ControlId(modal) == kCddbDialogId &&
                CddbLookupRunning()) {
                signalled = true;
                std::raise(SIGTERM);
            }
        });
        poll.start(5);
        frame->Client()->Command(kCmdCddbSearch);
    });
    NetSetTimeouts(kDefaultNetTimeoutMs, kDefaultNetTimeoutMs);
    ::unsetenv("QUILLET_CDROM");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(signalled);
    EXPECT_FALSE(CddbLookupRunning());
}

// A folder from elsewhere whose QUILLET.INI names a plug-in of its own: helper.so (which marks
// each run in helper-ran), or a named pipe. The real program starts there, checks the plug-in
// for its menus, and ends on SIGTERM the orderly way; the plug-in never runs and nothing waits
// on the pipe.
TEST_F(StartupTest, RealProgramInAFolderWithItsOwnPluginNeverRunsIt) {
    std::filesystem::copy_file(QUILLET_HELPER_PLUGIN, Path("helper.so"));
    ASSERT_EQ(::mkfifo(Path("fifo.so").c_str(), 0600), 0);
    const std::string plugins[] = {"./helper.so", "./fifo.so", Path("helper.so")};
    for (const std::string& plugin : plugins) {
        SCOPED_TRACE(plugin);
        std::remove(kProfileName);
        WriteText("General", "Format", "WAV");
        WriteText("MP3", "Plugin", plugin.c_str());
        WriteInt("MP3", "UseVBR", 1);
        StoreWholePosition();  // not a first run
        QProcess program;
        StartProgram(program);
        ASSERT_TRUE(QTest::qWaitFor([] { return LockHeld(); }, 20000));
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(20000);
        if (!ended)
            program.kill();
        ASSERT_TRUE(ended);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        // It went through the whole start-up to the orderly end: the view is stored.
        EXPECT_EQ(ReadInt("View", "View"), 730);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("helper-ran")));
    EXPECT_FALSE(std::filesystem::exists(PluginTrustStorePath()));
}

// An MP3 write with the folder's own plug-in: the box that asks whether it may run is open when
// SIGTERM comes. The box takes its No, the track ends, and the program ends the orderly way.
TEST_F(StartupTest, SignalWhileThePluginBoxIsOpenEndsTheProgram) {
    std::string base = Path("disc");
    std::string command = "python3 " QUILLET_MKDISC " --tracks 2 --sectors 300 " + base;
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0);
    ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
    std::filesystem::copy_file(QUILLET_HELPER_PLUGIN, Path("helper.so"));
    std::string out = Path("out");
    std::filesystem::create_directory(out);
    WriteText("Files", "Directory", out.c_str());
    WriteText("Files", "FilePattern", "%n");
    WriteText("General", "Format", "MP3");
    WriteText("General", "Bitrate", "128");
    WriteText("MP3", "Plugin", "./helper.so");
    StoreWholePosition();  // not a first run
    // The program's own boxes, on this thread.
    QtPromptService boxes;
    SetPromptService(&boxes);
    bool signalled = false;
    std::string asked;
    int status = RunInProcess([&](MainFrame* frame) {
        MainClient* client = frame->Client();
        ASSERT_EQ(client->Tracks()->Count(), 2);
        SelectAllTracks(client->Tracks());
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!signalled && box != nullptr && box->isVisible()) {
                signalled = true;
                asked = box->text().toStdString();
                std::raise(SIGTERM);
            }
        });
        poll.start(5);
        client->Command(kCmdWriteSelected);
    });
    SetPromptService(&prompt_);
    ::unsetenv("QUILLET_CDROM");
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(signalled);
    EXPECT_NE(asked.find("\n" + Path("helper.so") + "\n"), std::string::npos) << asked;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(ProgressDialog::Active(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(Path("helper-ran")));
    EXPECT_FALSE(CheckPluginTrust(PluginFile("./helper.so")).trusted);
    EXPECT_FALSE(std::filesystem::exists(out + "/01.MP3"));
    EXPECT_FALSE(std::filesystem::exists(out + "/02.MP3"));
}

// The CDDB conversation reaches the program's standard output (the terminal it was started
// from) only with --verbose, -v or QUILLET_TRACE=1.
TEST_F(StartupTest, CddbConversationReachesTheTerminalOnlyWhenAskedFor) {
    std::string base = Path("disc");
    std::string command = "python3 " QUILLET_MKDISC " --tracks 2 --sectors 80 " + base;
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0);
    ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
    testpeers::CddbpServer server("{\"rules\": [" + testpeers::Handshake() +
                                  ", {\"match\": \"cddb query\", \"reply\": "
                                  "[\"202 No match found.\"]}]}");
    ASSERT_TRUE(server.Start());
    WriteText("CDDB", "Server", "127.0.0.1");
    WriteInt("CDDB", "Port", server.port());
    KeepLookupsLocal();                // CDDB alone, on the local server
    WriteInt("Position", "state", 0);  // a whole position: not a first run
    WriteInt("Position", "x", 0);
    WriteInt("Position", "y", 0);
    WriteInt("Position", "cx", 600);
    WriteInt("Position", "cy", 450);
    struct Case {
        std::vector<std::string> args;
        const char* env;  // QUILLET_TRACE, null: unset
        bool traced;
    } cases[] = {{{}, nullptr, false},    {{"--verbose"}, nullptr, true},
                 {{"-v"}, nullptr, true}, {{}, "1", true},
                 {{}, "0", false},        {{"--other"}, nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + (c.env != nullptr ? c.env : ""));
        if (c.env != nullptr)
            ::setenv("QUILLET_TRACE", c.env, 1);
        else
            ::unsetenv("QUILLET_TRACE");
        prompt_.Clear();
        ::testing::internal::CaptureStdout();
        int status = RunInProcess(
            [](MainFrame* frame) { frame->Client()->Command(kCmdCddbSearch); }, c.args);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        // The lookup ran: the server's "not found" was shown.
        ASSERT_EQ(prompt_.Boxes().size(), 1u);
        EXPECT_EQ(out.find("cddb hello") != std::string::npos, c.traced) << out;
        EXPECT_EQ(out.find("202 No match found.") != std::string::npos, c.traced) << out;
    }
    ::unsetenv("QUILLET_TRACE");
    ::unsetenv("QUILLET_CDROM");
    NetSetTrace(true);
}

TEST_F(StartupTest, FirstRunOpensTheNotebookOnceAndItsOkStoresEveryPageKey) {
    EXPECT_EQ(RunInProcess([](MainFrame*) {}), 0);
    EXPECT_EQ(notebooksOpened_, 1);
    EXPECT_FALSE(scanBeforeNotebook_);
    // The keys of all seven pages are there; only the plug-in is not.
    for (auto [app, key] : {std::pair{"General", "HostName"},
                            {"Files", "FilePattern"},
                            {"CDDB", "Directory"},
                            {"ID3", "CommentPattern"}}) {
        EXPECT_GT(ReadTextLength(app, key), 0u) << app << key;
    }
    for (auto [app, key, value] : {std::tuple{"General", "CD-ROM", 0},
                                   {"Advanced", "SecBurst", 27},
                                   {"MP3", "Channels", 1231},
                                   {"CDDB", "Port", 8880},
                                   {"ID3", "TitleOption", 1216}}) {
        EXPECT_EQ(ReadInt(app, key), value) << app << key;
    }
    EXPECT_EQ(ReadInt("SettingsPos", "state"), 0);
    EXPECT_EQ(ReadTextLength("MP3", "Plugin"), 0u);

    // A second run has a stored position: no notebook.
    EXPECT_EQ(RunInProcess([](MainFrame*) {}), 0);
    EXPECT_EQ(notebooksOpened_, 1);
    EXPECT_TRUE(prompt_.Boxes().empty());
}

// The real program on a real X server, driven as a user drives it: the first run's notebook
// comes up, Alt+O presses its OK, and QUILLET.INI then holds the pages' keys.
TEST_F(StartupTest, RealProgramFirstRunUnderXvfbStoresThePagesOnOk) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool missing";
    QProcess xvfb;
    // -noreset: without it the server resets whenever its last client (an xdotool call) goes,
    // and the program connecting at that moment is refused.
    xvfb.start("Xvfb",
               {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"});
    ASSERT_TRUE(xvfb.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return xvfb.canReadLine(); }, 20000));
    QString display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.terminate();
            p.waitForFinished(10000);
        }
    } stopXvfb{xvfb};

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QUILLET_CDROM");
    env.remove("QT_QPA_PLATFORM");
    env.insert("DISPLAY", display);
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    // On a real X server Qt talks to the session bus; what libdbus keeps for the process's
    // life is not the program's (it matters in the sanitizer build only).
    QString suppressions = dir_.path() + "/lsan.supp";
    testfiles::WriteFile(suppressions.toStdString(), "leak:libdbus-1.so\n");
    env.insert("LSAN_OPTIONS", "suppressions=" + suppressions);
    auto xdotool = [&](const QStringList& args) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start("xdotool", args);
        tool.waitForFinished(20000);
        return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
    };
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir_.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QUILLET_BINARY, QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    QString window;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window =
                xdotool({"search", "--onlyvisible", "--name", "^Settings$"}).section('\n', 0, 0);
            return !window.isEmpty();
        },
        30000));
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "alt+o"});
    // The position is stored last, when the notebook goes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadInt("SettingsPos", "cy") > 0; }, 20000));
    EXPECT_EQ(ReadInt("ID3", "TitleOption"), 1216);
    EXPECT_EQ(ReadInt("Advanced", "SecRetry"), 20);
    EXPECT_EQ(ReadInt("CDDB", "Port"), 8880);
    EXPECT_EQ(ReadTextLength("General", "UserName"), 9u);  // "anonymous"
    EXPECT_EQ(ReadInt("SettingsPos", "state"), 0);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(ReadInt("Position", "cx"), kFirstRunWidth);
}

}  // namespace
