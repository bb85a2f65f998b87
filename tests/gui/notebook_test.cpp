// The settings notebook and its seven pages on the offscreen platform, against the real profile
// store in the test's own directory.
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "cdrom/cdutils.h"
#include "grab/plugin.h"
#include "grab/plugintrust.h"
#include "guitest.h"
#include "services/installdirs.h"
#include "services/prompt.h"
#include "settings/keys.h"
#include "settings/windowpos.h"
#include "tests/support/filefaults.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_prompt.h"
#include "ui/cdinfodialog.h"
#include "ui/controls/statuspanel.h"
#include "ui/layoutgeometry.h"
#include "ui/settings/mp3page.h"
#include "ui/settings/notebook.h"
#include "ui/settings/page.h"
#include "ui/template.h"
#include "ui/textspin.h"

namespace {

enum PageOrder { kGeneral, kAdvanced, kFiles, kMp3, kEncoders, kCddb, kId3, kAccurateRip };

// Every key as stored: "App/Key" to its bytes.
std::map<std::string, std::string> StoredKeys() {
    // Opens the profile afresh at each call, so the result is what has been stored by then. The
    // callback captures nothing and gets the map through the context pointer. Tests index the
    // returned map directly: a key that was not stored then reads as no bytes at all, which
    // differs from any stored number and even from a stored empty text, since that has its closing
    // NUL.
    std::map<std::string, std::string> keys;
    HINI hini = OpenSettings(kProfileName);
    ListSettings(
        hini,
        [](const StoredValue& v, void* context) {
            (*static_cast<std::map<std::string, std::string>*>(context))[v.app + "/" + v.key] =
                v.bytes;
        },
        &keys);
    CloseSettings(hini);
    return keys;
}

// The four bytes in the machine's own order, the form in which WriteInt hands a number to the
// profile.
std::string IntBytes(std::int32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}
// Stored texts include their closing NUL, so "abc" is expected as four bytes.
std::string TextBytes(const std::string& text) {
    return text + std::string(1, '\0');
}

// Runs act on the next modal dialog of class T as soon as it is up.
template <typename T>
void WhenModal(std::function<void(T*)> act) {
    // Call this before the action that opens the dialog. A modal dialog blocks its caller in an
    // event loop of its own, and this timer goes on firing there, looking every 10 ms until the
    // active modal widget is a T. The timer lives until it has met such a dialog. What act
    // captures by reference must still exist at that moment, so the action belongs in the same
    // scope as this call.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        // Stopped before act runs: should act enter an event loop itself, the timer would
        // otherwise call it a second time.
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

class NotebookTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Message boxes are recorded by the scripted prompt instead of waiting for a user; tests
        // read them from Boxes().
        SetPromptService(&prompt_);
        ::setenv("TEMP", "/var/tmp/quillet-temp", 1);
    }
    void TearDown() override {
        // The notebook goes while the prompt service and the text store are still in place; the
        // base class closes the store last.
        notebook_.reset();
        SetPromptService(nullptr);
        ::unsetenv("TEMP");
        GuiTest::TearDown();
    }
    // The pages take their values from the profile while they are built, so a test writes its
    // settings before this call. An earlier notebook still held is destroyed only after the new
    // one has been built.
    SettingsNotebook* Open() {
        notebook_ = std::make_unique<SettingsNotebook>(nullptr);
        EXPECT_TRUE(notebook_->Built());
        return notebook_.get();
    }
    // Closes with OK; false when the notebook stayed open.
    bool PressOk() {
        // Shown first because closing is recognised by the window no longer being visible, which
        // would also hold for one that was never shown. The result is read before the notebook is
        // destroyed, and it is destroyed whether it closed or not. A test that wants to look at a
        // notebook that stayed open calls Ok() itself.
        notebook_->show();
        notebook_->Ok();
        bool closed = !notebook_->isVisible() && notebook_->result() == QDialog::Accepted;
        notebook_.reset();
        return closed;
    }
    // The search is limited to one page because pages share identifiers: 1213 is on both the
    // Advanced and the Files page, and 504 is a Browse button on three pages.
    QWidget* Ctl(int page, int id) const { return FindControl(notebook_->Page(page), id); }
    QLineEdit* Field(int page, int id) const { return qobject_cast<QLineEdit*>(Ctl(page, id)); }
    // Tries an entry field, then a label. When neither is there, the returned text names the
    // identifier, so the failed comparison tells which control was looked for.
    QString Text(int page, int id) const {
        if (auto* field = Field(page, id))
            return field->text();
        if (auto* label = qobject_cast<QLabel*>(Ctl(page, id)))
            return label->text();
        return QStringLiteral("<no control %1>").arg(id);
    }
    // A missing control, or one that is not a button, reads as unchecked.
    bool Checked(int page, int id) const {
        auto* b = qobject_cast<QAbstractButton*>(Ctl(page, id));
        return b != nullptr && b->isChecked();
    }
    void Click(int page, int id) {
        auto* b = qobject_cast<QAbstractButton*>(Ctl(page, id));
        ASSERT_NE(b, nullptr) << id;
        // click() acts as a user's click does: it toggles a check box, selects a radio button and
        // does nothing on a disabled button.
        b->click();
    }
    // A missing control reads as disabled.
    bool Enabled(int page, int id) const {
        QWidget* w = Ctl(page, id);
        return w != nullptr && w->isEnabled();
    }
    TextSpin* Spin(int page, int id) const { return qobject_cast<TextSpin*>(Ctl(page, id)); }
    int SpinValue(int page, int id) const {
        TextSpin* s = Spin(page, id);
        // A number that no test expects, so a missing spin button fails the comparison instead of
        // crashing.
        return s != nullptr ? s->value() : -12345;
    }
    // SetUp has already changed directory, so this is the test's temporary directory, which the
    // pages show where no directory is stored.
    std::string Cwd() const { return QDir::currentPath().toStdString(); }

    testsupport::ScriptedPrompt prompt_;
    std::unique_ptr<SettingsNotebook> notebook_;
};

TEST_F(NotebookTest, HoldsTheEightPagesInOrderWithTheirTabs) {
    SettingsNotebook* nb = Open();
    EXPECT_EQ(nb->windowTitle(), "Settings");
    EXPECT_EQ(ControlId(nb), 202);
    QTabWidget* tabs = nb->Tabs();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 8);
    const struct {
        const char* tab;
        int dialog;
        const char* title;
    } pages[] = {{"General", 300, "CD-ROM"},
                 {"Advanced", 305, "Advanced"},
                 {"Files && Dirs", 306, "Files & Paths"},
                 {"MP3 Options", 307, "MP3 Options"},
                 {"FLAC/Opus/Ogg", 308, "FLAC, Opus and Ogg Vorbis"},
                 {"CDDB", 301, "CDDB"},
                 {"MP3 ID3 Tag", 304, "ID3 tag"},
                 {"AccurateRip", 309, "AccurateRip"}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(tabs->tabText(i), pages[i].tab) << i;
        ASSERT_NE(nb->Page(i), nullptr);
        EXPECT_EQ(tabs->widget(i), nb->Page(i));
        EXPECT_EQ(nb->Page(i)->TemplateId(), pages[i].dialog);
        EXPECT_EQ(nb->Page(i)->Title(), pages[i].title);
    }
}

