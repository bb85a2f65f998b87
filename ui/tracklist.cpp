/*
 * Shows a disc's tracks in an icon view and a details view that sit in one stack over one model
 * and one selection. Each entry exists twice, as a TrackRecord in records_ and as a row of cells
 * in the model, and the row number ties the two together. Input from the views leaves as signals;
 * the client changes the record, and the cells are then refreshed from it. SetAttributes chooses
 * the view through ApplyView. The free functions at the end fill, clear and query the list for
 * callers.
 */
#include "ui/tracklist.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <cstdlib>

#include "ui/pictures.h"
#include "ui/programtext.h"
#include "ui/template.h"

namespace {

// The order is the model's column order: the row built in Append and the header labels in
// SetColumns follow it, and kColumns, being last, is their count (5). A new column means changing
// all three together.
enum Column { kIconColumn, kNameColumn, kTimeColumn, kStartColumn, kTotalColumn, kColumns };

// Both icons are loaded on the first call and kept, so later rows share them. An id other than
// kDataIcon gives the audio icon.
QIcon& TrackIcon(int id) {
    static QIcon audio = LoadPictureIcon(kAudioIcon, {16, 32});
    static QIcon data = LoadPictureIcon(kDataIcon, {16, 32});
    return id == kDataIcon ? data : audio;
}

// A view of the list whose drags are the client's: it offers files, not the model's rows.
template <class View>
class TrackView : public View {
  public:
    explicit TrackView(TrackList* list) : View(list), list_(list) {}

  protected:
    // The base class is not called, so Qt's own drag of model data never runs; the client has to
    // start a drag on the signal.
    void startDrag(Qt::DropActions) override { emit list_->DragStart(); }

    bool edit(const QModelIndex& index, QAbstractItemView::EditTrigger trigger,
              QEvent* event) override {
        // No rename starts while the tracks are written: a click on a selected entry just before
        // the write would otherwise open the editor behind the progress dialog.
        if (list_->RenamesHeld())
            return false;
        // EditName comes through this override too, since Qt's one-argument edit() calls it, so
        // the hold covers renames from a command as well as from clicks and keys.
        return View::edit(index, trigger, event);
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // A double click is the other Enter: on the entry under the pointer, or the background.
        // The view sees it first, so the rename that the first click on a selected entry
        // scheduled is dropped: a double click writes, it does not rename.
        const QModelIndex index = View::indexAt(e->position().toPoint());
        TrackRecord* record = index.isValid() ? list_->At(index.row()) : nullptr;
        View::mouseDoubleClickEvent(e);
        if (e->button() == Qt::LeftButton)
            emit list_->Enter(record);
    }

  private:
    TrackList* list_;
};

}  // namespace

// Edits a name in place in either view and paints the details view's separators and the
// context menu's source emphasis.
class TrackNameDelegate : public QStyledItemDelegate {
  public:
    explicit TrackNameDelegate(TrackList* list) : QStyledItemDelegate(list), list_(list) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        auto* editor =
            qobject_cast<QLineEdit*>(QStyledItemDelegate::createEditor(parent, option, index));
        if (editor == nullptr)
            editor = new QLineEdit(parent);
        // This limits typing; setModelData cuts the text again, so the bound on NameEdited does
        // not depend on the editor.
        editor->setMaxLength(kMaxTrackNameEdit);
        editor_ = editor;
        return editor;
    }

    // The open in-place editor's text is kept and the editor closed.
    void EndEdit() {
        if (editor_ == nullptr)
            return;
        QLineEdit* editor = editor_;
        // Cleared before the signals, so that a receiver calling EndRename again finds no editor
        // instead of committing twice.
        editor_ = nullptr;
        // The view answers this by calling setModelData, which emits NameEdited. It must come
        // before closeEditor: once the editor is closed the view no longer knows which entry it
        // belonged to.
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

    // The text is taken from the record, not from the cell. With no record at that row the editor
    // is left as it is.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        TrackRecord* record = list_->At(index.row());
        if (auto* edit = qobject_cast<QLineEdit*>(editor); edit != nullptr && record != nullptr) {
            edit->setText(record->name);
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        // The client stores the text itself; the model is brought up to date from the record.
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            emit list_->NameEdited(index.row(), edit->text().left(kMaxTrackNameEdit));
        }
    }

    // In the details view the icon cell is the icon's width plus 12: 28 for mini icons, 44 for
    // 32-pixel ones. Otherwise a column sized to its contents would also make room for the name,
    // which that cell carries as its text for the icon view.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (option.widget == list_->DetailView() && index.column() == kIconColumn) {
            // The icon column holds the icon alone.
            size.setWidth(list_->DetailView()->iconSize().width() + 12);
        }
        return size;
    }

    // Paints in layers: the cell, then the details view's right and bottom lines, then the dotted
    // frame of a record with sourceEmphasis. The lines and frame come last so that a selected
    // cell's background does not cover them.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        bool details = option.widget == list_->DetailView();
        QStyleOptionViewItem opt = option;
        if (details && index.column() == kIconColumn) {
            // The details view shows the name in its own column, so the text is taken out of a
            // copy of the option and the style draws the rest of the cell. The model's cell keeps
            // its text for the icon view.
            initStyleOption(&opt, index);
            opt.text.clear();
            opt.features &= ~QStyleOptionViewItem::HasDisplay;
            const QWidget* w = option.widget;
            QStyle* style = w != nullptr ? w->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
        } else {
            QStyledItemDelegate::paint(painter, option, index);
        }
        painter->save();
        if (details) {
            painter->setPen(option.palette.color(QPalette::Midlight));
            painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
            painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        }
        TrackRecord* record = list_->At(index.row());
        // In the details view only the name cell is framed; without the column test every cell of
        // the row would get its own frame.
        if (record != nullptr && record->sourceEmphasis &&
            (!details || index.column() == kNameColumn)) {
            QPen pen(option.palette.color(QPalette::Text));
            pen.setStyle(Qt::DotLine);
            painter->setPen(pen);
            // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and
            // height, so it is shrunk by one to stay inside the cell.
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }

  private:
    TrackList* list_;
    // The QPointer turns null by itself when the editor is deleted, so EndEdit cannot reach a dead
    // one. It is mutable because createEditor is const and still has to set it.
    mutable QPointer<QLineEdit> editor_;  // the open in-place editor
};

