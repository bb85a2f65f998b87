// The X Direct Save exchange of a drop, on a private X server: a fake target on a connection of
// its own reads the suggested name from the drag's source window, leaves the URI it wants there
// and converts XdndSelection, as a file manager does after the drop; the program writes and
// answers. The target for delayed rendering asks for text/uri-list instead.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "cdrom/cdutils.h"
#include "guitest.h"
#include "services/fileuri.h"
#include "services/prompt.h"
#include "services/status.h"
#include "tests/support/cachehome.h"
#include "tests/support/scripted_prompt.h"
#include "ui/discfields.h"
#include "ui/scanwait.h"
#include "ui/statusline.h"
#include "ui/trackdrag.h"
#include "ui/xdirectsave.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSkipped = 77;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

std::string Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                     xcb_atom_t* type = nullptr) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    std::string value;
    if (reply != nullptr) {
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        if (type != nullptr)
            *type = reply->type;
    }
    std::free(reply);
    return value;
}

// A drop target: a window on its own connection to the server.
class FakeTarget {
  public:
    FakeTarget() : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(c_);
    }
    ~FakeTarget() { xcb_disconnect(c_); }
    xcb_connection_t* c() { return c_; }

    // Converts XdndSelection to target into a property of its window and waits for the answer,
    // with the program's event loop running; returns the property's value ("" when refused).
    std::string Convert(const char* target) {
        const xcb_atom_t selection = Atom(c_, "XdndSelection");
        const xcb_atom_t type = Atom(c_, target);
        const xcb_atom_t into = Atom(c_, "QUILLET_TEST_DROP");
        xcb_convert_selection(c_, window_, selection, type, into, XCB_CURRENT_TIME);
        xcb_flush(c_);
        std::atomic<bool> answered{false};
        std::string value;
        std::thread wait([&] {
            for (int i = 0; i < 3000 && !answered; ++i) {
                xcb_generic_event_t* e = xcb_poll_for_event(c_);
                if (e == nullptr) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                if ((e->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
                    auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
                    if (n->property != XCB_NONE)
                        value = Property(c_, window_, n->property);
                    answered = true;
                }
                std::free(e);
            }
            answered = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered.load(); }, 40000));
        wait.join();
        return value;
    }

  private:
    xcb_connection_t* c_;
    xcb_window_t window_ = XCB_NONE;
};

class XdsExchange : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        SetPromptService(&prompts_);
        prompts_.AnswerChoice(-1);
        std::string base = Path("disc");
        std::string command =
            "python3 " QUILLET_MKDISC " --tracks 3 --sectors 20 " + base + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
        ASSERT_EQ(_CduInit(), 0u);
        KeepLookupsLocal();
        client_ = MakeMainWindow();
        ASSERT_NE(client_, nullptr);
        SetStatusSink(client_->Status());
        RunScan(client_->Handle());
        FillGenreList(client_->GenreList());
        ASSERT_EQ(client_->Tracks()->Count(), 3);
        WriteText("General", "Format", "WAV");
        WriteText("Files", "FilePattern", "%n %s");
        target_ = Path("target");
        fs::create_directory(target_);
        // The drag's source window: during a drag, the owner of XdndSelection on Qt's connection.
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_NE(x11, nullptr);
        qc_ = x11->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(qc_)).data;
        source_ = xcb_generate_id(qc_);
        xcb_create_window(qc_, XCB_COPY_FROM_PARENT, source_, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(qc_, source_, Atom(qc_, "XdndSelection"), XCB_CURRENT_TIME);
        xcb_flush(qc_);
    }
    void TearDown() override {
        if (qc_ != nullptr) {
            xcb_destroy_window(qc_, source_);
            xcb_flush(qc_);
        }
        client_ = nullptr;
        SetStatusSink(nullptr);
        SetPromptService(nullptr);
        _CduTerm();
        ::unsetenv("QUILLET_CDROM");
        GuiTest::TearDown();
    }
    // A drag of tracks 1 and 3 that was dropped.
    std::shared_ptr<TrackDrop> DropTracksOneAndThree() {
        TrackList* list = client_->Tracks();
        for (int i = 0; i < list->Count(); ++i)
            list->SetSelected(i, i != 1);
        std::shared_ptr<TrackDrop> drop =
            client_->NewDrop(DragFileNames(list, "WAV", "Unknown", "Unknown"));
        XdsBeginDrag(drop.get(), drop->Names().front());
        QTest::qWait(50);  // the name goes on the source window from the event loop
        XdsEndDrag(true);
        return drop;
    }
    std::vector<std::string> Files(const std::string& dir) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() == ".WAV")
                names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::ScriptedPrompt prompts_;  // every box takes its default
    MainClient* client_ = nullptr;
    std::string target_;
    xcb_connection_t* qc_ = nullptr;
    xcb_window_t source_ = XCB_NONE;
};

