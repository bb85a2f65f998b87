#include "ui/startup.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cddb/net.h"
#include "cdrom/cdutils.h"
#include "grab/plugintrust.h"
#include "services/errorbox.h"
#include "services/instancelock.h"
#include "services/status.h"
#include "services/textstore.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "ui/cddbdialog.h"
#include "ui/controls/controls.h"
#include "ui/discfields.h"
#include "ui/mainwindow.h"
#include "ui/pictures.h"
#include "ui/productinfo.h"
#include "ui/qtprompt.h"
#include "ui/qttranslations.h"
#include "ui/scanwait.h"
#include "ui/statusline.h"
#include "ui/template.h"
#include "ui/textspin.h"
#include "ui/tracklist.h"
#include "ui/windowgeometry.h"
#include "ui/windowplacement.h"

namespace {

constexpr std::int32_t kMsgCaption = 2001;
constexpr std::int32_t kMsgNoWindowClass = 2014;
constexpr std::int32_t kMsgNoWindow = 2015;
constexpr std::int32_t kMsgAlreadyRunning = 2019;

// Menu bar items and their texts in the text store.
constexpr struct {
    int item;
    std::int32_t text;
} kMenuTexts[] = {{kFileMenu, 3003}, {kCmdSettings, 3004},  {kCmdExit, 3006},
                  {kHelpMenu, 3007}, {kCmdHelpIndex, 3008}, {kCmdProductInfo, 3009}};

// A terminating signal closes the main window the orderly way (position and view are stored).
// One that comes during start-up closes it as soon as it exists.
int g_signalPipe[2] = {-1, -1};
void OnTerminate(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

class SignalCloser {
  public:
    SignalCloser() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
            return;
        notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char byte;
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
            // A box that waits for the user (a plug-in to trust, a file to overwrite) takes its
            // escape answer, so the worker that asked, and the program, can end.
            CloseOpenPrompts();
            if (client_ != kNoWindow) {
                PostMsg(client_, WM_CLOSE, 0, 0);
            } else {
                pending_ = true;
                // A dialog of the start-up (the first run's notebook) is cancelled, so the
                // start-up goes on to the loop, which then closes the window.
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            }
        });
        struct sigaction action {};
        action.sa_handler = OnTerminate;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, &oldTerm_);
        sigaction(SIGINT, &action, &oldInt_);
        installed_ = true;
    }
    ~SignalCloser() {
        if (installed_) {
            sigaction(SIGTERM, &oldTerm_, nullptr);
            sigaction(SIGINT, &oldInt_, nullptr);
        }
        notifier_.reset();
        for (int& fd : g_signalPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    SignalCloser(const SignalCloser&) = delete;
    SignalCloser& operator=(const SignalCloser&) = delete;

    // A signal came before the main window could take it: the program is ending.
    bool Pending() const { return pending_; }

    void SetClient(Hwnd client) {
        client_ = client;
        if (pending_ && client_ != kNoWindow)
            PostMsg(client_, WM_CLOSE, 0, 0);
        pending_ = false;
    }

  private:
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction oldTerm_ {};
    struct sigaction oldInt_ {};
    bool installed_ = false;
    Hwnd client_ = kNoWindow;
    bool pending_ = false;
};

bool WindowSystemAvailable() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && v[0] != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Help at the right end of the menu bar.
void PlaceMenuAtRight(QMainWindow* frame, int id) {
    QAction* help = nullptr;
    for (QAction* action : frame->menuBar()->actions()) {
        if (ControlId(action) == id)
            help = action;
    }
    if (help == nullptr)
        return;
    frame->menuBar()->removeAction(help);
    auto* corner = new QMenuBar(frame->menuBar());
    corner->addAction(help);
    QObject::connect(corner, &QMenuBar::triggered, frame->menuBar(), &QMenuBar::triggered);
    frame->menuBar()->setCornerWidget(corner, Qt::TopRightCorner);
}

void ApplyStoredView(MainClient* client) {
    HINI hini = OpenSettings(kProfileName);
    // Only a view command is applied: any other stored number (a hand edit, a damaged profile)
    // would run whatever command has that id, Exit included.
    const std::int32_t view = ReadIntSetting(hini, SettingId::ViewView) & 0xFFFF;
    client->Command(view == kCmdDetailView ? kCmdDetailView : kCmdIconView);
    if (ReadIntSetting(hini, SettingId::ViewMiniIcons) == 0)
        client->Command(kCmdMiniIcons);  // turns the resource's tick off
    CloseSettings(hini);
}

}  // namespace

bool ProgramTraceWanted(int argc, char** argv) {
    const char* env = std::getenv("QUILLET_TRACE");
    if (env != nullptr && std::strcmp(env, "1") == 0)
        return true;
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0 || std::strcmp(argv[i], "-v") == 0)
            return true;
    }
    return false;
}