// Model, views and stack are children of this widget, so Qt deletes them with it. The header
// labels are not made here; that waits for SetColumns(true).
TrackList::TrackList(std::uint32_t style, QWidget* parent)
    : QWidget(parent),
      style_(style),
      model_(new QStandardItemModel(this)),
      iconView_(new TrackView<QListView>(this)),
      detailView_(new TrackView<QTreeView>(this)),
      stack_(new QStackedLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    // One delegate per view: a delegate's editor signals go to every view that uses it.
    auto triggers = QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked;

    iconView_->setModel(model_);
    iconView_->setModelColumn(kIconColumn);
    iconView_->setViewMode(QListView::IconMode);
    iconView_->setMovement(QListView::Static);
    iconView_->setResizeMode(QListView::Adjust);
    iconView_->setWrapping(true);
    iconView_->setWordWrap(true);
    iconView_->setItemDelegate(new TrackNameDelegate(this));
    iconView_->setEditTriggers(triggers);

    detailView_->setModel(model_);
    // This follows both setModel calls, because setModel gives a view a new selection model of its
    // own. Sharing one lets IsSelected and SetSelected go through the icon view whichever view
    // shows.
    detailView_->setSelectionModel(iconView_->selectionModel());
    detailView_->setRootIsDecorated(false);
    detailView_->setItemsExpandable(false);
    detailView_->setUniformRowHeights(true);
    detailView_->setAllColumnsShowFocus(true);
    detailView_->setItemDelegate(new TrackNameDelegate(this));
    detailView_->setEditTriggers(triggers);
    detailView_->header()->setSectionsMovable(false);
    detailView_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(iconView_),
                                    static_cast<QAbstractItemView*>(detailView_)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // Selected entries can be dragged out; whatever is dragged in is looked at and refused.
        view->setDragDropMode(QAbstractItemView::DragOnly);
        // Without this the viewport gets no drag events, and eventFilter could not report an
        // unreadable item.
        view->viewport()->setAcceptDrops(true);
        // Key presses arrive at the view and drags at its viewport, so both are watched.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        // For a scroll area Qt gives the position in viewport coordinates, which is what indexAt
        // and the viewport's mapToGlobal expect. Over the background RowAt gives -1 and At(-1)
        // gives null.
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](QPoint pos) {
            int row = RowAt(view, pos);
            emit ContextMenu(At(row), view->viewport()->mapToGlobal(pos));
        });
        stack_->addWidget(view);
    }
    // This comes last because ApplyView switches the stack, which must already hold both views.
    SetAttributes(kIconViewAttributes);
}

TrackList::~TrackList() = default;

