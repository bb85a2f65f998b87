/*
 * Arranges item windows in rows or columns along one edge of the parent and passes their commands
 * on. AddItem only records and creates items; Recalc must follow to place them, which LayOut does
 * in the order of entries_. LayOut also leaves the separator positions for paintEvent. A drag that
 * ends nearer the other edge goes through SetVertical, which lays out again and then tells the
 * owner.
 */
#include "ui/controls/toolbar.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include "ui/controls/winbutton.h"
#include "ui/layoutgeometry.h"
#include "ui/template.h"

Toolbar::Toolbar(const ControlTemplate& control, QWidget* parent)
    : QWidget(parent), style_(control.style), items_(new QWidget(this)) {
    // The values are taken by position; one that is absent or negative leaves the member's default
    // of 6, 15 or 500.
    const std::vector<int>& data = control.controlData;
    if (data.size() > 0 && data[0] >= 0)
        padding_ = data[0];
    if (data.size() > 1 && data[1] >= 0)
        separatorRoom_ = data[1];
    if (data.size() > 2 && data[2] >= 0)
        hintDelay_ = data[2];
    SetControlId(items_, kToolbarItemsId);
    items_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAutoFillBackground(true);
    setToolTip(control.text);
}

// Returns false, with entries_ unchanged, when a non-separator has no window description or its
// control cannot be created.
bool Toolbar::AddItem(const ToolbarItem& item, const ToolbarWindow* window) {
    Entry entry{item, nullptr};
    if (item.kind != TBI_SEPARATOR) {
        if (window == nullptr || window->className == nullptr)
            return false;
        ControlTemplate c;
        c.id = item.id;
        c.cls = QString::fromUtf8(window->className);
        c.text = QString::fromUtf8(window->text != nullptr ? window->text : "");
        c.style = window->style;
        QWidget* w = CreateControl(c, items_);
        if (w == nullptr)
            return false;
        w->resize(item.width, item.height);
        // The explicit call settles isHidden(), which LayOut tests, even while the toolbar itself
        // is not shown yet.
        w->setVisible((c.style & WS_VISIBLE) != 0);
        if (auto* button = qobject_cast<WinButton*>(w)) {
            connect(button, &WinButton::Command, this, &Toolbar::Command);
        }
        // Brings the item's tool tip events to eventFilter, which shows the hint stored by
        // SetHint.
        w->installEventFilter(this);
        entry.window = w;
    }
    // Items are appended in call order; a position other than -1 inserts before that item.
    if (item.position >= 0 && static_cast<std::size_t>(item.position) < entries_.size()) {
        entries_.insert(entries_.begin() + item.position, entry);
    } else {
        entries_.push_back(entry);
    }
    return true;
}

bool Toolbar::SetHint(int id, const QString& hint) {
    QWidget* w = ItemWindow(id);
    if (w == nullptr)
        return false;
    w->setProperty("quillet.hint", hint);
    return true;
}

