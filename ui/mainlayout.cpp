/*
 * Arranges the main window's controls around the toolbar, in coordinates counted from the
 * bottom-left corner. A resize of the client and a move of the toolbar both end in
 * LayoutMainWindow. It places the track list first and derives the other positions, apart from the
 * corner box, from rectangles read back from controls already placed, so the order of the steps
 * matters.
 */
#include "ui/mainlayout.h"

#include <QResizeEvent>

#include "ui/controls/toolbar.h"
#include "ui/layoutgeometry.h"
#include "ui/mainwindow.h"
#include "ui/template.h"
#include "ui/tracklist.h"

namespace {

constexpr std::uint8_t kOwnerVertical = 0x40;

}  // namespace

void MainClient::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Toolbar* toolbar = GetToolbar();
    if (toolbar == nullptr || Tracks() == nullptr)
        return;
    // Comes first, because the style and size read below must be those of the toolbar after it has
    // laid itself out.
    toolbar->Recalc();
    bool vertical = (toolbar->QueryStyle() & TBS_VERTICAL) != 0;
    LayoutMainWindow(this, vertical, toolbar->width(), toolbar->height());
}

void MainClient::OnToolbarNotify(int, std::uint16_t code, ToolbarNotify* record) {
    if (code != TBN_MOVED || record == nullptr)
        return;
    bool vertical = (record->flags & TBS_VERTICAL) != 0;
    if (vertical) {
        record->ownerFlags |= kOwnerVertical;
    } else {
        record->ownerFlags &= static_cast<std::uint8_t>(~kOwnerVertical);
    }
    // The record counts upwards from the bottom, so top is the larger value and the difference is
    // the height.
    LayoutMainWindow(this, vertical, record->right - record->left, record->top - record->bottom);
}

void LayoutMainWindow(QWidget* client, bool vertical, int toolbarWidth, int toolbarHeight) {
    QWidget* list = FindControl(client, kTrackListId);
    QWidget* corner = FindControl(client, kCornerBoxId);
    QWidget* status = FindControl(client, kStatusLineId);
    QWidget* titleLabel = FindControl(client, kTitleLabelId);
    QWidget* title = FindControl(client, kTitleFieldId);
    QWidget* artistLabel = FindControl(client, kArtistLabelId);
    QWidget* artist = FindControl(client, kArtistFieldId);
    QWidget* genre = FindControl(client, kGenreListId);
    QWidget* year = FindControl(client, kYearFieldId);
    // Checked before updates are switched off: a missing control leaves the layout as it was and
    // the client still painting.
    if (list == nullptr || corner == nullptr || status == nullptr || titleLabel == nullptr ||
        title == nullptr || artistLabel == nullptr || artist == nullptr || genre == nullptr ||
        year == nullptr) {
        return;
    }
    const int cw = client->width(), ch = client->height();
    client->setUpdatesEnabled(false);
    if (vertical) {
        // With a client of 600 by 400 and a toolbar 50 wide, the list starts at x 60, is 530 wide
        // and spans y 27 to 347. The 53 pixels above it hold a gap of 3 and two label rows of 24.
        SetLayoutPos(list, LayoutRect{toolbarWidth + 10, 27, cw - toolbarWidth - 20, ch - 80});
    } else {
        SetLayoutPos(list, LayoutRect{10, 27, cw - 20, ch - toolbarHeight - 80});
    }
    list->show();
    list->activateWindow();
    SetLayoutPos(corner, LayoutRect{cw - 12, 0, 12, 12});
    corner->show();
    const LayoutRect k = QueryLayoutPos(list);
    SetLayoutPos(status, LayoutRect{k.x - 2, 0, k.cx - 6, 22});
    status->show();
    SetLayoutPos(titleLabel, LayoutRect{k.x - 2, k.y + k.cy + 3, 90, 24});
    titleLabel->show();
    const LayoutRect l = QueryLayoutPos(titleLabel);
    // The 121 leaves the right-hand column to the genre and year fields, each 120 wide.
    SetLayoutPos(title, LayoutRect{l.x + l.cx + 2, l.y + 3, k.cx - l.cx - 121, l.cy - 6});
    title->show();
    SetLayoutPos(artistLabel, LayoutRect{l.x, l.y + l.cy, l.cx, l.cy});
    artistLabel->show();
    const LayoutRect e = QueryLayoutPos(title);
    // An entry field with a margin reports 3 extra pixels on each side; the + 3 and - 6 take them
    // off again, so a title set 18 high reports 24 and the artist field gets 18.
    SetLayoutPos(artist, LayoutRect{e.x + 3, e.y + e.cy + 3, e.cx - 6, e.cy - 6});
    artist->show();
    // The extra 100 is list room, below the genre field and above the year field. With e.y 350 and
    // e.cy 24, genre spans 274 to 398, its field being the top 24.
    SetLayoutPos(genre, LayoutRect{e.x + e.cx, e.y + e.cy - 100, 120, e.cy + 100});
    genre->lower();
    SetLayoutPos(year, LayoutRect{e.x + e.cx, e.y, 120, e.cy + 100});
    year->lower();
    client->setUpdatesEnabled(true);
    client->update();
}
