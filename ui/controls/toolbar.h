// Toolbar: a row (or column) of item windows kept in a child window with id 0xFFF9, appended in
// call order, in groups, with hints. It lays itself out along the top (horizontal) or the left
// edge (vertical) of its parent; dragging it by its background to the other edge turns it and
// notifies the owner, whose layout reacts.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <vector>

struct ControlTemplate;

inline constexpr std::uint32_t TBM_RECALC = 0x103C;
inline constexpr std::uint32_t TBM_QUERYSTYLE = 0x1041;
inline constexpr std::uint32_t TBM_ADDITEM = 0x1045;
inline constexpr std::uint32_t TBM_SETHINT = 0x1046;
inline constexpr std::uint32_t TBS_VERTICAL = 0x0004;
inline constexpr std::int32_t TBI_BUTTON = 0x42;
inline constexpr std::int32_t TBI_SEPARATOR = 0x4003;
inline constexpr int kToolbarItemsId = 0xFFF9;
inline constexpr std::uint16_t TBN_MOVED = 8;

// TBM_ADDITEM, mp1.
struct ToolbarItem {
    std::int32_t position = -1;  // -1: appended
    std::int32_t group = 0;
    std::int32_t kind = TBI_BUTTON;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t id = 0;
};
// TBM_ADDITEM, mp2 (none for a separator).
struct ToolbarWindow {
    const char* className = nullptr;
    const char* text = nullptr;
    std::uint32_t style = 0;
    std::int32_t reserved[2] = {0, 0};
};

// The record of the move notification: the new rectangle (parent coordinates, from the bottom
// left), the byte whose bit 0x40 the owner sets when vertical, and the flags.
struct ToolbarNotify {
    std::uint32_t window = 0;
    std::uint32_t id = 0;
    std::int32_t left = 0, bottom = 0, right = 0, top = 0;
    std::uint8_t ownerFlags = 0;
    std::uint8_t pad[3] = {0, 0, 0};
    std::uint32_t flags = 0;  // TBS_VERTICAL
};
static_assert(offsetof(ToolbarNotify, left) == 8);
static_assert(offsetof(ToolbarNotify, ownerFlags) == 24);
static_assert(offsetof(ToolbarNotify, flags) == 28);

class Toolbar : public QWidget {
    Q_OBJECT
  public:
    // Control data: padding around and between items, the room of a separator, the hint delay.
    Toolbar(const ControlTemplate& control, QWidget* parent);

    bool AddItem(const ToolbarItem& item, const ToolbarWindow* window);  // TBM_ADDITEM
    bool SetHint(int id, const QString& hint);                           // TBM_SETHINT
    void Recalc();                                                       // TBM_RECALC
    std::uint32_t QueryStyle() const;                                    // TBM_QUERYSTYLE
    QWidget* Items() const { return items_; }                            // child 0xFFF9
    QWidget* ItemWindow(int id) const;
    // Turns the toolbar to the other edge as a drag would: recalculates and notifies.
    void SetVertical(bool vertical);
    int HintDelay() const { return hintDelay_; }

  signals:
    void Command(int id);
    // WM_CONTROL to the owner; the owner may set record->ownerFlags.
    void Notify(int id, std::uint16_t code, ToolbarNotify* record);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    struct Entry {
        ToolbarItem item;
        QWidget* window = nullptr;  // null for a separator
    };
    QSize LayOut(bool apply);
    std::uint32_t style_;
    int padding_ = 6;
    int separatorRoom_ = 15;
    int hintDelay_ = 500;
    QWidget* items_;
    std::vector<Entry> entries_;
    std::vector<int> separatorAt_;  // separator lines, along the toolbar, for painting
    bool dragging_ = false;
};