bool Toolbar::eventFilter(QObject* watched, QEvent* e) {
    // Hints show after the toolbar's own delay, not the style's.
    if (e->type() == QEvent::ToolTip) {
        auto* w = qobject_cast<QWidget*>(watched);
        QString hint = w != nullptr ? w->property("quillet.hint").toString() : QString();
        if (!hint.isEmpty()) {
            QPoint at = static_cast<QHelpEvent*>(e)->globalPos();
            // The item is the timer's context object, so the call is dropped if the item is
            // destroyed first. The pointer may have left during the delay, hence the test inside.
            QTimer::singleShot(hintDelay_, w, [w, at, hint] {
                if (w->underMouse())
                    QToolTip::showText(at, hint, w);
            });
        }
        // Consumed even without a hint, so that the toolbar's own tool tip does not appear over an
        // item.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

// The first item with the id wins. Separators have no window and are never found, whatever their
// id.
QWidget* Toolbar::ItemWindow(int id) const {
    for (const Entry& e : entries_) {
        if (e.window != nullptr && e.item.id == id)
            return e.window;
    }
    return nullptr;
}

std::uint32_t Toolbar::QueryStyle() const {
    return style_;
}

void Toolbar::SetVertical(bool vertical) {
    if (vertical) {
        style_ |= TBS_VERTICAL;
    } else {
        style_ &= ~TBS_VERTICAL;
    }
    // Must come before the record is filled, which reads the new geometry.
    Recalc();
    ToolbarNotify record;
    record.id = static_cast<std::uint32_t>(ControlId(this));
    LayoutRect r = QueryLayoutPos(this);
    // The y axis runs upwards here: y 400 with height 40 gives bottom 400 and top 440.
    record.left = r.x;
    record.bottom = r.y;
    record.right = r.x + r.cx;
    record.top = r.y + r.cy;
    record.flags = style_ & TBS_VERTICAL;
    // The record lives on this stack frame, so receivers must be connected directly and must not
    // keep the pointer.
    emit Notify(ControlId(this), TBN_MOVED, &record);
}

// Places the items in a row (or column), starting a new row with group 1 when group 0 and 1
// do not fit side by side. Returns the toolbar's size.
QSize Toolbar::LayOut(bool apply) {
    bool vertical = (style_ & TBS_VERTICAL) != 0;
    QWidget* parent = parentWidget();
    // Without a parent the room is 0, which turns wrapping off.
    int room = parent == nullptr ? 0 : (vertical ? parent->height() : parent->width());
    auto along = [vertical](int w, int h) { return vertical ? h : w; };
    auto across = [vertical](int w, int h) { return vertical ? w : h; };

    // First pass: the length of everything in one line. With padding 6 and separator room 15, two
    // 30 by 30 items, a separator and a third such item need 6 + 36 + 36 + 15 + 36 = 129, so a
    // parent 120 wide makes it wrap.
    int total = padding_;
    for (const Entry& e : entries_) {
        if (e.window != nullptr && e.window->isHidden())
            continue;
        total +=
            e.window == nullptr ? separatorRoom_ : along(e.item.width, e.item.height) + padding_;
    }
    bool wrap = room > 0 && total > room;

    // Rebuilt even when apply is false; only the item windows are left alone then.
    separatorAt_.clear();
    int pos = padding_, line = padding_, lineThickness = 0, maxAlong = 0;
    int lastGroup = entries_.empty() ? 0 : entries_.front().item.group;
    for (const Entry& e : entries_) {
        if (wrap && e.item.group != lastGroup && pos > padding_) {
            line += lineThickness + padding_;
            pos = padding_;
            lineThickness = 0;
        }
        lastGroup = e.item.group;
        if (e.window == nullptr) {
            // A separator at the start of a row takes its room but draws no line. Elsewhere the
            // line is centred in the gap, which begins one padding before pos: at pos 78 it is 78
            // + 7 - 3 = 82.
            if (pos > padding_)
                separatorAt_.push_back(pos + separatorRoom_ / 2 - padding_ / 2);
            pos += separatorRoom_;
            continue;
        }
        if (e.window->isHidden())
            continue;
        int w = e.item.width, h = e.item.height;
        if (apply) {
            e.window->setGeometry(vertical ? QRect(line, pos, w, h) : QRect(pos, line, w, h));
        }
        pos += along(w, h) + padding_;
        lineThickness = std::max(lineThickness, across(w, h));
        maxAlong = std::max(maxAlong, pos);
    }
    int thickness = line + lineThickness + padding_;
    // At least the parent's whole edge is covered. The example ends as 120 long and 42 + 30 + 6 =
    // 78 thick.
    int length = std::max(room, maxAlong);
    return vertical ? QSize(thickness, length) : QSize(length, thickness);
}

void Toolbar::Recalc() {
    QSize size = LayOut(true);
    QWidget* parent = parentWidget();
    if (parent != nullptr) {
        // Along the top edge, or down the left edge.
        setGeometry(QRect(QPoint(0, 0), size));
    } else {
        resize(size);
    }
    // The child covers the toolbar from its origin, so LayOut's positions hold for the items in it
    // and for the separator lines painted on the toolbar.
    items_->setGeometry(rect());
    update();
}

void Toolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    bool vertical = (style_ & TBS_VERTICAL) != 0;
    QColor dark = palette().color(QPalette::Mid);
    painter.setPen(dark);
    for (int at : separatorAt_) {
        if (vertical) {
            painter.drawLine(padding_, at, width() - padding_, at);
        } else {
            painter.drawLine(at, padding_, at, height() - padding_);
        }
    }
    // The edge towards the client.
    painter.setPen(palette().color(QPalette::Dark));
    if (vertical) {
        painter.drawLine(width() - 1, 0, width() - 1, height());
    } else {
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
}

void Toolbar::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        dragging_ = true;
        setCursor(Qt::SizeAllCursor);
    }
    QWidget::mousePressEvent(e);
}

void Toolbar::mouseReleaseEvent(QMouseEvent* e) {
    if (dragging_ && e->button() == Qt::LeftButton) {
        dragging_ = false;
        unsetCursor();
        QWidget* parent = parentWidget();
        if (parent != nullptr) {
            // Both distances are measured in the parent, whose top left corner is the origin: a
            // drop at (40, 300) gives a column, one at (300, 40) a row.
            QPoint at = mapTo(parent, e->position().toPoint());
            // Dropped nearer the left edge than the top edge: a column down the left.
            bool vertical = at.x() < at.y();
            // A drop on the side where the toolbar already is sends no Notify, since SetVertical
            // itself notifies even without a change.
            if (vertical != ((style_ & TBS_VERTICAL) != 0))
                SetVertical(vertical);
        }
    }
    QWidget::mouseReleaseEvent(e);
}