TEST_F(NotebookTest, FreshProfileShowsEveryDefault) {
    Open();
    // General: no drive list was built here.
    auto* drives = qobject_cast<QComboBox*>(Ctl(kGeneral, 600));
    ASSERT_NE(drives, nullptr);
    ASSERT_EQ(drives->count(), 1);
    EXPECT_EQ(drives->currentText(), "No CD-ROM in system");
    EXPECT_FALSE(Enabled(kGeneral, 501));
    EXPECT_EQ(Text(kGeneral, 910), "/var/tmp/quillet-temp");
    EXPECT_EQ(Text(kGeneral, 911), "anonymous");
    EXPECT_EQ(Text(kGeneral, 912), "localhost");
    // Advanced: automatic priority with its values, the jitter options off.
    EXPECT_TRUE(Checked(kAdvanced, 1211));
    for (auto [id, value] : {std::pair{1301, 0}, {1302, 0}, {1303, 1}, {1304, 0}}) {
        EXPECT_EQ(SpinValue(kAdvanced, id), value) << id;
        EXPECT_FALSE(Enabled(kAdvanced, id)) << id;
    }
    for (auto [id, value] : {std::pair{1305, 27}, {1306, 20}, {1307, 0}, {1308, 10}})
        EXPECT_EQ(SpinValue(kAdvanced, id), value) << id;
    EXPECT_FALSE(Checked(kAdvanced, 1212));
    EXPECT_FALSE(Checked(kAdvanced, 1213));
    for (int id : {439, 440, 1213, 1308})
        EXPECT_FALSE(Enabled(kAdvanced, id)) << id;
    // Test and copy works in plain reads too: never closed with the jitter options.
    EXPECT_FALSE(Checked(kAdvanced, 1234));
    EXPECT_TRUE(Enabled(kAdvanced, 1234));
    // No read offset; the search for it is offered.
    EXPECT_EQ(SpinValue(kAdvanced, 1310), 0);
    EXPECT_TRUE(Enabled(kAdvanced, 506));
    // AccurateRip: every rip looked up on the public server; verified as JitterOpts says.
    EXPECT_TRUE(Checked(kAccurateRip, 1235));
    EXPECT_EQ(Text(kAccurateRip, 924), "http://www.accuraterip.com");
    EXPECT_TRUE(Checked(kAccurateRip, 1236));
    EXPECT_FALSE(Checked(kAccurateRip, 1237));
    EXPECT_FALSE(Checked(kAccurateRip, 1238));
    // Files & Dirs.
    EXPECT_EQ(Text(kFiles, 914), "%a - %t");
    EXPECT_EQ(Text(kFiles, 915), "%a - %n - %s");
    EXPECT_EQ(Text(kFiles, 916).toStdString(), UserMusicDirectory());
    EXPECT_FALSE(Checked(kFiles, 1213));
    EXPECT_EQ(Text(kFiles, 444), "Artist - Album");
    EXPECT_EQ(Text(kFiles, 445), "Artist - 01 - Song");
    // MP3: no plug-in named, so the program's own, named and not stored; it has VBR, so its
    // settings are offered too.
    EXPECT_EQ(Text(kMp3, 924), "lame_enc.so");
    EXPECT_TRUE(Checked(kMp3, 1231));
    for (int id : {1229, 1230, 1231, 1201, 1202, 1232, 460, 457, 1311, 1312, 1313, 1233})
        EXPECT_TRUE(Enabled(kMp3, id)) << id;
    EXPECT_EQ(Spin(kMp3, 1311)->text(), "32");
    EXPECT_EQ(Spin(kMp3, 1312)->text(), "32");
    EXPECT_EQ(SpinValue(kMp3, 1313), 3);
    // FLAC, Opus, Ogg Vorbis: the encoders are built in, so their fields are always open.
    for (auto [id, value] : {std::pair{1314, 5}, {1315, 160}, {1316, 5}}) {
        EXPECT_EQ(SpinValue(kEncoders, id), value) << id;
        EXPECT_TRUE(Enabled(kEncoders, id)) << id;
    }
    // CDDB.
    EXPECT_EQ(Text(kCddb, 908), PublicCddbServer());
    EXPECT_EQ(Text(kCddb, 918), PublicCddbServer());
    EXPECT_EQ(Text(kCddb, 919), "/~cddb/cddb.cgi");
    EXPECT_EQ(SpinValue(kCddb, 1300), 8880);
    EXPECT_EQ(SpinValue(kCddb, 1309), 80);
    EXPECT_EQ(Text(kCddb, 917), "");
    // The user's cache directory, shown but not made: only a record kept there makes it.
    EXPECT_EQ(Text(kCddb, 909).toStdString(), UserCddbCacheDirectory());
    EXPECT_FALSE(std::filesystem::exists(UserCddbCacheDirectory()));
    EXPECT_FALSE(Checked(kCddb, 1214));
    EXPECT_FALSE(Checked(kCddb, 1215));
    for (int id : {450, 448, 449, 917, 1309})
        EXPECT_FALSE(Enabled(kCddb, id)) << id;
    // ID3: the CDDB texts, the comment from its pattern.
    for (int id : {1216, 1219, 1222, 1226})
        EXPECT_TRUE(Checked(kId3, id)) << id;
    EXPECT_EQ(Text(kId3, 920), "encoded using Quillet!");
    for (int id : {921, 922, 923, 453, 454, 455})
        EXPECT_FALSE(Enabled(kId3, id)) << id;
    EXPECT_TRUE(Enabled(kId3, 920));
    EXPECT_TRUE(prompt_.Boxes().empty());
}

TEST_F(NotebookTest, OkWithoutVisitingAPageWritesEveryKeyOfAllPages) {
    Open();
    ASSERT_TRUE(PressOk());
    std::map<std::string, std::string> stored = StoredKeys();
    std::set<std::string> expected;
    for (const SettingDef& def : AllSettings()) {
        std::string app = def.app;
        // Settings that OK does not write: the View group, the output format and bit rate, which
        // SaveOutputChoice stores, and the plug-in, which Find stores at once. A setting added to
        // AllSettings() must either be written by a page or be named here.
        if (app == "View" ||
            (app == "General" &&
             (std::strcmp(def.key, "Format") == 0 || std::strcmp(def.key, "Bitrate") == 0)) ||
            def.id == SettingId::Mp3Plugin)
            continue;
        std::string name = app + "/" + def.key;
        expected.insert(name);
        // Each holds what the page showed: the page default.
        std::string want =
            def.form == SettingForm::Integer
                ? IntBytes(def.pageInt)
                : TextBytes(ReadTextSetting(0, def.id, kPageTextRoom, DefaultFor::Page));
        // This check finds a missing key, since no bytes at all cannot equal four bytes or a text
        // with its NUL. The comparison of names at the end finds keys that nobody expected.
        EXPECT_EQ(stored[name], want) << name;
    }
    for (const char* key : {"state", "x", "y", "cx", "cy"})
        expected.insert(std::string("SettingsPos/") + key);
    std::set<std::string> names;
    for (const auto& [name, bytes] : stored)
        names.insert(name);
    EXPECT_EQ(names, expected);
}

// The AccurateRip page and the read offset show what is stored and store what they show; the
// offset field takes the key's range only.
TEST_F(NotebookTest, AccurateRipKeysAndTheReadOffsetShowAndStoreTheirValues) {
    WriteText("AccurateRip", "Server", "http://ar.example:8080");
    WriteInt("AccurateRip", "Lookup", 0);
    WriteInt("Advanced", "SecureMode", 2);
    WriteInt("Advanced", "ReadOffset", -667);
    Open();
    EXPECT_FALSE(Checked(kAccurateRip, 1235));
    EXPECT_EQ(Text(kAccurateRip, 924), "http://ar.example:8080");
    EXPECT_TRUE(Checked(kAccurateRip, 1238));
    EXPECT_EQ(SpinValue(kAdvanced, 1310), -667);
    EXPECT_EQ(Spin(kAdvanced, 1310)->minimum(), -2940);
    EXPECT_EQ(Spin(kAdvanced, 1310)->maximum(), 2940);
    Click(kAccurateRip, 1235);
    Click(kAccurateRip, 1237);
    Field(kAccurateRip, 924)->setText("https://db.example");
    Spin(kAdvanced, 1310)->setValue(30);
    ASSERT_TRUE(PressOk());
    std::map<std::string, std::string> stored = StoredKeys();
    EXPECT_EQ(stored["AccurateRip/Lookup"], IntBytes(1));
    EXPECT_EQ(stored["AccurateRip/Server"], TextBytes("https://db.example"));
    EXPECT_EQ(stored["Advanced/SecureMode"], IntBytes(1));
    EXPECT_EQ(stored["Advanced/ReadOffset"], IntBytes(30));
    // A stored value outside the key's range shows the default.
    WriteInt("Advanced", "SecureMode", 7);
    WriteInt("Advanced", "ReadOffset", 5000);
    Open();
    EXPECT_TRUE(Checked(kAccurateRip, 1236));
    EXPECT_EQ(SpinValue(kAdvanced, 1310), 0);
}