TEST_F(XdsExchange, TargetNamesTheFileAndTheTracksAreWrittenThereOnce) {
    ASSERT_TRUE(XdsAvailable());
    std::shared_ptr<TrackDrop> drop = DropTracksOneAndThree();
    FakeTarget target;
    const xcb_atom_t directSave = Atom(target.c(), "XdndDirectSave0");
    xcb_atom_t type = XCB_NONE;
    EXPECT_EQ(Property(target.c(), source_, directSave, &type), "01 Audio - Track  1.WAV");
    EXPECT_EQ(type, Atom(target.c(), "text/plain"));

    const std::string uri = FileUri(target_ + "/01 Audio - Track  1.WAV");
    xcb_change_property(target.c(), XCB_PROP_MODE_REPLACE, source_, directSave,
                        Atom(target.c(), "text/plain"), 8, static_cast<std::uint32_t>(uri.size()),
                        uri.data());
    EXPECT_EQ(target.Convert("XdndDirectSave0"), "S");
    EXPECT_EQ(Files(target_),
              (std::vector<std::string>{"01 Audio - Track  1.WAV", "03 Audio - Track  3.WAV"}));
    // The target asks once more, then for the list: the same write answers both.
    EXPECT_EQ(target.Convert("XdndDirectSave0"), "S");
    EXPECT_EQ(target.Convert("text/uri-list"),
              FileUri(target_ + "/01 Audio - Track  1.WAV") + "\r\n" +
                  FileUri(target_ + "/03 Audio - Track  3.WAV") + "\r\n");
    EXPECT_EQ(drop->Writes(), 1);
    EXPECT_TRUE(prompts_.Boxes().empty());
}

TEST_F(XdsExchange, AnotherHostsUriIsRefusedAndAListTargetGetsOurOwnFolder) {
    std::shared_ptr<TrackDrop> drop = DropTracksOneAndThree();
    FakeTarget target;
    const std::string uri = "file://elsewhere.example" + target_ + "/x.WAV";
    xcb_change_property(target.c(), XCB_PROP_MODE_REPLACE, source_,
                        Atom(target.c(), "XdndDirectSave0"), Atom(target.c(), "text/plain"), 8,
                        static_cast<std::uint32_t>(uri.size()), uri.data());
    // "F": the target may fall back to asking for the data, which comes from a folder of ours.
    EXPECT_EQ(target.Convert("XdndDirectSave0"), "F");
    EXPECT_TRUE(Files(target_).empty());
    const std::string list = target.Convert("text/uri-list");
    ASSERT_EQ(list.rfind("file:///", 0), 0u) << list;
    std::string folder, reason;
    ASSERT_TRUE(DropTargetDirectory(list.substr(0, list.find("\r\n")), &folder, &reason)) << list;
    EXPECT_NE(folder, target_);
    EXPECT_EQ(Files(folder),
              (std::vector<std::string>{"01 Audio - Track  1.WAV", "03 Audio - Track  3.WAV"}));
    EXPECT_EQ(drop->Writes(), 1);
}

}  // namespace

// A private X server for the whole run; 77 (skipped) without Xvfb.
int main(int argc, char** argv) {
    int fds[2];
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0 || ::pipe(fds) != 0) {
        std::puts("Xvfb is missing: skipped");
        return kSkipped;
    }
    const pid_t xvfb = ::fork();
    if (xvfb == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                 "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Read up to the line's end: the server writes the number and the newline apart, and dies
    // if the pipe is closed between the two.
    std::string display = ":";
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        display.push_back(c);
    ::close(fds[0]);
    if (display.size() < 2 || c != '\n') {
        std::puts("Xvfb did not start: skipped");
        return kSkipped;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ::testing::InitGoogleTest(&argc, argv);
        testfiles::UsePrivateCacheHomes();
        result = RUN_ALL_TESTS();
    }
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    return result;
}