// Only the stored value changes; ApplyView goes by attributes_, not by style_.
void TrackList::SetStyleBits(std::uint32_t bits, bool on) {
    style_ = on ? (style_ | bits) : (style_ & ~bits);
}

void TrackList::SetAttributes(std::uint32_t attributes) {
    attributes_ = attributes;
    ApplyView();
}

void TrackList::ApplyView() {
    bool mini = (attributes_ & CV_MINI) != 0;
    int side = mini ? 16 : 32;
    iconView_->setIconSize(QSize(side, side));
    iconView_->setGridSize(mini ? QSize(110, 44) : QSize(110, 64));
    detailView_->setIconSize(QSize(side, side));
    detailView_->setHeaderHidden((attributes_ & CA_DETAILSVIEWTITLES) == 0);
    QAbstractItemView* view = (attributes_ & CV_DETAIL) != 0
                                  ? static_cast<QAbstractItemView*>(detailView_)
                                  : static_cast<QAbstractItemView*>(iconView_);
    // Read before the switch, because hiding the old view takes the focus away from it.
    bool focus = stack_->currentWidget() != nullptr && stack_->currentWidget()->hasFocus();
    stack_->setCurrentWidget(view);
    // FollowIconColumn and FitColumns both look at the stack's current widget, so they must come
    // after the switch. A fit that was put off while the icon view showed is made up here.
    FollowIconColumn();
    if (view == detailView_ && columnsToFit_)
        FitColumns();
    if (focus)
        view->setFocus();
    iconView_->doItemsLayout();
}

// An index outside 0 to Count() - 1 gives null, so RowAt's -1 can be passed unchecked. The list
// keeps ownership, and the pointer holds until RemoveAll: appending does not move a record, since
// the vector holds pointers.
TrackRecord* TrackList::At(int index) const {
    return index >= 0 && index < Count() ? records_[static_cast<std::size_t>(index)].get()
                                         : nullptr;
}

// Searches by address, not by name. An unknown or null record gives Count(), an index that At,
// IsSelected and SetSelected all reject.
int TrackList::IndexOf(const TrackRecord* record) const {
    for (int i = 0; i < Count(); ++i) {
        if (records_[static_cast<std::size_t>(i)].get() == record)
            return i;
    }
    return Count();
}

void TrackList::Append(std::unique_ptr<TrackRecord> record) {
    QList<QStandardItem*> row;
    // The icon view shows only this column, so the cell needs the name as well as the icon.
    auto* iconItem = new QStandardItem(TrackIcon(record->icon), record->name);
    iconItem->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* nameItem = new QStandardItem(record->name);
    auto* timeItem = new QStandardItem(record->timeText);
    auto* startItem = new QStandardItem(QString::number(record->startSector));
    auto* totalItem = new QStandardItem(QString::number(record->sectorCount));
    for (QStandardItem* item : {nameItem, timeItem, startItem}) {
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    totalItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QStandardItem* item : {timeItem, startItem, totalItem})
        item->setEditable(false);
    row << iconItem << nameItem << timeItem << startItem << totalItem;
    // The record goes in before its row, so a view that reacts to the new row already finds it
    // through At. The cells are built earlier because record is empty after the move.
    records_.push_back(std::move(record));
    model_->appendRow(row);
}

void TrackList::RemoveAll() {
    // From the last entry to the first.
    while (!records_.empty()) {
        // The row goes before its record, so rows never outnumber records and At still answers for
        // a row while its removal is being signalled. With three entries the rows go in the order
        // 2, 1, 0.
        model_->removeRow(static_cast<int>(records_.size()) - 1);
        records_.pop_back();
    }
    update();
    // The records are already freed when this is sent, so receivers may drop their pointers but
    // not read through them.
    emit Emptied();
}

// The name sits in two cells, one for each view, and both must change. The icon view is laid out
// again because a longer or shorter name can wrap differently. A record that is not in the list
// changes nothing.
void TrackList::RefreshRecord(const TrackRecord* record) {
    int row = IndexOf(record);
    if (row >= Count())
        return;
    model_->item(row, kIconColumn)->setText(record->name);
    model_->item(row, kNameColumn)->setText(record->name);
    iconView_->doItemsLayout();
    detailView_->viewport()->update();
}