TEST_F(NotebookTest, CancelWritesNothingButThePosition) {
    WriteText("General", "UserName", "someone");
    WriteInt("CDDB", "Port", 1234);
    std::map<std::string, std::string> before = StoredKeys();
    Open();
    // Changes on four pages, among them a field, a check box and a number, so that any page
    // storing its values too early shows up in the comparison.
    Field(kGeneral, 911)->setText("changed");
    Click(kAdvanced, 1211);
    Spin(kCddb, 1300)->setValue(4321);
    Click(kFiles, 1213);
    notebook_->show();
    notebook_->reject();
    notebook_.reset();
    std::map<std::string, std::string> after = StoredKeys();
    // erase() returns how many entries it removed, so this both proves that Cancel stored the
    // position and takes it out before the rest is compared.
    for (const char* key : {"state", "x", "y", "cx", "cy"})
        EXPECT_EQ(after.erase(std::string("SettingsPos/") + key), 1u) << key;
    EXPECT_EQ(after, before);
}

TEST_F(NotebookTest, EnterPressesTheFocusedPushButtonElseOk) {
    struct Case {
        const char* where;
        int page;
        int control;  // in the page, or 0 for the notebook's own button below
        int button;
        int key;
        bool saved;  // the changed user name reached the profile
        bool open;   // the notebook is still up
    };
    const Case cases[] = {
        {"a field", kGeneral, 911, 0, Qt::Key_Return, true, false},
        {"a field, keypad Enter", kGeneral, 911, 0, Qt::Key_Enter, true, false},
        {"a check box, not toggled", kAdvanced, 1211, 0, Qt::Key_Return, true, false},
        {"a number field", kCddb, 1300, 0, Qt::Key_Return, true, false},
        {"the Cancel button", kGeneral, 0, 2, Qt::Key_Return, false, false},
        {"Escape in a field", kGeneral, 911, 0, Qt::Key_Escape, false, false},
        {"the Browse button opens its browser", kFiles, 504, 0, Qt::Key_Return, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // Written anew for each case, because a case that ended with OK has left "after" in the
        // profile.
        WriteText("General", "UserName", "before");
        // Makes box 1211 start ticked. Had Enter toggled the box that has the focus, the check
        // after the key would find it unticked.
        WriteInt("Advanced", "PrioAuto", 1);
        Open();
        Field(kGeneral, 911)->setText("after");
        notebook_->show();
        // A widget gets the keyboard focus only in the active window.
        QApplication::setActiveWindow(notebook_.get());
        notebook_->Tabs()->setCurrentIndex(c.page);
        QWidget* target =
            c.control != 0 ? Ctl(c.page, c.control) : FindControl(notebook_.get(), c.button);
        ASSERT_NE(target, nullptr);
        // The keyboard focus in a number field belongs to the line edit inside it, so the key is
        // sent there, as it would be from a real keyboard.
        if (auto* spin = qobject_cast<TextSpin*>(target))
            target = spin->findChild<QLineEdit*>();
        target->setFocus();
        bool browserOpened = false;
        // Set up before the key is pressed, because the browser is modal and keyClick does not
        // return until it has been closed.
        if (c.open) {
            // Seeing the browser is enough; it is closed unchosen.
            WhenModal<QFileDialog>([&](QFileDialog* d) {
                browserOpened = true;
                d->reject();
            });
        }
        QTest::keyClick(target, static_cast<Qt::Key>(c.key));
        EXPECT_EQ(notebook_->isVisible(), c.open);
        EXPECT_EQ(browserOpened, c.open);
        EXPECT_TRUE(Checked(kAdvanced, 1211));
        notebook_.reset();
        // Read after the notebook is gone, so the name is "after" only if the key led to OK. With
        // the browser the notebook is destroyed while still open, which stores nothing.
        EXPECT_EQ(StoredKeys()["General/UserName"], TextBytes(c.saved ? "after" : "before"));
    }
}

TEST_F(NotebookTest, AdvancedPageEnablingAndSaveOfTheGrabbingValues) {
    // Automatic priority on: the stored priorities give way to the defaults, but the grabbing
    // values are shown as the grab reads them.
    WriteInt("Advanced", "PrioAuto", 1);
    WriteInt("Advanced", "GrabClass", 3);
    WriteInt("Advanced", "SecBurst", 10);
    WriteInt("Advanced", "SecRetry", 5);
    WriteInt("Advanced", "SpinDelay", 7);
    Open();
    // The stored class 3 is not shown while priority is automatic; the burst, retries and delay
    // below come from the profile all the same.
    EXPECT_EQ(SpinValue(kAdvanced, 1301), 0);
    EXPECT_EQ(SpinValue(kAdvanced, 1305), 10);
    EXPECT_EQ(SpinValue(kAdvanced, 1306), 5);
    EXPECT_EQ(SpinValue(kAdvanced, 1307), 7);
    // Off: the four priority buttons and their labels open up with 0, 0, 1, 0.
    Click(kAdvanced, 1211);
    for (int id : {1301, 1302, 1303, 1304, 433, 434, 435, 438})
        EXPECT_TRUE(Enabled(kAdvanced, id)) << id;
    // Values unlike the defaults, so that the reset after the next click can be seen.
    Spin(kAdvanced, 1301)->setValue(4);
    Spin(kAdvanced, 1304)->setValue(-31);
    // On again: reset and closed.
    Click(kAdvanced, 1211);
    EXPECT_EQ(SpinValue(kAdvanced, 1301), 0);
    EXPECT_EQ(SpinValue(kAdvanced, 1304), 0);
    EXPECT_FALSE(Enabled(kAdvanced, 1301));
    Click(kAdvanced, 1211);
    Spin(kAdvanced, 1302)->setValue(-40);  // beyond the range
    Spin(kAdvanced, 1305)->setValue(99);
    // Values outside the range are drawn to its nearest end. 99 would become 27 and 0 becomes 1,
    // so 1 is both what the next check finds and what OK stores.
    Spin(kAdvanced, 1305)->setValue(0);
    EXPECT_EQ(SpinValue(kAdvanced, 1302), -31);
    EXPECT_EQ(SpinValue(kAdvanced, 1305), 1);
    // De-jittering opens its group; unticked, its values are still stored.
    Click(kAdvanced, 1212);
    for (int id : {439, 440, 1213, 1308})
        EXPECT_TRUE(Enabled(kAdvanced, id)) << id;
    // The group is changed while open and then closed by unticking 1212. The stored result is
    // JitterOpts 0 together with JittRetry 33 and ContAfterFail 1, so the user's values are there
    // when de-jittering is ticked again.
    Spin(kAdvanced, 1308)->setValue(33);
    Click(kAdvanced, 1213);
    Click(kAdvanced, 1212);
    EXPECT_FALSE(Enabled(kAdvanced, 1308));
    // Test and copy stays available with de-jittering off, unlike the controls of the group.
    EXPECT_TRUE(Enabled(kAdvanced, 1234));
    Click(kAdvanced, 1234);
    ASSERT_TRUE(PressOk());
    auto stored = StoredKeys();
    EXPECT_EQ(stored["Advanced/PrioAuto"], IntBytes(0));
    EXPECT_EQ(stored["Advanced/GrabDelta"], IntBytes(-31));
    EXPECT_EQ(stored["Advanced/SecBurst"], IntBytes(1));
    EXPECT_EQ(stored["Advanced/SecRetry"], IntBytes(5));
    EXPECT_EQ(stored["Advanced/SpinDelay"], IntBytes(7));
    EXPECT_EQ(stored["Advanced/JittRetry"], IntBytes(33));
    EXPECT_EQ(stored["Advanced/JitterOpts"], IntBytes(0));
    EXPECT_EQ(stored["Advanced/ContAfterFail"], IntBytes(1));
    EXPECT_EQ(stored["Advanced/TestCopy"], IntBytes(1));

    // Manual priority is loaded as stored.
    Open();
    EXPECT_TRUE(Checked(kAdvanced, 1234));
    EXPECT_TRUE(Checked(kAdvanced, 1213));
    EXPECT_EQ(SpinValue(kAdvanced, 1308), 33);
    EXPECT_FALSE(Checked(kAdvanced, 1211));
    // With automatic priority off, the stored value is shown instead of the default 0.
    EXPECT_EQ(SpinValue(kAdvanced, 1302), -31);
    EXPECT_TRUE(Enabled(kAdvanced, 1302));
}

// Whatever "PrioAuto" holds (absent, on, off), the burst, retries and delay are shown as the
// grab reads them, so a first OK does not store other values.
TEST_F(NotebookTest, AdvancedGrabbingValuesAreLoadedInEveryPriorityMode) {
    // The values stored below, 4, 3 and 250, differ from the defaults 27, 20 and 0, so a page that
    // fell back to its defaults would be noticed both on show and after OK.
    const struct {
        const char* name;
        int prioAuto;  // -1: absent
    } cases[] = {{"absent", -1}, {"automatic", 1}, {"manual", 0}};
    for (const auto& c : cases) {
        ::unlink(kProfileName);
        if (c.prioAuto >= 0)
            WriteInt("Advanced", "PrioAuto", c.prioAuto);
        WriteInt("Advanced", "SecBurst", 4);
        WriteInt("Advanced", "SecRetry", 3);
        WriteInt("Advanced", "SpinDelay", 250);
        Open();
        EXPECT_EQ(SpinValue(kAdvanced, 1305), 4) << c.name;
        EXPECT_EQ(SpinValue(kAdvanced, 1306), 3) << c.name;
        EXPECT_EQ(SpinValue(kAdvanced, 1307), 250) << c.name;
        // OK with nothing touched has to leave the three numbers as they were.
        ASSERT_TRUE(PressOk());
        auto stored = StoredKeys();
        EXPECT_EQ(stored["Advanced/SecBurst"], IntBytes(4)) << c.name;
        EXPECT_EQ(stored["Advanced/SecRetry"], IntBytes(3)) << c.name;
        EXPECT_EQ(stored["Advanced/SpinDelay"], IntBytes(250)) << c.name;
    }
}

TEST_F(NotebookTest, FilesPagePreviewsAndSubdirectorySwitch) {
    WriteText("Files", "Directory", "");
    Open();
    // An empty directory shows the user's music directory.
    EXPECT_EQ(Text(kFiles, 916).toStdString(), UserMusicDirectory());
    for (int id : {446, 447, 914, 444})
        EXPECT_FALSE(Enabled(kFiles, id)) << id;
    Click(kFiles, 1213);
    for (int id : {446, 447, 914, 444})
        EXPECT_TRUE(Enabled(kFiles, id)) << id;
    Field(kFiles, 915)->setText("%n. %s");
    EXPECT_EQ(Text(kFiles, 445), "01. Song");
    Field(kFiles, 915)->setText("%n. %s (%a)");
    EXPECT_EQ(Text(kFiles, 445), "01. Song (Artist)");
    // The directory pattern keeps %n and %s.
    Field(kFiles, 914)->setText("%t/%n %s");
    EXPECT_EQ(Text(kFiles, 444), "Album_%n %s");
    Click(kFiles, 1213);
    EXPECT_FALSE(Enabled(kFiles, 914));
    ASSERT_TRUE(PressOk());
    auto stored = StoredKeys();
    EXPECT_EQ(stored["Files/CreateDirs"], IntBytes(0));
    EXPECT_EQ(stored["Files/DirPattern"], TextBytes("%t/%n %s"));
    EXPECT_EQ(stored["Files/FilePattern"], TextBytes("%n. %s (%a)"));
}

// The switches of what a run writes besides its tracks: each box shows its key (absent: the
// default) and OK stores what the box shows.
TEST_F(NotebookTest, RunOutputSwitchesShowAndStoreTheirKeys) {
    const struct {
        int page, box;
        const char* app;
        const char* key;
        bool byDefault;
    } boxes[] = {
        {kFiles, 1235, "Files", "ReplayGain", true},
        {kFiles, 1236, "Files", "CueSheet", true},
        {kFiles, 1237, "Files", "Playlist", true},
        {kGeneral, 1238, "General", "Eject", false},
    };
    Open();
    for (const auto& b : boxes)
        EXPECT_EQ(Checked(b.page, b.box), b.byDefault) << b.key;
    for (const auto& b : boxes)
        Click(b.page, b.box);
    ASSERT_TRUE(PressOk());
    auto stored = StoredKeys();
    for (const auto& b : boxes) {
        EXPECT_EQ(stored[std::string(b.app) + "/" + b.key], IntBytes(b.byDefault ? 0 : 1)) << b.key;
    }
    // Stored values are shown again, each box on its own.
    WriteInt("Files", "CueSheet", 1);
    Open();
    EXPECT_FALSE(Checked(kFiles, 1235));
    EXPECT_TRUE(Checked(kFiles, 1236));
    EXPECT_FALSE(Checked(kFiles, 1237));
    EXPECT_TRUE(Checked(kGeneral, 1238));
}

TEST_F(NotebookTest, CddbPageProxySwitchPortsAndEmptiedServer) {
    WriteInt("CDDB", "Port", 70000);  // no connection could use it
    WriteInt("CDDB", "ProxyPort", 0);
    Open();
    // 70000 lies above 65535 and 0 below 1, so each port shows its default instead of being drawn
    // to the nearest end of the range.
    EXPECT_EQ(SpinValue(kCddb, 1300), 8880);
    EXPECT_EQ(SpinValue(kCddb, 1309), 80);
    EXPECT_EQ(Spin(kCddb, 1300)->minimum(), 1);
    EXPECT_EQ(Spin(kCddb, 1300)->maximum(), 65535);
    EXPECT_EQ(Spin(kCddb, 1309)->maximum(), 65535);
    Click(kCddb, 1214);
    for (int id : {450, 448, 449, 917, 1309})
        EXPECT_TRUE(Enabled(kCddb, id)) << id;
    Field(kCddb, 917)->setText("proxy.example");
    Spin(kCddb, 1309)->setValue(3128);
    // Closing the proxy fields keeps what was entered: server and port are stored together with
    // UseProxy 0.
    Click(kCddb, 1214);
    for (int id : {450, 448, 449, 917, 1309})
        EXPECT_FALSE(Enabled(kCddb, id)) << id;
    Click(kCddb, 1215);  // enables nothing
    EXPECT_FALSE(Enabled(kCddb, 917));
    Field(kCddb, 908)->setText("");
    ASSERT_TRUE(PressOk());
    auto stored = StoredKeys();
    EXPECT_EQ(stored["CDDB/ProxyServer"], TextBytes("proxy.example"));
    EXPECT_EQ(stored["CDDB/ProxyPort"], IntBytes(3128));
    EXPECT_EQ(stored["CDDB/UseProxy"], IntBytes(0));
    EXPECT_EQ(stored["CDDB/UseHTTP"], IntBytes(1));
    EXPECT_EQ(stored["CDDB/Server"], TextBytes(""));
    // The emptied server shows the public one again.
    Open();
    EXPECT_EQ(Text(kCddb, 908), PublicCddbServer());
    EXPECT_EQ(Text(kCddb, 917), "proxy.example");
}

TEST_F(NotebookTest, Id3PageGroupsAndStoredOptionsNamingNoButton) {
    WriteInt("ID3", "TitleOption", 1220);   // the artist group's button
    WriteInt("ID3", "ArtistOption", 1221);  // leave empty
    WriteInt("ID3", "AlbumOption", 7);
    WriteText("ID3", "ArtistPattern", "Fixed artist");
    Open();
    // An option is stored as the identifier of its button. 1220 belongs to the artist group and 7
    // to none, so title and album fall back to their defaults, 1216 and 1222, while 1221 is valid
    // in its own group and is kept.
    EXPECT_TRUE(Checked(kId3, 1216));  // the title group's default
    EXPECT_TRUE(Checked(kId3, 1221));
    EXPECT_FALSE(Checked(kId3, 1219));
    EXPECT_TRUE(Checked(kId3, 1222));
    EXPECT_EQ(Text(kId3, 922), "Fixed artist");
    // Each group is its own choice.
    Click(kId3, 1217);
    EXPECT_TRUE(Checked(kId3, 1217));
    EXPECT_FALSE(Checked(kId3, 1216));
    EXPECT_TRUE(Checked(kId3, 1221));
    // Choosing 1217 opens the title's text field and its label; 1218 closes the field again.
    EXPECT_TRUE(Enabled(kId3, 921));
    EXPECT_TRUE(Enabled(kId3, 453));
    Field(kId3, 921)->setText("Title text");
    Click(kId3, 1218);
    EXPECT_FALSE(Enabled(kId3, 921));
    ASSERT_TRUE(PressOk());
    auto stored = StoredKeys();
    EXPECT_EQ(stored["ID3/TitleOption"], IntBytes(1218));
    EXPECT_EQ(stored["ID3/ArtistOption"], IntBytes(1221));
    EXPECT_EQ(stored["ID3/AlbumOption"], IntBytes(1222));
    EXPECT_EQ(stored["ID3/CommentOption"], IntBytes(1226));
    // The text is stored although the option chosen last leaves its field closed.
    EXPECT_EQ(stored["ID3/TitlePattern"], TextBytes("Title text"));
    EXPECT_EQ(stored["ID3/ArtistPattern"], TextBytes("Fixed artist"));
}

TEST_F(NotebookTest, GeneralPageDrivesAndAStoredIndexBeyondTheList) {
    std::string cue = Path("disc");
    ASSERT_EQ(
        std::system(
            ("python3 " QUILLET_MKDISC " --tracks 1 --sectors 20 " + cue + " >/dev/null").c_str()),
        0);
    ::setenv("QUILLET_CDROM", (cue + ".cue").c_str(), 1);
    // The variable has to be set before this call, which builds the list of drives. The disc image
    // then counts as the one drive, with index 0.
    ASSERT_EQ(_CduInit(), 0u);
    WriteInt("General", "CD-ROM", 5);
    Open();
    auto* drives = qobject_cast<QComboBox*>(Ctl(kGeneral, 600));
    ASSERT_EQ(drives->count(), 1);
    EXPECT_TRUE(drives->itemText(0).startsWith(QString::fromStdString("(" + cue + ".cue) ")))
        << drives->itemText(0).toStdString();
    // Index 5 names no drive in a list of one. Nothing is selected, and OK writes 5 back instead
    // of putting another drive in its place.
    EXPECT_EQ(drives->currentIndex(), -1);
    EXPECT_FALSE(Enabled(kGeneral, 501));
    ASSERT_TRUE(PressOk());
    EXPECT_EQ(StoredKeys()["General/CD-ROM"], IntBytes(5));
    // Picking the drive replaces it.
    Open();
    drives = qobject_cast<QComboBox*>(Ctl(kGeneral, 600));
    drives->setCurrentIndex(0);
    // Qt sends activated() only when a user picks an entry, not for setCurrentIndex(), so the test
    // sends it itself.
    emit drives->activated(0);
    EXPECT_TRUE(Enabled(kGeneral, 501));
    // Test opens dialog 203 for the selected drive, modal over the notebook.
    notebook_->show();
    char desc[64] = {};
    // One less than the buffer, which starts zeroed, so the text is terminated even when it fills
    // the whole length.
    std::uint32_t length = sizeof desc - 1;
    ASSERT_EQ(_CduGetCDROMDesc(0, desc, &length), 0u);
    QString shown;
    QWidget* over = nullptr;
    WhenModal<CdInfoDialog>([&](CdInfoDialog* dialog) {
        // The parent, the text and the closing all have to be dealt with here: Click below returns
        // only after the dialog has closed, and then the dialog may be gone.
        over = dialog->parentWidget();
        if (auto* box = qobject_cast<StatusPanel*>(FindControl(dialog, kCdInfoDescriptionId)))
            shown = box->Text();
        dialog->accept();
    });
    Click(kGeneral, 501);
    EXPECT_EQ(over, notebook_.get());
    EXPECT_EQ(shown, QString::fromLocal8Bit(desc));
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(prompt_.Boxes().empty());
    ASSERT_TRUE(PressOk());
    EXPECT_EQ(StoredKeys()["General/CD-ROM"], IntBytes(0));
    // Takes down the drive list, since other tests count on finding no drive.
    _CduTerm();
    ::unsetenv("QUILLET_CDROM");
}

TEST_F(NotebookTest, LongTextsSurviveBrowseOkAndReopening) {
    // A 120-character directory chosen with Browse, and stored texts far beyond 32 characters.
    auto deepDirectory = [this](std::size_t length) {
        // Whole levels, the last one padded to the length.
        std::string deep = Cwd();
        std::string level = "/directory-level";
        while (deep.size() + level.size() + 2 <= length)
            deep += level;
        deep += "/" + std::string(length - deep.size() - 1, 'x');
        EXPECT_TRUE(QDir().mkpath(QString::fromStdString(deep)));
        return deep;
    };
    auto choose = [](const std::string& directory) {
        WhenModal<QFileDialog>([directory](QFileDialog* dialog) {
            // Typed into the dialog's name field, as a user may; what the dialog lists is read
            // in the background and plays no part.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(directory));
            static_cast<QDialog*>(dialog)->accept();
        });
    };
    std::string deep = deepDirectory(120);
    std::string host(300, 'h');
    std::string pattern = std::string(200, 'p') + " %a";
    WriteText("General", "HostName", host.c_str());
    WriteText("Files", "FilePattern", pattern.c_str());
    Open();
    notebook_->show();
    choose(deep);
    Click(kFiles, 504);
    EXPECT_EQ(Text(kFiles, 916).toStdString(), deep);
    // A cancelled browser leaves the field alone.
    WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    Click(kCddb, 504);
    EXPECT_EQ(Text(kCddb, 909).toStdString(), UserCddbCacheDirectory());
    // Deeper than the window system's 259 characters: taken whole.
    std::string deeper = deepDirectory(300);
    choose(deeper);
    Click(kGeneral, 504);
    EXPECT_EQ(Text(kGeneral, 910).toStdString(), deeper);
    // Beyond what the key can hold: refused with the reason, the field as it was.
    choose(deepDirectory(kPageTextRoom + 10));
    Click(kCddb, 504);
    EXPECT_EQ(Text(kCddb, 909).toStdString(), UserCddbCacheDirectory());
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    EXPECT_EQ(prompt_.Boxes()[0].style & MB_ICONMASK, MB_ERROR);
    EXPECT_NE(prompt_.Boxes()[0].text.find("longer than 511 characters"), std::string::npos)
        << prompt_.Boxes()[0].text;
    // The room counts bytes: a name in another script stops where it would be read back cut.
    QLineEdit* user = Field(kGeneral, 911);
    user->clear();
    for (int i = 0; i < 300; ++i) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0x00E9)));
        QApplication::sendEvent(user, &key);
    }
    QString accented(255, QChar(0x00E9));  // 510 bytes
    EXPECT_EQ(user->text(), accented);
    ASSERT_TRUE(PressOk());
    auto stored = StoredKeys();
    EXPECT_EQ(stored["Files/Directory"], TextBytes(deep));
    EXPECT_EQ(stored["General/TempDir"], TextBytes(deeper));
    EXPECT_EQ(stored["General/UserName"], TextBytes(accented.toStdString()));
    EXPECT_EQ(stored["General/HostName"], TextBytes(host));
    EXPECT_EQ(stored["Files/FilePattern"], TextBytes(pattern));
    Open();
    EXPECT_EQ(Text(kFiles, 916).toStdString(), deep);
    EXPECT_EQ(Text(kGeneral, 912).toStdString(), host);
    EXPECT_EQ(Text(kGeneral, 911), accented);
}

