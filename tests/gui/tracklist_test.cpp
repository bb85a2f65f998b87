/*
 * Drives the main window's track list and checks what its entries, item model and two views then
 * hold. A test describes tracks as plain lengths and control bytes; these become a track list
 * block, which is posted to the window and delivered at once, so the checks can follow without
 * waiting. The disc tests feed the same window from a generated CD image and a real scan instead.
 * The list belongs to the main window, and entries have to be filled in before a test reads a
 * record or a cell.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <cstddef>
#include <cstdlib>

#include "cdrom/cdutils.h"
#include "guitest.h"
#include "ui/scanwait.h"
#include "ui/template.h"

namespace {

// What a test chooses for a track; MakeBlock works out the sector numbers from the lengths.
struct Track {
    std::uint32_t seconds;
    std::uint8_t control;
};

// A track list block as the scan posts it.
TrackListPtr MakeBlock(const std::vector<Track>& tracks) {
    // The block ends in an array of pointers, so its size is the array's offset plus one pointer
    // per track. For no tracks this can be less than the struct itself, which is why the
    // allocation takes the larger of the two.
    std::size_t bytes = offsetof(TrackListBlock, tracks) + tracks.size() * sizeof(TrackInfo*);
    auto* block =
        static_cast<TrackListBlock*>(std::calloc(1, std::max(bytes, sizeof(TrackListBlock))));
    // The size without that padding. No track count is stored beside it, so rounding it up would
    // misstate how many pointers follow.
    block->size = static_cast<std::uint32_t>(bytes);
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        auto* info = static_cast<TrackInfo*>(std::calloc(1, sizeof(TrackInfo)));
        info->seconds = tracks[i].seconds;
        info->control = tracks[i].control;
        info->startSector = start;
        // A CD plays 75 sectors a second. Tracks lie end to end from sector 0: a first track of
        // 3725 s takes 279375 sectors, so the second starts at 279375.
        info->sectorCount = tracks[i].seconds * 75;
        start += info->sectorCount;
        block->tracks[i] = info;
    }
    // The returned pointer takes over the block, and PostOwned then passes it on to the window.
    return TrackListPtr(block);
}

class TrackListTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        client_ = MakeMainWindow();
        // A fatal failure here leaves SetUp before the null pointer is used, and googletest then
        // skips the test body.
        ASSERT_NE(client_, nullptr);
        list_ = client_->Tracks();
    }
    // Posting only queues the block; sendPostedEvents handles it before Fill returns, so callers
    // can check the list on the next line.
    void Fill(const std::vector<Track>& tracks) {
        ASSERT_TRUE(PostOwned(client_->Handle(), UM_TRACKS_READY, MakeBlock(tracks)));
        QApplication::sendPostedEvents(client_);
    }
    // The row and column must exist: item() gives null for a missing cell.
    QString Cell(int row, int column) { return list_->Model()->item(row, column)->text(); }
    MainClient* client_ = nullptr;
    TrackList* list_ = nullptr;
};

TEST_F(TrackListTest, EntriesShowNamesTimesSectorsAndIcons) {
    std::vector<Track> tracks(11, Track{200, 0x00});
    tracks[0].seconds = 3725;  // 1 h 2 min 5 s
    tracks[1].seconds = 59;
    // The control byte decides the kind of track: 0x44 has the data bit 0x04 set, 0x00 does not.
    tracks.push_back(Track{600, 0x44});  // an enhanced CD's data track
    Fill(tracks);
    ASSERT_EQ(list_->Count(), 12);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(TrackAt(list_, i)->name, QString("Audio - Track  %1").arg(i + 1));
        EXPECT_EQ(TrackAt(list_, i)->icon, kAudioIcon);
    }
    EXPECT_EQ(TrackAt(list_, 11)->name, "Data - Track  12");
    EXPECT_EQ(TrackAt(list_, 11)->icon, kDataIcon);
    EXPECT_EQ(TrackAt(list_, 0)->timeText, "01:02:05");
    EXPECT_EQ(TrackAt(list_, 1)->timeText, "00:00:59");
    EXPECT_EQ(TrackAt(list_, 12), nullptr);
    EXPECT_EQ(IndexOfTrack(list_, TrackAt(list_, 7)), 7);
    // A record that isn't in the list gives the count, one past the last index, rather than -1.
    EXPECT_EQ(IndexOfTrack(list_, nullptr), 12);
    // The details view's columns: icon, name, time, start, total.
    EXPECT_EQ(Cell(0, 1), "Audio - Track  1");
    EXPECT_EQ(Cell(0, 2), "01:02:05");
    // The second track starts where the first one ends, so its start is the first track's length
    // in sectors.
    EXPECT_EQ(Cell(1, 3), QString::number(3725 * 75));
    EXPECT_EQ(Cell(1, 4), QString::number(59 * 75));
    EXPECT_FALSE(list_->Model()->item(11, 0)->icon().isNull());
}

TEST_F(TrackListTest, ColumnsAreInOrderWithTheirAlignment) {
    QStandardItemModel* model = list_->Model();
    ASSERT_EQ(model->columnCount(), 5);
    QStringList titles;
    for (int c = 0; c < 5; ++c)
        titles << model->horizontalHeaderItem(c)->text();
    EXPECT_EQ(titles,
              (QStringList{"", "Track name", "Track Time", "Sector Start", "Total sectors"}));
    Fill({{100, 0}});
    for (int c = 1; c < 4; ++c) {
        // The mask drops the vertical flags, so only the horizontal alignment is compared; the
        // headers below are compared whole.
        EXPECT_EQ(model->item(0, c)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft)
            << c;
    }
    EXPECT_EQ(model->item(0, 4)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(model->horizontalHeaderItem(c)->textAlignment(),
                  Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// The list is filled while the icon view shows, so the details view's titles are hidden then;
// switched to later, every title must still fit its column.
TEST_F(TrackListTest, TitlesFitTheirColumnsWhenTheDetailsViewComesAfterTheFill) {
    ASSERT_TRUE(client_->Command(730));
    Fill(std::vector<Track>(3, Track{4, 0}));
    ASSERT_TRUE(client_->Command(720));
    QTreeView* details = list_->DetailView();
    ASSERT_FALSE(details->isHeaderHidden());
    for (int c = 1; c < 4; ++c) {
        // Tracks of 4 s start at sectors 0, 300 and 600. Numbers that short are narrower than
        // "Sector Start", so a width taken from the cells alone would fail here.
        EXPECT_GE(details->columnWidth(c), details->header()->sectionSizeHint(c))
            << list_->Model()->horizontalHeaderItem(c)->text().toStdString();
    }
}

TEST_F(TrackListTest, ViewsAndMiniIconsKeepSelectionAndNames) {
    Fill(std::vector<Track>(6, Track{100, 0}));
    list_->SetSelected(1, true);
    list_->SetSelected(4, true);
    QMenu* popup = client_->Popup(6660);
    // The steps run in order on one window, and each expects the state the previous one left.
    // Command 731 flips mini icons in the current view, while 730 and 720 switch views and keep
    // that setting: the first and last rows are both 730, yet differ in the 0x20 attribute because
    // mini icons were turned off in between.
    struct Step {
        int command;
        std::uint32_t attributes;
        bool iconTicked, detailTicked, miniTicked;
    } steps[] = {
        {730, 0x10025, true, false, true},  // the resource ticks Mini Icons
        {731, 0x10005, true, false, false}, {720, 0x18008, false, true, false},
        {731, 0x18028, false, true, true},  {731, 0x18008, false, true, false},
        {730, 0x10005, true, false, false},
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(client_->Command(s.command));
        EXPECT_EQ(list_->Attributes(), s.attributes) << s.command;
        EXPECT_EQ(FindMenuItem(popup, 730)->isChecked(), s.iconTicked) << s.command;
        EXPECT_EQ(FindMenuItem(popup, 720)->isChecked(), s.detailTicked) << s.command;
        EXPECT_EQ(FindMenuItem(popup, 731)->isChecked(), s.miniTicked) << s.command;
        EXPECT_EQ((list_->Style() & CCS_MINIICONS) != 0, s.miniTicked) << s.command;
        // The casts give both branches one pointer type, which the conditional operator needs.
        EXPECT_EQ(list_->CurrentView(), (s.attributes & CV_DETAIL) != 0
                                            ? static_cast<QAbstractItemView*>(list_->DetailView())
                                            : static_cast<QAbstractItemView*>(list_->IconView()));
        EXPECT_EQ(CountSelectedTracks(list_), 2) << s.command;
        EXPECT_TRUE(IsTrackSelected(list_, TrackAt(list_, 4)));
        EXPECT_EQ(TrackAt(list_, 4)->name, "Audio - Track  5");
    }
    // This command selects all tracks, taking the count from 2 to 6.
    EXPECT_TRUE(client_->Command(709));
    EXPECT_EQ(CountSelectedTracks(list_), 6);
}

// Types a name into the in-place editor of the current view and presses Enter.
void RenameInPlace(TrackList* list, int index, const QString& text) {
    list->EditName(index);
    QApplication::processEvents();
    // Qt's item views make their editors children of the viewport, so the line edit is looked up
    // there.
    auto* editor = list->CurrentView()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // With the old name selected, the first key typed replaces it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's standard delegates commit on Enter through a queued call, so the new name arrives only
    // once events are processed.
    QApplication::processEvents();
}

// The name is held in the record and in two model columns, and an edit in either view has to reach
// all three. Each pass types a different name, so the second can't succeed on what the first left
// behind.
TEST_F(TrackListTest, InPlaceRenameInEitherViewIsUsedByEveryView) {
    Fill(std::vector<Track>(3, Track{100, 0}));
    for (int view : {730, 720}) {
        client_->Command(view);
        QString name = view == 730 ? "From the icon view" : "From the details view";
        RenameInPlace(list_, 1, name);
        EXPECT_EQ(TrackAt(list_, 1)->name, name) << view;
        EXPECT_EQ(Cell(1, 0), name) << view;  // icon view text
        EXPECT_EQ(Cell(1, 1), name) << view;  // details view name column
    }
    // At most 127 characters are kept.
    RenameInPlace(list_, 2, QString(200, 'x'));
    EXPECT_EQ(TrackAt(list_, 2)->name, QString(127, 'x'));
    EXPECT_EQ(TrackAt(list_, 0)->name, "Audio - Track  1");
}

TEST_F(TrackListTest, PostedRenamesReachTheListAndOutOfRangeOnesAreDropped) {
    Fill(std::vector<Track>(2, Track{100, 0}));
    auto text = [](const char* text) { return std::make_unique<std::string>(text); };
    PostOwned(client_->Handle(), UM_SET_TRACK_NAME, 1, text("From CDDB"));
    // Indexes count from 0, so with two tracks 9 is out of range; the messages queued after it
    // must still take effect.
    PostOwned(client_->Handle(), UM_SET_TRACK_NAME, 9, text("Nowhere"));
    PostOwned(client_->Handle(), UM_SET_ARTIST, text("Artist"));
    PostOwned(client_->Handle(), UM_SET_TITLE, text("Title"));
    PostOwned(client_->Handle(), UM_SET_GENRE, text("jazz"));
    QApplication::sendPostedEvents(client_);
    EXPECT_EQ(TrackAt(list_, 1)->name, "From CDDB");
    EXPECT_EQ(Cell(1, 1), "From CDDB");
    EXPECT_EQ(client_->ArtistField()->text(), "Artist");
    EXPECT_EQ(client_->TitleField()->text(), "Title");
    EXPECT_EQ(client_->GenreList()->currentIndex(), -1);  // genres are filled at start-up only
}

TEST_F(TrackListTest, ClearingRemovesEntriesAndANewFillHasDefaultNames) {
    Fill(std::vector<Track>(4, Track{100, 0}));
    SetTrackName(client_, 0, "Edited");
    list_->SetSourceEmphasis(TrackAt(list_, 2), true);
    ClearSourceEmphasis(list_);
    // Checked before the list is cleared, as TrackAt gives null for an index past the end.
    EXPECT_FALSE(TrackAt(list_, 2)->sourceEmphasis);
    ClearTrackList(list_);
    EXPECT_EQ(list_->Count(), 0);
    EXPECT_EQ(list_->Model()->rowCount(), 0);
    EXPECT_EQ(CountSelectedTracks(list_), 0);
    Fill(std::vector<Track>(2, Track{100, 0}));
    EXPECT_EQ(TrackAt(list_, 0)->name, "Audio - Track  1");
    // An empty block leaves the list empty.
    ClearTrackList(list_);
    // Posts a block with no track pointers, the case the minimum allocation in MakeBlock covers.
    Fill({});
    EXPECT_EQ(list_->Count(), 0);
}

// Discs of the project's disc maker, read by the real CD layer through QUILLET_CDROM.
class DiscTest : public TrackListTest {
  protected:
    void TearDown() override {
        // Undoes ScanDisc in reverse: the CD layer is shut down while the variable still names its
        // image, and the window goes last.
        _CduTerm();
        ::unsetenv("QUILLET_CDROM");
        TrackListTest::TearDown();
    }
    // The order matters: the image must exist and the variable must name it before _CduInit, and
    // lookups are kept local before the scan starts. The options go into the shell command
    // unquoted, so that one string can carry several arguments.
    void ScanDisc(const std::string& options) {
        std::string base = Path("disc");
        std::string command = "python3 " QUILLET_MKDISC " " + options + " " + base + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
        ASSERT_EQ(_CduInit(), 0u);
        KeepLookupsLocal();
        RunScan(client_->Handle());
    }
};

TEST_F(DiscTest, TwelveTrackDiscIsListedWithNamesTimesAndSectorsInEveryView) {
    // Lengths are in sectors: 300 / 75 is 4 s, 4425 / 75 is 59 s and 4650 / 75 is 62 s, shown as
    // 00:01:02.
    ScanDisc("--lengths 300,4425,300,300,300,300,300,300,300,300,300,4650");
    ASSERT_EQ(list_->Count(), 12);
    std::uint32_t start = 0;
    for (int i = 0; i < 12; ++i) {
        TrackRecord* t = TrackAt(list_, i);
        EXPECT_EQ(t->name, QString("Audio - Track  %1").arg(i + 1));
        EXPECT_EQ(t->icon, kAudioIcon);
        // Start sectors count from 0 at the first track and add up the lengths before them, so the
        // third track starts at 300 + 4425 = 4725.
        EXPECT_EQ(t->startSector, start) << i;
        start += t->sectorCount;
    }
    EXPECT_EQ(TrackAt(list_, 0)->timeText, "00:00:04");
    EXPECT_EQ(TrackAt(list_, 1)->timeText, "00:00:59");
    EXPECT_EQ(TrackAt(list_, 11)->timeText, "00:01:02");
    EXPECT_EQ(TrackAt(list_, 11)->sectorCount, 4650u);
    for (int view : {720, 730}) {
        client_->Command(view);
        EXPECT_EQ(list_->CurrentView()->model()->rowCount(), 12) << view;
        EXPECT_EQ(Cell(11, 1), "Audio - Track  12");
        EXPECT_EQ(Cell(11, 4), "4650");
    }
    // A rescan empties the list first: an edited name gets its default back.
    SetTrackName(client_, 0, "Edited");
    // No events are processed between this and the checks, so the rescan has to be finished when
    // Command returns.
    EXPECT_TRUE(client_->Command(506));
    ASSERT_EQ(list_->Count(), 12);
    EXPECT_EQ(TrackAt(list_, 0)->name, "Audio - Track  1");
}

TEST_F(DiscTest, EnhancedCdShowsItsDataTrackWithTheDataIcon) {
    // The data track comes on top of the three audio tracks, and its number continues theirs.
    ScanDisc("--tracks 3 --data-track");
    ASSERT_EQ(list_->Count(), 4);
    EXPECT_EQ(TrackAt(list_, 2)->name, "Audio - Track  3");
    EXPECT_EQ(TrackAt(list_, 3)->name, "Data - Track  4");
    EXPECT_EQ(TrackAt(list_, 3)->icon, kDataIcon);
    EXPECT_EQ(TrackAt(list_, 0)->icon, kAudioIcon);
}

}  // namespace
