// The "CD-ROM Info" dialog (203) on the offscreen platform, over the real CD layer reading a
// CUE/BIN image: its lines, marks, colours and enabling for chosen status words, the form it
// takes when the status cannot be read, closing with OK, and "Now playing audio" while the
// image plays through a real sound server.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "cdrom/cdutils.h"
#include "cdrom/faults.h"
#include "guitest.h"
#include "tests/support/soundserver.h"
#include "ui/cdinfodialog.h"
#include "ui/controls/statuspanel.h"
#include "ui/controls/winbutton.h"
#include "ui/template.h"

namespace {

std::uint32_t Rgb(const QWidget* w, QPalette::ColorGroup group) {
    return w->palette().color(group, QPalette::WindowText).rgb() & 0xFFFFFFu;
}

class CdInfoTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ::setenv("PULSE_SERVER", ("unix:" + Path("no-sound-server")).c_str(), 1);
        std::string base = Path("disc");
        std::string command =
            "python3 " QUILLET_MKDISC " --tracks 2 --seconds 4 " + base + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // The image, then a drive that is not there.
        ::setenv("QUILLET_CDROM", (base + ".cue:" + Path("gone.cue")).c_str(), 1);
        ASSERT_EQ(_CduInit(), 0u);
    }
    void TearDown() override {
        _CduTerm();
        ResetFaultLayer();
        EnableFaultLayer(false);
        ::unsetenv("QUILLET_CDROM");
        ::unsetenv("PULSE_SERVER");
        GuiTest::TearDown();
    }
    static QString Description(const CdInfoDialog& d) {
        auto* box = qobject_cast<StatusPanel*>(FindControl(&d, kCdInfoDescriptionId));
        return box != nullptr ? box->Text() : QStringLiteral("<no box>");
    }
    static QWidget* State(const CdInfoDialog& d, int index) {
        return FindControl(&d, kCdInfoFirstStateId + index);
    }
    // The failure form: nine "unknown" marks, the CD-DA line black, no state lines.
    static void ExpectUnknown(const CdInfoDialog& d) {
        for (int i = 0; i < kCdInfoCapabilities; ++i)
            EXPECT_EQ(d.MarkPicture(kCdInfoFirstMarkId + i), kPictureUnknown) << i;
        EXPECT_EQ(Rgb(FindControl(&d, kCdInfoCddaLineId), QPalette::Active), 0x000000u);
        for (int i = 0; i < kCdInfoStates; ++i)
            EXPECT_TRUE(State(d, i)->isHidden()) << i;
    }
};

TEST_F(CdInfoTest, ImageShowsItsCapabilitiesAndDescription) {
    CdInfoDialog d(0);
    ASSERT_TRUE(d.Built());
    d.show();
    QApplication::processEvents();
    EXPECT_EQ(d.windowTitle(), "CD-ROM Info");
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(Description(d), "libcdio CDRWIN 2.1.");
    bool box = false;
    for (QGroupBox* g : d.findChildren<QGroupBox*>())
        box = box || g->title() == "About Drive";
    EXPECT_TRUE(box);

    struct Line {
        int id;
        const char* text;
        int mark;
        int picture;
    };
    // An image reads raw sectors, uses Red Book addresses and transfers CD-DA, nothing else.
    const Line lines[] = {
        {401, "Can read raw & cooked sectors:", 418, kPictureYes},
        {402, "Can write to disc:", 419, kPictureNo},
        {403, "Can play audio & video", 420, kPictureNo},
        {404, "Supports ISO-9660 interleaving", 421, kPictureNo},
        {405, "Can prefetch internally", 422, kPictureNo},
        {406, "Can manipulte audio channels", 423, kPictureNo},
        {407, "Can use Red Book mode", 424, kPictureYes},
        {408, "Can read CD-ROM/XA data", 425, kPictureNo},
        {409, "Support CDDA transfer", 426, kPictureYes},
    };
    for (const Line& l : lines) {
        auto* label = qobject_cast<QLabel*>(FindControl(&d, l.id));
        ASSERT_NE(label, nullptr) << l.id;
        EXPECT_EQ(label->text(), l.text);
        EXPECT_TRUE(label->isVisible()) << l.id;
        EXPECT_EQ(d.MarkPicture(l.mark), l.picture) << l.mark;
        auto* mark = qobject_cast<QLabel*>(FindControl(&d, l.mark));
        ASSERT_NE(mark, nullptr);
        EXPECT_FALSE(mark->pixmap().isNull()) << l.mark;
        EXPECT_TRUE(mark->isVisible()) << l.mark;
    }
    QWidget* cdda = FindControl(&d, kCdInfoCddaLineId);
    EXPECT_EQ(Rgb(cdda, QPalette::Active), 0x008000u);  // dark green
    EXPECT_TRUE(cdda->font().bold());
    EXPECT_TRUE(FindControl(&d, kCdInfoDescriptionId)->font().bold());

    // Door unlocked and closed, a disc, not playing: every state line greyed.
    const char* states[] = {"Now playing audio", "Locked tray", "Door opened", "Disk absent"};
    const std::uint32_t colours[] = {0x000080, 0x800080, 0x008080, 0x800000};
    for (int i = 0; i < kCdInfoStates; ++i) {
        auto* label = qobject_cast<QLabel*>(State(d, i));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), states[i]);
        EXPECT_TRUE(label->isVisible());
        EXPECT_FALSE(label->isEnabled()) << states[i];
        // Its colour while it holds; the style's grey while it does not.
        EXPECT_EQ(Rgb(label, QPalette::Active), colours[i]);
        EXPECT_NE(Rgb(label, QPalette::Disabled), colours[i]);
    }

    // The program locked the door: "Locked tray" lights.
    ASSERT_EQ(_CduLockCDROM(0), 0u);
    CdInfoDialog locked(0);
    EXPECT_TRUE(State(locked, 1)->isEnabled());
    EXPECT_FALSE(State(locked, 0)->isEnabled());
    _CduUnlockCDROM(0);
}