// A number typed below a field's least value cannot be taken: the field would quietly go back to
// its last value and OK store that. OK says so, shows the field and stays open.
TEST_F(NotebookTest, OkWithANumberBelowItsRangeNamesTheFieldAndStaysOpen) {
    struct Case {
        int page, id;
        const char* typed;
        const char* named;
        const char* range;
        const char* key;
    } cases[] = {
        {kCddb, 1300, "0", "\"Port\"", "from 1 to 65535", "CDDB/Port"},
        {kAdvanced, 1305, "0", "\"Sector burst\"", "from 1 to 27", "Advanced/SecBurst"},
        {kEncoders, 1315, "5", "\"Bit rate (kbit/s)\"", "from 6 to 512", "Opus/Bitrate"},
        {kEncoders, 1316, "-", "\"Quality\"", "from -1 to 10", "Vorbis/Quality"},
    };
    for (const Case& c : cases) {
        prompt_.Clear();
        std::map<std::string, std::string> before = StoredKeys();
        Open();
        notebook_->show();
        // Active, so that the click on OK takes the focus from the field as it does on a desktop.
        notebook_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(notebook_.get()));
        notebook_->Tabs()->setCurrentIndex(c.page);
        TextSpin* spin = Spin(c.page, c.id);
        ASSERT_NE(spin, nullptr) << c.id;
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, c.typed);
        // The mouse on OK, as the user presses it.
        QTest::mouseClick(FindControl(notebook_.get(), 1), Qt::LeftButton);
        EXPECT_TRUE(notebook_->isVisible()) << c.key;
        ASSERT_EQ(prompt_.Boxes().size(), 1u) << c.key;
        const std::string text = prompt_.Boxes()[0].text;
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\"") + c.typed + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(c.range), std::string::npos) << text;
        EXPECT_EQ(prompt_.Boxes()[0].style & MB_ICONMASK, MB_ERROR);
        EXPECT_EQ(notebook_->Tabs()->currentIndex(), c.page);
        EXPECT_EQ(StoredKeys(), before);
        // Put right, the same OK stores it.
        spin->selectAll();
        QTest::keyClicks(spin, "7");
        ASSERT_TRUE(PressOk()) << c.key;
        EXPECT_EQ(StoredKeys()[c.key], IntBytes(7));
    }
}

