#include "ui/startup.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "cdrom/cdutils.h"
#include "settings/profile.h"
#include "ui/controls/controls.h"
#include "ui/discfields.h"
#include "ui/errorbox.h"
#include "ui/instancelock.h"
#include "ui/layoutgeometry.h"
#include "ui/mainwindow.h"
#include "ui/pictures.h"
#include "ui/productinfo.h"
#include "ui/qtprompt.h"
#include "ui/scanwait.h"
#include "ui/status.h"
#include "ui/template.h"
#include "ui/textspin.h"
#include "ui/textstore.h"
#include "ui/tracklist.h"
#include "ui/windowgeometry.h"

namespace {

constexpr std::int32_t kMsgCaption = 2001;
constexpr std::int32_t kMsgNoWindowClass = 2014;
constexpr std::int32_t kMsgNoWindow = 2015;
constexpr std::int32_t kMsgAlreadyRunning = 2019;
constexpr int kHelpMenu = 704;

// Menu bar items and their texts in the text store.
constexpr struct {
    int item;
    std::int32_t text;
} kMenuTexts[] = {{701, 3003},       {505, 3004}, {703, 3006},
                  {kHelpMenu, 3007}, {705, 3008}, {700, 3009}};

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
            if (client_ != kNoWindow) {
                PostMsg(client_, WM_CLOSE, 0, 0);
            } else {
                pending_ = true;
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
    std::int32_t view = 0;
    if (hini != 0 && QuerySetting(hini, "View", "View", &view, 4, 0) == 4) {
        client->Command(view & 0xFFFF);
    } else {
        client->Command(kCmdIconView);
    }
    std::int32_t mini = 0;
    if (hini == 0 || QuerySetting(hini, "View", "MiniIcons", &mini, 4, 0) != 4 || mini == 0) {
        client->Command(kCmdMiniIcons);  // turns the resource's tick off
    }
    if (hini != 0)
        CloseSettings(hini);
}

}  // namespace

int RunQuillet(int argc, char** argv, const StartupOptions& options) {
    // 1. The text store comes first and goes last.
    TextStore* store = OpenTextStore();
    SetProgramTextStore(store);
    auto closeStore = [store] {
        SetProgramTextStore(nullptr);
        CloseTextStore(store);
    };
    // 2. The window system.
    std::unique_ptr<QApplication> ownApp;
    if (QApplication::instance() == nullptr) {
        if (!WindowSystemAvailable()) {
            closeStore();
            return kExitStartupFailed;
        }
        ownApp = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ProgramIcon());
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
    // 3. Qt's event queue needs no creating.
    // 4. One copy per system; the first copy is not touched.
    InstanceLock lock;
    std::uint32_t lockRc = lock.Create(kInstanceSemaphore);
    if (lockRc == ERROR_DUPLICATE_NAME)
        return fail(kMsgAlreadyRunning);
    SignalCloser closer;
    // 5.-6. Window classes.
    if (!RegisterMainClientClass())
        return fail(kMsgNoWindowClass);
    RegisterCustomControls();
    // 7. The frame, hidden.
    auto frame = std::make_unique<MainFrame>();
    // 8. The start-up picture.
    ProductInfoDialog* picture = ShowStartupPicture();
    // 9. The drive list.
    std::uint32_t cduRc = _CduInit();
    // 10. Menu texts from the text store; Help at the right.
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
    // 11.
    if (frame->Client() == nullptr || !menuBuilt)
        return failAfterFrame(kMsgNoWindow);
    MainClient* client = frame->Client();
    // 12. The stored position, or a first run: 550 by 420, centred.
    QtWindowGeometry geometry(frame.get());
    bool firstRun = !RestoreWindowPos(geometry, kProfileName, kPositionApp, 0);
    if (firstRun) {
        QRect desktop = DesktopRect(frame.get());
        SetScreenPos(frame.get(), LayoutRect{desktop.width() / 2 - kFirstRunWidth / 2,
                                             desktop.height() / 2 - kFirstRunHeight / 2,
                                             kFirstRunWidth, kFirstRunHeight});
        frame->activateWindow();
    }
    // 13.-14. The controls; the status line takes reports from here on.
    if (!client->BuildControls())
        return failAfterFrame(kMsgNoWindow);
    SetStatusSink(client->Status());
    // 15. The minimum tracking size is the frame's minimum size.
    frame->activateWindow();
    // 16. Any other trouble with the single-instance lock.
    if (lockRc != 0) {
        SetStatusSink(nullptr);
        return failAfterFrame(kMsgCaption);
    }
    // 17. Nothing to switch off here.
    // 18.
    SetUpTrackList(client->Tracks());
    // 19.
    if (cduRc != 0)
        ShowStatusMessage(static_cast<std::int32_t>(cduRc), 0);
    // 20.
    ApplyStoredView(client);
    // 21. The settings notebook on a first run (when it is installed).
    if (firstRun)
        client->Command(505);
    // 22.
    YearList years = FillYearList(client->YearField());
    // 23. The first scan, with the event loop running.
    RunScan(client->Handle());
    // 24.
    FillGenreList(client->GenreList());
    // 25. (A click may have closed it already.)
    if (picture != nullptr) {
        picture->done(1);
        delete picture;
        picture = nullptr;
    }
    // 26.
    frame->show();
    frame->raise();
    // 27.
    client->Status()->StartTimer(options.clearPeriodMs);
    // 28.
    closer.SetClient(client->Handle());
    QApplication::exec();
    closer.SetClient(kNoWindow);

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