void TrackList::SetColumns(bool present) {
    if (present) {
        model_->setColumnCount(kColumns);
        model_->setHorizontalHeaderLabels(
            {QString(), Message(kMsgColumnTrackName), Message(kMsgColumnTrackTime),
             Message(kMsgColumnSectorStart), Message(kMsgColumnTotalSectors)});
        for (int c = 0; c < kColumns; ++c) {
            model_->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
        // An earlier ApplyView skipped this step if the columns did not exist yet, so it is made
        // up here.
        FollowIconColumn();
    } else {
        model_->setColumnCount(0);
    }
}

void TrackList::FollowIconColumn() {
    // The icon column follows its contents only while the details view shows: hidden, its
    // header would still lay the whole details view out after every change of the list.
    if (!HasColumns())
        return;
    detailView_->header()->setSectionResizeMode(kIconColumn, stack_->currentWidget() == detailView_
                                                                 ? QHeaderView::ResizeToContents
                                                                 : QHeaderView::Interactive);
}

void TrackList::FitColumns() {
    // Measuring every cell is a good part of a start-up's work: while the icon view shows, the
    // fit waits until the details view is switched to.
    if (stack_->currentWidget() != detailView_) {
        columnsToFit_ = true;
        return;
    }
    columnsToFit_ = false;
    if (!HasColumns())
        return;
    QHeaderView* header = detailView_->header();
    // The last column is left out: a tree view's header stretches its last section over the
    // remaining width by default.
    for (int c = kIconColumn; c < kTotalColumn; ++c) {
        detailView_->resizeColumnToContents(c);
        // A hidden header (the icon view shows) is left out of the fit; its title must still fit
        // when the details view comes.
        if (detailView_->columnWidth(c) < header->sectionSizeHint(c))
            detailView_->setColumnWidth(c, header->sectionSizeHint(c));
    }
}

// The count alone is not enough: after SetColumns(false), appending a row brings the count back to
// 5 but creates no header items.
bool TrackList::HasColumns() const {
    return model_->columnCount() == kColumns &&
           model_->horizontalHeaderItem(kNameColumn) != nullptr;
}

bool TrackList::IsSelected(int index) const {
    return index >= 0 && index < Count() &&
           iconView_->selectionModel()->isRowSelected(index, QModelIndex());
}

// Adds or removes this one row and leaves the rest of the selection as it was. The Rows flag takes
// in all its cells, which isRowSelected needs to report the row as selected.
void TrackList::SetSelected(int index, bool selected) {
    if (index < 0 || index >= Count())
        return;
    iconView_->selectionModel()->select(
        model_->index(index, 0),
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
            QItemSelectionModel::Rows);
}

void TrackList::SelectAll() {
    if (Count() == 0)
        return;
    QItemSelection all(model_->index(0, 0), model_->index(Count() - 1, model_->columnCount() - 1));
    iconView_->selectionModel()->select(all,
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    update();
}

// The flag lives in the record and the model does not know of it, so no view repaints by itself;
// both are asked to, and the delegate's paint reads the flag.
void TrackList::SetSourceEmphasis(TrackRecord* record, bool on) {
    if (record == nullptr || record->sourceEmphasis == on)
        return;
    record->sourceEmphasis = on;
    iconView_->viewport()->update();
    detailView_->viewport()->update();
}

// The cast holds because the constructor puts only the two item views into the stack.
QAbstractItemView* TrackList::CurrentView() const {
    return static_cast<QAbstractItemView*>(stack_->currentWidget());
}

void TrackList::EndRename() {
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(iconView_),
                                    static_cast<QAbstractItemView*>(detailView_)}) {
        // TrackNameDelegate has no Q_OBJECT, so qobject_cast could not tell it from its base
        // class. Both views are asked, and a delegate with no open editor does nothing.
        if (auto* delegate = dynamic_cast<TrackNameDelegate*>(view->itemDelegate()))
            delegate->EndEdit();
    }
}

void TrackList::EditName(int index) {
    if (index < 0 || index >= Count())
        return;
    QAbstractItemView* view = CurrentView();
    // Each view edits the cell in which it shows the name: column 1 in the details view, column 0
    // in the icon view.
    int column = view == detailView_ ? kNameColumn : kIconColumn;
    view->edit(model_->index(index, column));
}