TEST_F(NotebookTest, OkOnAReadOnlyProfileSaysWhyAndStaysOpen) {
    WriteText("General", "UserName", "kept");
    // Mode bits hold back ordinary users only; run as root, the write would succeed and the test
    // would fail.
    ASSERT_EQ(::chmod(kProfileName, 0444), 0);
    std::map<std::string, std::string> before = StoredKeys();
    Open();
    Field(kGeneral, 911)->setText("lost?");
    notebook_->show();
    // Called directly because PressOk destroys the notebook, which is still needed here to see
    // that it stayed open and kept the typed name.
    notebook_->Ok();
    EXPECT_TRUE(notebook_->isVisible());
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    // The system's wording is taken from strerror, so the check does not depend on the C library's
    // exact text.
    EXPECT_NE(prompt_.Boxes()[0].text.find(std::strerror(EACCES)), std::string::npos)
        << prompt_.Boxes()[0].text;
    EXPECT_NE(prompt_.Boxes()[0].text.find(ProfileDirectory(kProfileName) + "/QUILLET.INI:"),
              std::string::npos)
        << prompt_.Boxes()[0].text;
    EXPECT_EQ(prompt_.Boxes()[0].style & MB_ICONMASK, MB_ERROR);
    EXPECT_EQ(Text(kGeneral, 911), "lost?");
    EXPECT_EQ(StoredKeys(), before);
    // Writable again, the same OK stores it.
    ASSERT_EQ(::chmod(kProfileName, 0644), 0);
    ASSERT_TRUE(PressOk());
    EXPECT_EQ(StoredKeys()["General/UserName"], TextBytes("lost?"));
}