int RunQuillet(int argc, char** argv, const StartupOptions& options) {
    // A user's terminal gets the CDDB conversation only when asked for.
    NetSetTrace(ProgramTraceWanted(argc, argv));
    // The text store comes first and goes last.
    TextStore* store = OpenTextStore();
    SetProgramTextStore(store);
    auto closeStore = [store] {
        SetProgramTextStore(nullptr);
        CloseTextStore(store);
    };
    // The window system.
    std::unique_ptr<QApplication> ownApp;
    if (QApplication::instance() == nullptr) {
        if (!WindowSystemAvailable()) {
            closeStore();
            return kExitStartupFailed;
        }
        ownApp = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtTranslations();
    std::unique_ptr<QtPromptService> prompts;
    if (options.installPromptService) {
        prompts = std::make_unique<QtPromptService>();
        SetPromptService(prompts.get());
    }
    auto endWindowSystem = [&] {
        if (prompts)
            SetPromptService(nullptr);
        prompts.reset();
        ownApp.reset();
    };
    auto fail = [&](std::int32_t text) {
        if (text != 0)
            ShowErrorBox(HWND_DESKTOP, kMsgCaption, text);
        endWindowSystem();
        closeStore();
        return kExitStartupFailed;
    };
    // A plug-in that is not trusted is loaded only when the user says Yes in a box.
    SetUntrustedPluginPolicy(UntrustedPluginPolicy::Ask);
    struct RestorePolicy {
        ~RestorePolicy() { SetUntrustedPluginPolicy(UntrustedPluginPolicy::Refuse); }
    } restorePolicy;
    // A terminating signal is taken from before the lock is: whoever sees the lock held may
    // signal the program, and it must then end the orderly way.
    SignalCloser closer;
    // Qt's event queue needs no creating. One copy per system; the first copy is not touched.
    InstanceLock lock;
    std::uint32_t lockRc = lock.Create(kInstanceSemaphore);
    if (lockRc == ERROR_DUPLICATE_NAME)
        return fail(kMsgAlreadyRunning);
    // The client's window class and the control library's classes.
    if (!RegisterMainClientClass())
        return fail(kMsgNoWindowClass);
    RegisterCustomControls();
    // The frame, hidden until the first scan has filled it.
    auto frame = std::make_unique<MainFrame>();
    // The product picture while the program starts.
    ProductInfoDialog* picture = ShowStartupPicture();
    // The drive list; a failure is shown once the status line exists.
    std::uint32_t cduRc = _CduInit();
    // Menu texts from the text store; Help at the right.
    bool menuBuilt = frame->Client() != nullptr && frame->BuildMenuBar();
    if (menuBuilt) {
        for (const auto& m : kMenuTexts) {
            const char* text = LoadText(store, m.text, 1);
            if (text != nullptr)
                SetMenuItemText(frame->menuBar(), m.item, QString::fromUtf8(text));
        }
        PlaceMenuAtRight(frame.get(), kHelpMenu);
    }
    auto failAfterFrame = [&](std::int32_t text) {
        delete picture;
        picture = nullptr;
        frame.reset();
        _CduTerm();
        return fail(text);
    };
    // No frame or no menu bar: the program cannot run.
    if (frame->Client() == nullptr || !menuBuilt)
        return failAfterFrame(kMsgNoWindow);
    MainClient* client = frame->Client();
    // The stored position, or a first run: 550 by 420, centred.
    QtWindowGeometry geometry(frame.get());
    bool firstRun = !RestoreWindowPos(geometry, kProfileName, kPositionApp, 0);
    if (firstRun) {
        PlaceCentredOnDesktop(frame.get(), kFirstRunWidth, kFirstRunHeight);
        frame->activateWindow();
    }
    // The controls; the status line takes reports from here on.
    if (!client->BuildControls())
        return failAfterFrame(kMsgNoWindow);
    SetStatusSink(client->Status());
    client->Status()->SetTrace(ProgramTraceWanted(argc, argv));
    // The frame's minimum size keeps it from being tracked smaller.
    frame->activateWindow();
    // Any other trouble with the single-instance lock.
    if (lockRc != 0) {
        SetStatusSink(nullptr);
        return failAfterFrame(kMsgCaption);
    }
    // No hard-error pop-ups to switch off here. The details view's columns come before the
    // first tracks.
    SetUpTrackList(client->Tracks());
    // The drive list's failure, in red.
    if (cduRc != 0)
        ShowStatusMessage(static_cast<std::int32_t>(cduRc), 0);
    // The view and mini icons of the last session.
    ApplyStoredView(client);
    // The settings notebook on a first run, before anything is read from the disc, so that its
    // OK stores a full set of keys; the start-up picture goes first, or it would stand over the
    // notebook.
    // A signal that came before it would be answered with a notebook nobody closes.
    if (firstRun && !closer.Pending()) {
        if (picture != nullptr) {
            picture->done(1);
            delete picture;
            picture = nullptr;
        }
        client->Command(kCmdSettings);
    }
    // Years for the year field, kept until shutdown.
    YearList years = FillYearList(client->YearField());
    // The first scan, with the event loop running.
    RunScan(client->Handle());
    // The genre names.
    FillGenreList(client->GenreList());
    // Away with the product picture (a click may have closed it already).
    if (picture != nullptr)
        picture->done(1);
    // The main window, on top.
    frame->show();
    frame->raise();
    // The hidden picture's window is destroyed once the frame's is up, not in its way.
    delete picture;
    picture = nullptr;
    // The program icon of every window, once the frame is up: each window creation would
    // otherwise draw it at four sizes before its window can be shown.
    QTimer::singleShot(0, qApp, [] { QApplication::setWindowIcon(ProgramIcon()); });
    // The status line's 30-second clearing.
    client->Status()->StartTimer(options.clearPeriodMs);
    // A disc put in or changed from now on is scanned.
    client->StartDiscWatch(options.discWatchMs);
    // The message loop; a terminating signal closes the window from here on.
    closer.SetClient(client->Handle());
    QApplication::exec();
    closer.SetClient(kNoWindow);
    // A cancelled lookup still uses the CD layer and the status line; it ends by the
    // transport's time-outs and asks nobody anything.
    WaitForCddbLookups();

    // Shutdown.
    client->Status()->StopTimer();
    SaveWindowPos(geometry, kProfileName, kPositionApp);
    SetStatusSink(nullptr);
    frame.reset();  // the client stores the view
    endWindowSystem();
    _CduTerm();
    lock.Close();
    FreeYearList(years);
    closeStore();
    return kExitOk;
}