int TrackList::RowAt(QAbstractItemView* view, QPoint pos) const {
    QModelIndex index = view->indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

// Returning true keeps an event from the view. Enter and drags end here; everything else goes on
// as usual.
bool TrackList::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        // Null when the viewport is being watched, so Enter is handled only for the view itself.
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        if (view != nullptr && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            QModelIndex current = view->currentIndex();
            emit Enter(current.isValid() ? At(current.row()) : nullptr);
            return true;
        }
    } else if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove ||
               e->type() == QEvent::DragLeave) {
        // Drops are refused; an item that cannot be read is reported once, as it enters.
        if (e->type() == QEvent::DragEnter) {
            auto* drag = static_cast<QDragEnterEvent*>(e);
            if (drag->mimeData() == nullptr)
                emit DragItemUnreadable();
        }
        // Enter events derive from move events, so one cast serves both. A leave event is of
        // another class and has nothing to refuse.
        if (e->type() != QEvent::DragLeave)
            static_cast<QDragMoveEvent*>(e)->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void SetUpTrackList(TrackList* list) {
    list->SetColumns(true);
}

void RemoveTrackListColumns(TrackList* list) {
    list->SetColumns(false);
}

// Ticks the menu to match the command and turns the command into attributes. The mini icons tick
// is only read, so it survives a change of view: the details view with mini icons gives 0x18008 |
// 0x20 = 0x18028.
void SetTrackListView(TrackList* list, int command) {
    QMenu* menu = list->ViewMenu();
    QAction* mini = FindMenuItem(menu, kCmdMiniIcons);
    QAction* detail = FindMenuItem(menu, kCmdDetailView);
    QAction* icon = FindMenuItem(menu, kCmdIconView);
    bool miniOn = mini != nullptr && mini->isChecked();
    if (detail != nullptr)
        detail->setChecked(command == kCmdDetailView);
    if (icon != nullptr)
        icon->setChecked(command == kCmdIconView);
    // A command other than kCmdDetailView gives the icon view.
    std::uint32_t attributes =
        command == kCmdDetailView ? kDetailViewAttributes : kIconViewAttributes;
    if (miniOn)
        attributes |= CV_MINI;
    list->SetAttributes(attributes);
}

// Example: 3725 seconds gives 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so "01:02:05". Hours
// are not wrapped: 360000 seconds gives "100:00:00".
QString TrackTimeText(std::uint32_t seconds) {
    return QString::asprintf("%02u:%02u:%02u", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

QString DefaultTrackName(int number, bool data) {
    return FormattedMessage(data ? kMsgDataTrackName : kMsgAudioTrackName, number);
}

// Adds to what the list already holds, so a caller that wants only the new tracks clears it first.
void FillTrackList(TrackList* list, const TrackListBlock* block) {
    std::uint32_t n = TrackListCount(block);
    for (std::uint32_t i = 0; i < n; ++i) {
        const TrackInfo* info = block->tracks[i];
        if (info == nullptr)
            continue;
        auto record = std::make_unique<TrackRecord>();
        record->startSector = info->startSector;
        record->sectorCount = info->sectorCount;
        record->seconds = info->seconds;
        record->timeText = TrackTimeText(info->seconds);
        bool data = (info->control & kDataTrack) != 0;
        record->icon = data ? kDataIcon : kAudioIcon;
        // The number comes from the place in the block, not from the row: if the second of three
        // infos is null, the two entries are numbered 1 and 3.
        record->name = DefaultTrackName(static_cast<int>(i) + 1, data);
        list->Append(std::move(record));
    }
    // Done once after the loop, since measuring the cells for every appended track would repeat
    // the work.
    list->FitColumns();
}

void ClearTrackList(TrackList* list) {
    list->RemoveAll();
}

void SelectAllTracks(TrackList* list) {
    list->SelectAll();
}

int CountSelectedTracks(const TrackList* list) {
    int n = 0;
    for (int i = 0; i < list->Count(); ++i)
        n += list->IsSelected(i) ? 1 : 0;
    return n;
}

TrackRecord* TrackAt(const TrackList* list, int index) {
    return list->At(index);
}

int IndexOfTrack(const TrackList* list, const TrackRecord* record) {
    return list->IndexOf(record);
}

// A record that is not in the list counts as not selected, because IndexOf gives Count() and
// IsSelected rejects it.
bool IsTrackSelected(const TrackList* list, const TrackRecord* record) {
    return list->IsSelected(list->IndexOf(record));
}

// The record is changed first, because RefreshRecord copies the name from it into the cells.
void SetTrackName(QWidget* client, int index, const char* text) {
    auto* list = qobject_cast<TrackList*>(FindControl(client, kTrackListId));
    if (list == nullptr)
        return;
    TrackRecord* record = list->At(index);
    if (record == nullptr)
        return;
    record->name = QString::fromUtf8(text != nullptr ? text : "");
    list->RefreshRecord(record);
}

// SetSourceEmphasis returns early for a record already off, so only a real change asks for a
// repaint.
void ClearSourceEmphasis(TrackList* list) {
    for (int i = 0; i < list->Count(); ++i)
        list->SetSourceEmphasis(list->At(i), false);
}