// OK replaces the profile once for the keys of all seven pages (and once more, as Cancel does, for
// the notebook's position), not once a key.
TEST_F(NotebookTest, OkStoresEveryPageInOneReplacementOfTheProfile) {
    WriteText("General", "UserName", "someone");
    testfiles::RenameCounter renames(Cwd(), kProfileName);
    ASSERT_TRUE(renames.Watching());
    Open();
    notebook_->show();
    notebook_->reject();
    notebook_.reset();
    EXPECT_EQ(renames.Take(), 1);  // the position

    Open();
    Field(kGeneral, 911)->setText("changed");
    Spin(kCddb, 1300)->setValue(4321);
    Click(kFiles, 1213);
    ASSERT_TRUE(PressOk());
    EXPECT_EQ(renames.Take(), 2);  // the pages' keys, then the position
    std::map<std::string, std::string> stored = StoredKeys();
    EXPECT_EQ(stored["General/UserName"], TextBytes("changed"));
    EXPECT_EQ(stored["CDDB/Port"], IntBytes(4321));
    EXPECT_EQ(stored["Files/CreateDirs"], IntBytes(1));
    for (const char* key : {"Advanced/SecBurst", "MP3/Channels", "ID3/TitleOption"})
        EXPECT_EQ(stored.count(key), 1u) << key;
}

// An OK whose replacement of the profile fails at any step names the file and the reason, stores
// none of the pages' keys (the file stays byte for byte as it was) and keeps the notebook open
// with what the user typed; once the fault is gone, the same OK stores it.
TEST_F(NotebookTest, OkThatCannotReplaceTheProfileSaysWhyAndKeepsFileAndNotebook) {
    struct Case {
        const char* what;
        std::function<bool()> fault;  // after the notebook read the profile
        std::function<bool()> mend;
        std::string reason;
        bool fileStays;  // the profile is still the file it was
    } cases[] = {
        {"a disk without room for the new file (file size limit)", [] { return true; },
         [] { return true; }, std::strerror(EFBIG), true},
        {"a directory put in the profile's place",
         [] {
             return std::filesystem::remove(kProfileName) &&
                    std::filesystem::create_directory(kProfileName);
         },
         [] { return std::filesystem::remove(kProfileName); }, "it is a directory, not a file",
         false},
        {"a named pipe put in the profile's place",
         [] { return std::filesystem::remove(kProfileName) && ::mkfifo(kProfileName, 0644) == 0; },
         [] { return std::filesystem::remove(kProfileName); }, "it is a named pipe, not a file",
         false},
    };
    for (const Case& c : cases) {
        prompt_.Clear();
        WriteText("General", "UserName", "kept");
        WriteInt("CDDB", "Port", 1234);
        const std::string before = testfiles::ReadFile(kProfileName);
        Open();
        Field(kGeneral, 911)->setText("typed");
        Spin(kCddb, 1300)->setValue(4321);
        notebook_->show();
        ASSERT_TRUE(c.fault()) << c.what;
        testfiles::RenameCounter renames(Cwd(), kProfileName);
        {
            // Room for the profile as it is and a little more, not for every page's keys.
            std::optional<testfiles::FileSizeLimit> limit;
            if (c.fileStays) {
                limit.emplace(before.size() + 64);
                ASSERT_TRUE(limit->Active());
            }
            notebook_->Ok();
        }
        EXPECT_TRUE(notebook_->isVisible()) << c.what;
        ASSERT_EQ(prompt_.Boxes().size(), 1u) << c.what;
        const std::string text = prompt_.Boxes()[0].text;
        EXPECT_NE(text.find(Cwd() + "/QUILLET.INI:\n" + c.reason), std::string::npos) << text;
        EXPECT_EQ(prompt_.Boxes()[0].style & MB_ICONMASK, MB_ERROR) << c.what;
        EXPECT_EQ(renames.Take(), 0) << c.what;
        if (c.fileStays) {
            EXPECT_EQ(testfiles::ReadFile(kProfileName), before) << c.what;
        }
        EXPECT_EQ(Text(kGeneral, 911), "typed") << c.what;
        EXPECT_EQ(SpinValue(kCddb, 1300), 4321) << c.what;
        // Put right, the same OK stores it.
        ASSERT_TRUE(c.mend()) << c.what;
        ASSERT_TRUE(PressOk()) << c.what;
        std::map<std::string, std::string> stored = StoredKeys();
        EXPECT_EQ(stored["General/UserName"], TextBytes("typed")) << c.what;
        EXPECT_EQ(stored["CDDB/Port"], IntBytes(4321)) << c.what;
    }
}

