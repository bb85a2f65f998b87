#include <optional>

#include "profile_dir.h"
#include "settings/profile.h"
#include "settings/windowpos.h"
#include "tests/support/filefaults.h"

namespace {

// A window made of plain fields that a test sets before saving and inspects after restoring. The
// current and the restore rectangle differ in every number, so a stored record shows which of the
// two was used.
struct PlainWindow : WindowGeometry {
    bool queryWorks = true;
    WindowRect rect{10, 20, 300, 200};
    WindowRect restore{5, 6, 640, 480};
    bool minimized = false, maximized = false;
    struct Placed {
        WindowRect rect;
        std::int32_t state;
        bool show;
    };
    // Stays empty until Place is called, which lets a test tell "not placed" from "placed at some
    // default".
    std::optional<Placed> placed;

    // The rectangle is filled in even when the query reports failure, so a caller has to go by the
    // return value.
    bool QueryRect(WindowRect& r) override {
        r = rect;
        return queryWorks;
    }
    bool IsMinimized() override { return minimized; }
    bool IsMaximized() override { return maximized; }
    WindowRect RestoreRect() override { return restore; }
    void Place(const WindowRect& r, std::int32_t state, bool show) override {
        placed = Placed{r, state, show};
    }
};

using WindowPosition = ProfileDir;

// A normal window stores its current rectangle, a minimized or maximized one its restore
// rectangle: cy is 200 in the first case and 480 in the other two. All three passes overwrite the
// same record.
TEST_F(WindowPosition, RoundTripsNormalMinimizedAndMaximized) {
    struct Case {
        bool minimized, maximized;
        std::int32_t state;
        WindowRect stored;
    };
    const Case cases[] = {
        {false, false, kWindowNormal, {10, 20, 300, 200}},
        {true, false, kWindowMinimized, {5, 6, 640, 480}},
        {false, true, kWindowMaximized, {5, 6, 640, 480}},
    };
    for (const auto& c : cases) {
        PlainWindow saved;
        saved.minimized = c.minimized;
        saved.maximized = c.maximized;
        ASSERT_TRUE(SaveWindowPos(saved, kProfileName, "Position"));
        HINI hini = OpenSettings(kProfileName);
        std::int32_t state = -1, cy = -1;
        EXPECT_TRUE(QueryIntValue(hini, "Position", "state", state));
        EXPECT_TRUE(QueryIntValue(hini, "Position", "cy", cy));
        CloseSettings(hini);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(cy, c.stored.cy);

        // A second window is used so that what it receives can only come from the profile.
        PlainWindow restored;
        ASSERT_TRUE(RestoreWindowPos(restored, kProfileName, "Position", 1));
        ASSERT_TRUE(restored.placed.has_value());
        EXPECT_EQ(restored.placed->state, c.state);
        EXPECT_TRUE(restored.placed->show);
        EXPECT_EQ(restored.placed->rect.x, c.stored.x);
        EXPECT_EQ(restored.placed->rect.y, c.stored.y);
        EXPECT_EQ(restored.placed->rect.cx, c.stored.cx);
        EXPECT_EQ(restored.placed->rect.cy, c.stored.cy);
    }
    // The other record is separate.
    PlainWindow other;
    EXPECT_FALSE(RestoreWindowPos(other, kProfileName, "SettingsPos", 0));
}

// The five keys in one replacement of the profile: a reader never finds half an old record and
// half a new one, and a failure stores none of them.
TEST_F(WindowPosition, RecordIsStoredInOneReplacement) {
    PlainWindow first;
    ASSERT_TRUE(SaveWindowPos(first, kProfileName, "Position"));
    // Counting starts after the first save, so it covers only the replacement of an existing
    // record. Writing the five keys one by one would replace the file more than once.
    testfiles::RenameCounter renames(".", kProfileName);
    ASSERT_TRUE(renames.Watching());
    PlainWindow moved;
    moved.rect = WindowRect{1, 2, 3, 4};
    ASSERT_TRUE(SaveWindowPos(moved, kProfileName, "Position"));
    EXPECT_EQ(renames.Take(), 1);
    PlainWindow restored;
    ASSERT_TRUE(RestoreWindowPos(restored, kProfileName, "Position", 1));
    ASSERT_TRUE(restored.placed.has_value());
    EXPECT_EQ(restored.placed->rect.cy, 4);
}

TEST_F(WindowPosition, IncompleteRecordIsIgnoredAsAWhole) {
    PlainWindow saved;
    ASSERT_TRUE(SaveWindowPos(saved, kProfileName, "Position"));
    HINI hini = OpenSettings(kProfileName);
    // Takes out one key of the five; the four that remain must not be used to place the window.
    ASSERT_TRUE(WriteSetting(hini, "Position", "cy", nullptr, 0));
    CloseSettings(hini);
    PlainWindow restored;
    EXPECT_FALSE(RestoreWindowPos(restored, kProfileName, "Position", 1));
    EXPECT_FALSE(restored.placed.has_value());
}

TEST_F(WindowPosition, FailuresLeaveWindowAndProfileAlone) {
    PlainWindow broken;
    broken.queryWorks = false;
    EXPECT_FALSE(SaveWindowPos(broken, kProfileName, "Position"));
    // The window is queried before anything is written, so a failed query does not even create the
    // profile.
    EXPECT_FALSE(std::filesystem::exists(kProfileName));

    std::filesystem::create_directory(kProfileName);  // cannot be opened
    PlainWindow window;
    EXPECT_FALSE(SaveWindowPos(window, kProfileName, "Position"));
    EXPECT_FALSE(RestoreWindowPos(window, kProfileName, "Position", 1));
    EXPECT_FALSE(window.placed.has_value());
}

}  // namespace