TEST_F(CdInfoTest, StatusWordsDecideMarksColoursAndStates) {
    CdInfoDialog d(0);
    ASSERT_TRUE(d.Built());
    struct Case {
        std::uint32_t word;
        bool playing, locked, open, absent;
    };
    const Case cases[] = {
        // Door open and unlocked, no disc, not playing.
        {CDS_DOOR_OPEN | CDS_DOOR_UNLOCKED | CDS_NO_DISC, false, false, true, true},
        // Locked and playing, without CD-DA transfer.
        {CDS_PLAYING | CDS_PLAY_AUDIO, true, true, false, false},
        // Everything a drive can do.
        {CDS_RAW_READ | CDS_WRITE | CDS_PLAY_AUDIO | CDS_INTERLEAVE | CDS_PREFETCH |
             CDS_AUDIO_CHANNELS | CDS_RED_BOOK | CDS_XA | CDS_CDDA | CDS_DOOR_UNLOCKED,
         false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        d.ShowStatusWord(true, c.word);
        const std::uint32_t bits[] = {CDS_RAW_READ,   CDS_WRITE,    CDS_PLAY_AUDIO,
                                      CDS_INTERLEAVE, CDS_PREFETCH, CDS_AUDIO_CHANNELS,
                                      CDS_RED_BOOK,   CDS_XA,       CDS_CDDA};
        for (int i = 0; i < kCdInfoCapabilities; ++i) {
            EXPECT_EQ(d.MarkPicture(kCdInfoFirstMarkId + i),
                      (c.word & bits[i]) != 0 ? kPictureYes : kPictureNo)
                << i;
        }
        EXPECT_EQ(Rgb(FindControl(&d, kCdInfoCddaLineId), QPalette::Active),
                  (c.word & CDS_CDDA) != 0 ? 0x008000u : 0xFF0000u);
        EXPECT_EQ(State(d, 0)->isEnabled(), c.playing);
        EXPECT_EQ(State(d, 1)->isEnabled(), c.locked);
        EXPECT_EQ(State(d, 2)->isEnabled(), c.open);
        EXPECT_EQ(State(d, 3)->isEnabled(), c.absent);
    }
    // A word that cannot be read, then one that can: the state lines come back.
    d.ShowStatusWord(false, 0);
    ExpectUnknown(d);
    d.ShowStatusWord(true, CDS_CDDA);
    for (int i = 0; i < kCdInfoStates; ++i)
        EXPECT_FALSE(State(d, i)->isHidden()) << i;
}

TEST_F(CdInfoTest, UnreadableStatusKeepsTheDescription) {
    EnableFaultLayer(true);
    AddFault({DeviceRequestKind::Status, 0, kAnySector, 1, 0, ""});
    CdInfoDialog d(0);
    ASSERT_TRUE(d.Built());
    d.show();
    QApplication::processEvents();
    ExpectUnknown(d);
    EXPECT_EQ(Description(d), "libcdio CDRWIN 2.1.");
    // Still the nine lines and the button.
    for (int i = 0; i < kCdInfoCapabilities; ++i)
        EXPECT_TRUE(FindControl(&d, kCdInfoFirstLineId + i)->isVisible()) << i;
}

TEST_F(CdInfoTest, DriveWithoutDiscOrOutsideTheListShowsTheFailureForm) {
    // The second drive's image does not exist: no status, no description.
    CdInfoDialog gone(1);
    ASSERT_TRUE(gone.Built());
    ExpectUnknown(gone);
    EXPECT_EQ(Description(gone), "");
    // An index beyond the list: the same, with an empty description rather than garbage.
    CdInfoDialog beyond(7);
    ASSERT_TRUE(beyond.Built());
    ExpectUnknown(beyond);
    EXPECT_EQ(Description(beyond), "");
}

TEST_F(CdInfoTest, OkAndEnterCloseTheDialog) {
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Enter" : "OK");
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<CdInfoDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            seen = true;
            auto* ok = qobject_cast<WinButton*>(FindControl(d, kCdInfoOkId));
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->text(), "&OK");
            if (byKey) {
                QTest::keyClick(d, Qt::Key_Return);
            } else {
                QTest::mouseClick(ok, Qt::LeftButton);
            }
        });
        EXPECT_EQ(ShowCdInfoDialog(nullptr, 0), QDialog::Accepted);
        EXPECT_TRUE(seen);
    }
}

TEST_F(CdInfoTest, NowPlayingLightsWhileTheImagePlays) {
    if (!testfiles::SoundServer::Available())
        GTEST_SKIP() << "pulseaudio and parec are not installed";
    testfiles::SoundServer server;
    ASSERT_TRUE(server.Start()) << server.Log();
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
    std::uint32_t id = 0;
    ASSERT_EQ(_CduReadTOC(0, &id), 0u);
    ASSERT_EQ(_CduPlayTrack(0, 0), 0u);
    {
        CdInfoDialog d(0);
        EXPECT_TRUE(State(d, 0)->isEnabled());
    }
    ASSERT_EQ(_CduStopAudio(0), 0u);
    CdInfoDialog d(0);
    EXPECT_FALSE(State(d, 0)->isEnabled());
}

}  // namespace