// The FLAC, Opus and Ogg Vorbis page shows what is stored (a value out of a key's range as its
// default), offers no value a reader would refuse, and OK stores what it shows.
TEST_F(NotebookTest, EncodersPageShowsTheStoredValuesInTheirRangesAndStoresThem) {
    WriteInt("FLAC", "Level", 8);
    WriteInt("Opus", "Bitrate", 12);
    WriteInt("Vorbis", "Quality", 11);  // out of range: reads as absent
    Open();
    const struct {
        int id;
        int shown, min, max, set;
        const char* key;
    } cases[] = {{1314, 8, 0, 8, 2, "FLAC/Level"},
                 {1315, 12, 6, 512, 320, "Opus/Bitrate"},
                 {1316, 5, -1, 10, -1, "Vorbis/Quality"}};
    for (const auto& c : cases) {
        TextSpin* spin = Spin(kEncoders, c.id);
        ASSERT_NE(spin, nullptr) << c.key;
        EXPECT_EQ(spin->value(), c.shown) << c.key;
        EXPECT_EQ(spin->minimum(), c.min) << c.key;
        EXPECT_EQ(spin->maximum(), c.max) << c.key;
        spin->setValue(c.set);
    }
    ASSERT_TRUE(PressOk());
    std::map<std::string, std::string> stored = StoredKeys();
    for (const auto& c : cases)
        EXPECT_EQ(stored[c.key], IntBytes(c.set)) << c.key;
    EXPECT_TRUE(prompt_.Boxes().empty());
}

TEST_F(NotebookTest, Mp3PageFollowsThePlugin) {
    WriteText("MP3", "Plugin", QUILLET_LAME_ENC);
    // The channel mode is stored as the identifier of its radio button, here 1229.
    WriteInt("MP3", "Channels", 1229);
    WriteInt("MP3", "Protected", 1);
    WriteInt("MP3", "MinimumBitrate", 2);
    WriteInt("MP3", "MaximumBitrate", 9);
    Open();
    EXPECT_EQ(Text(kMp3, 924), "lame_enc.so");
    EXPECT_TRUE(Checked(kMp3, 1229));
    EXPECT_TRUE(Checked(kMp3, 1201));
    EXPECT_FALSE(Checked(kMp3, 1232));
    // A plug-in with VBR opens the VBR controls even while the switch is off.
    for (int id : {1229, 1232, 457, 1311, 1312, 1313, 1233})
        EXPECT_TRUE(Enabled(kMp3, id)) << id;
    // The stored positions 2 and 9 are shown as rates; what OK writes back is again the position.
    EXPECT_EQ(Spin(kMp3, 1311)->text(), "48");
    EXPECT_EQ(Spin(kMp3, 1312)->text(), "160");
    // The switch starts unticked with its controls open, so it takes two clicks, on and off,
    // before they close. From then on they follow the switch.
    Click(kMp3, 1232);
    Click(kMp3, 1232);
    EXPECT_FALSE(Enabled(kMp3, 1311));
    Click(kMp3, 1232);
    EXPECT_TRUE(Enabled(kMp3, 1311));
    Click(kMp3, 1202);
    ASSERT_TRUE(PressOk());
    auto stored = StoredKeys();
    EXPECT_EQ(stored["MP3/Channels"], IntBytes(1229));
    EXPECT_EQ(stored["MP3/Original"], IntBytes(1));
    EXPECT_EQ(stored["MP3/Protected"], IntBytes(1));
    EXPECT_EQ(stored["MP3/UseVBR"], IntBytes(1));
    EXPECT_EQ(stored["MP3/MinimumBitrate"], IntBytes(2));
    EXPECT_EQ(stored["MP3/MaximumBitrate"], IntBytes(9));
    EXPECT_EQ(stored["MP3/Plugin"], TextBytes(QUILLET_LAME_ENC));
    EXPECT_TRUE(prompt_.Boxes().empty());
}

TEST_F(NotebookTest, Mp3CrossedBitRatesAreStoredInOrderWithAMessage) {
    WriteText("MP3", "Plugin", QUILLET_LAME_ENC);
    Open();
    Spin(kMp3, 1311)->setValue(10);  // 192
    Spin(kMp3, 1312)->setValue(4);   // 64
    // A profile that refuses the writes: only its reason, nothing said to be stored.
    ASSERT_EQ(::chmod(kProfileName, 0444), 0);
    notebook_->show();
    // Ok() is called directly so that the refused notebook can be used again for the second
    // attempt.
    notebook_->Ok();
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    EXPECT_EQ(prompt_.Boxes()[0].style & MB_ICONMASK, MB_ERROR);
    // The refused attempt has not swapped the two fields: the minimum still shows 192.
    EXPECT_EQ(Spin(kMp3, 1311)->text(), "192");
    prompt_.Clear();
    ASSERT_EQ(::chmod(kProfileName, 0644), 0);
    // The message about the swap informs only; the notebook closes as after any other OK.
    ASSERT_TRUE(PressOk());
    auto stored = StoredKeys();
    // The positions 10 and 4 were entered the wrong way round and are stored as minimum 4 and
    // maximum 10, which the message gives as 64 and 192 kbit/s.
    EXPECT_EQ(stored["MP3/MinimumBitrate"], IntBytes(4));
    EXPECT_EQ(stored["MP3/MaximumBitrate"], IntBytes(10));
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    EXPECT_NE(prompt_.Boxes()[0].text.find("minimum 64 kbit/s, maximum 192 kbit/s"),
              std::string::npos)
        << prompt_.Boxes()[0].text;
}

// With no plug-in stored, Find starts where the installed plug-ins are; with none installed
// (a build tree), in the program's own directory.
TEST_F(NotebookTest, FindWithNoPluginStoredStartsAtTheInstalledPlugins) {
    Open();
    notebook_->show();
    auto startOfFind = [this] {
        QString seen;
        WhenModal<QFileDialog>([&seen](QFileDialog* dialog) {
            seen = dialog->directory().absolutePath();
            dialog->reject();
        });
        Click(kMp3, 514);
        return seen;
    };
    // Nothing stored: the program's own plug-in, the installed one, else the build tree's.
    const std::string installed = PackageLibraryDirectories().front();
    ASSERT_FALSE(std::filesystem::exists(installed)) << installed;
    EXPECT_EQ(startOfFind(), QFileInfo(QUILLET_LAME_ENC).absolutePath());
    std::filesystem::create_directories(installed);
    std::filesystem::copy_file(QUILLET_LAME_ENC, installed + "/lame_enc.so");
    EXPECT_EQ(startOfFind(), QDir(QString::fromStdString(installed)).absolutePath());
    std::filesystem::remove_all(installed);
}

TEST_F(NotebookTest, FindStoresAPluginAtOnceAndARefusalKeepsTheStoredOne) {
    WriteText("MP3", "Plugin", QUILLET_LAME_ENC);
    Open();
    notebook_->show();
    // The file dialog, as the user meets it.
    QString seenTitle, seenAccept;
    QStringList seenFilters;
    QString seenDirectory;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        seenDirectory = dialog->directory().absolutePath();
        seenTitle = dialog->windowTitle();
        seenAccept = dialog->labelText(QFileDialog::Accept);
        seenFilters = dialog->nameFilters();
        dialog->reject();
    });
    Click(kMp3, 514);
    EXPECT_EQ(seenTitle, "Add MP3 Encoder Plugin");
    EXPECT_EQ(seenAccept, "Add");
    EXPECT_TRUE(seenFilters.contains("*.so"));
    EXPECT_TRUE(seenFilters.contains("*.DLL"));
    // It starts where the stored plug-in is.
    EXPECT_EQ(seenDirectory, QFileInfo(QUILLET_LAME_ENC).absolutePath());
    EXPECT_EQ(StoredKeys()["MP3/Plugin"], TextBytes(QUILLET_LAME_ENC));

    auto* page = qobject_cast<Mp3Page*>(notebook_->Page(kMp3));
    ASSERT_NE(page, nullptr);
    // Not a plug-in: refused with a word; the stored one stays, and the page still shows it.
    page->FindChosen(QUILLET_LAME_ENC_NO_PORT);
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    EXPECT_EQ(prompt_.Boxes()[0].style & MB_ICONMASK, MB_ERROR);
    EXPECT_NE(prompt_.Boxes()[0].text.find(QUILLET_LAME_ENC_NO_PORT), std::string::npos);
    EXPECT_NE(prompt_.Boxes()[0].text.find("it has no entry point bePortInformation"),
              std::string::npos)
        << prompt_.Boxes()[0].text;
    EXPECT_EQ(Text(kMp3, 924), "lame_enc.so");
    EXPECT_TRUE(Enabled(kMp3, 1229));
    EXPECT_TRUE(Enabled(kMp3, 1232));
    EXPECT_EQ(StoredKeys()["MP3/Plugin"], TextBytes(QUILLET_LAME_ENC));
    // No library at all: said without loading it (the loader would run what it finds).
    std::string text = Path("text.so");
    testfiles::WriteFile(text, "not a library\n");
    page->FindChosen(QString::fromStdString(text));
    ASSERT_EQ(prompt_.Boxes().size(), 2u);
    EXPECT_NE(prompt_.Boxes()[1].text.find("is not an MP3 encoder plug-in: it is not an ELF file"),
              std::string::npos)
        << prompt_.Boxes()[1].text;
    EXPECT_EQ(Text(kMp3, 924), "lame_enc.so");
    // What Find refused is not trusted either.
    for (const std::string& refused : {std::string(QUILLET_LAME_ENC_NO_PORT), text}) {
        PluginFile file(refused);
        EXPECT_FALSE(CheckPluginTrust(file).trusted) << refused;
    }
    prompt_.Clear();
    // Longer than the loader reads: refused, not stored cut.
    std::string longPath = "/" + std::string(kMaxPluginPath, 'x') + ".so";
    page->FindChosen(QString::fromStdString(longPath));
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    EXPECT_NE(prompt_.Boxes()[0].text.find("259"), std::string::npos);
    EXPECT_EQ(StoredKeys()["MP3/Plugin"], TextBytes(QUILLET_LAME_ENC));
    EXPECT_EQ(Text(kMp3, 924), "lame_enc.so");
    // Another plug-in: trusted as the user's choice, its information box, stored at once, kept
    // through Cancel.
    std::string other = Path("other_enc.so");
    std::filesystem::copy_file(QUILLET_LAME_ENC, other);
    EXPECT_FALSE(CheckPluginTrust(PluginFile(other)).trusted);
    page->FindChosen(QString::fromStdString(other));
    EXPECT_TRUE(CheckPluginTrust(PluginFile(other)).trusted);
    ASSERT_EQ(prompt_.Boxes().size(), 2u);
    EXPECT_EQ(prompt_.Boxes()[1].style & MB_ICONMASK, MB_INFORMATION);
    EXPECT_EQ(StoredKeys()["MP3/Plugin"], TextBytes(other));
    EXPECT_EQ(Text(kMp3, 924), "other_enc.so");
    EXPECT_TRUE(Enabled(kMp3, 1229));
    EXPECT_TRUE(Enabled(kMp3, 1232));
    EXPECT_FALSE(Enabled(kMp3, 1311));
    notebook_->reject();
    notebook_.reset();
    EXPECT_EQ(StoredKeys()["MP3/Plugin"], TextBytes(other));
    Open();
    EXPECT_EQ(Text(kMp3, 924), "other_enc.so");
}

// A plug-in of the folder's own (helper.so marks each run in helper-ran): the page shows it
// without running it, so VBR stays closed; chosen with Find it is the user's, trusted and run.
TEST_F(NotebookTest, Mp3PageRunsAFoldersPluginOnlyOnceTheUserChoosesIt) {
    std::filesystem::copy_file(QUILLET_HELPER_PLUGIN, Path("helper.so"));
    WriteText("MP3", "Plugin", "./helper.so");
    WriteInt("MP3", "UseVBR", 1);
    Open();
    EXPECT_EQ(Text(kMp3, 924), "helper.so");
    EXPECT_TRUE(Enabled(kMp3, 1229));
    for (int id : {1232, 457, 1311, 1312, 1313, 1233})
        EXPECT_FALSE(Enabled(kMp3, id)) << id;
    EXPECT_FALSE(std::filesystem::exists(Path("helper-ran")));
    EXPECT_TRUE(prompt_.Boxes().empty());

    auto* page = qobject_cast<Mp3Page*>(notebook_->Page(kMp3));
    ASSERT_NE(page, nullptr);
    page->FindChosen(QString::fromStdString(Path("helper.so")));
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    EXPECT_EQ(prompt_.Boxes()[0].style & MB_ICONMASK, MB_INFORMATION);  // its information box
    EXPECT_TRUE(std::filesystem::exists(Path("helper-ran")));
    EXPECT_TRUE(CheckPluginTrust(PluginFile("./helper.so")).trusted);
    EXPECT_TRUE(Enabled(kMp3, 1232));
    EXPECT_EQ(StoredKeys()["MP3/Plugin"], TextBytes(Path("helper.so")));
}

TEST_F(NotebookTest, ResizingWidensTheNotebookAndCentresTheButtons) {
    SettingsNotebook* nb = Open();
    nb->show();
    QApplication::processEvents();
    QWidget* tabs = FindControl(nb, kNotebookControl);
    QWidget* ok = FindControl(nb, 1);
    QWidget* cancel = FindControl(nb, 2);
    LayoutRect before = QueryLayoutPos(tabs);
    // The tabs are expected to take up the whole growth, 40 in width and 30 in height, while their
    // lower left corner stays where it was.
    nb->resize(nb->width() + 40, nb->height() + 30);
    QApplication::processEvents();
    LayoutRect after = QueryLayoutPos(tabs);
    EXPECT_EQ(after.cx, before.cx + 40);
    EXPECT_EQ(after.cy, before.cy + 30);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    LayoutRect o = QueryLayoutPos(ok), c = QueryLayoutPos(cancel);
    // Side by side around the notebook's middle, 4 apart (3 when the width is odd, since the
    // halves are rounded toward zero).
    int w = o.cx;
    // For a width of 401 and buttons 80 wide, (401 - 80) / 2 is 160, so OK starts at 160 - 40 - 2
    // = 118 and Cancel at 202, 4 after OK ends at 198. With buttons 81 wide both positions stay
    // the same, but OK ends at 199 and the gap is 3.
    EXPECT_EQ(o.x, (after.cx - w) / 2 - w / 2 - 2);
    EXPECT_EQ(c.x, (after.cx - w) / 2 + w / 2 + 2);
    EXPECT_EQ(c.x - (o.x + o.cx), w % 2 == 0 ? 4 : 3);
    EXPECT_EQ(o.y, c.y);
    EXPECT_EQ(o.cx, c.cx);
}

TEST_F(NotebookTest, PositionIsKeptCentredFirstAndMaximisedStaysMaximised) {
    SettingsNotebook* nb = Open();
    QRect desktop = DesktopRect(nb);
    LayoutRect first = QueryScreenPos(nb);
    // No position is stored yet, so the notebook opens in the middle of the desktop, with halves
    // cut to whole pixels.
    EXPECT_EQ(first.x, (desktop.width() - first.cx) / 2);
    EXPECT_EQ(first.y, (desktop.height() - first.cy) / 2);
    nb->show();
    // A position unlike the centred one, given before maximising, so that the two can be told
    // apart in the profile.
    SetScreenPos(nb, LayoutRect{30, 40, first.cx + 20, first.cy + 10});
    QApplication::processEvents();
    nb->showMaximized();
    QApplication::processEvents();
    nb->reject();
    notebook_.reset();
    auto stored = StoredKeys();
    EXPECT_EQ(stored["SettingsPos/state"], IntBytes(kWindowMaximized));
    // With the state stored as maximised, position and size are those the window had before, not
    // those of the full screen. Without them it could not be restored to its old place later.
    EXPECT_EQ(stored["SettingsPos/x"], IntBytes(30));
    EXPECT_EQ(stored["SettingsPos/cx"], IntBytes(first.cx + 20));

    nb = Open();
    nb->show();
    QApplication::processEvents();
    EXPECT_TRUE(nb->isMaximized());
    // Leaving the maximised state in the new notebook must bring back the rectangle set in the
    // first one, which shows that it was read as well as stored.
    nb->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(QueryScreenPos(nb), (LayoutRect{30, 40, first.cx + 20, first.cy + 10}));
}

}  // namespace
