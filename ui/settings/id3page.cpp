/*
 * Handles four groups of three option buttons, each with a pattern field, through one table
 * instead of code for each group. The identifier of the chosen button is itself the stored value,
 * so loading, enabling and saving all work by arithmetic on a group's first identifier. Load sets
 * the initial state, and the connections made after it keep a pattern field enabled only while its
 * group's middle button is chosen.
 */
#include "ui/settings/id3page.h"

#include <QRadioButton>

namespace {

// A group: three option buttons from first (CDDB text, pattern, leave empty), the pattern's
// label, whose identifier plus 468 is the pattern field's.
struct Id3Group {
    int first;
    int label;
    SettingId option;
    SettingId pattern;
};
constexpr int kFieldOfLabel = 468;
// Title owns buttons 1216 to 1218, and its label 453 leads to field 453 + 468 = 921. The button
// ranges must not overlap, because GroupOf returns the first match.
constexpr Id3Group kTitle{1216, 453, SettingId::Id3TitleOption, SettingId::Id3TitlePattern};
constexpr Id3Group kArtist{1219, 454, SettingId::Id3ArtistOption, SettingId::Id3ArtistPattern};
constexpr Id3Group kAlbum{1222, 455, SettingId::Id3AlbumOption, SettingId::Id3AlbumPattern};
constexpr Id3Group kComment{1225, 452, SettingId::Id3CommentOption, SettingId::Id3CommentPattern};
constexpr Id3Group kGroups[] = {kTitle, kArtist, kAlbum, kComment};

const Id3Group* GroupOf(int button) {
    for (const Id3Group& g : kGroups) {
        if (button >= g.first && button < g.first + 3)
            return &g;
    }
    return nullptr;
}

}  // namespace

Id3Page::Id3Page(QWidget* parent) : SettingsPage(304, parent) {
    if (!Built())
        return;
    Load();
    for (const Id3Group& g : kGroups) {
        for (int id = g.first; id < g.first + 3; ++id) {
            // toggled also fires for the button being switched off; only the one switched on
            // describes the new choice.
            if (auto* button = qobject_cast<QRadioButton*>(Control(id)))
                connect(button, &QRadioButton::toggled, this, [this, id](bool on) {
                    if (on)
                        ApplyGroup(id);
                });
        }
    }
}

void Id3Page::Load() {
    HINI hini = OpenSettings(kProfileName);
    for (const Id3Group& g : {kTitle, kAlbum, kComment, kArtist}) {
        // For title, a stored 1220 lies outside 1216 to 1218 and is replaced by the default.
        std::int32_t option = ReadIntSetting(hini, g.option, DefaultFor::Page);
        // A value naming none of the group's buttons would leave the group without a choice.
        if (option < g.first || option >= g.first + 3)
            option = SettingInfo(g.option).pageInt;
        SetChecked(option, true);
        ApplyGroup(option);
        SetFieldText(g.label + kFieldOfLabel,
                     ReadTextSetting(hini, g.pattern, kPageTextRoom, DefaultFor::Page));
    }
    if (hini != 0)
        CloseSettings(hini);
}

void Id3Page::ApplyGroup(int button) {
    const Id3Group* g = GroupOf(button);
    if (g == nullptr)
        return;
    // Button 1220 is artist's first, 1219, plus 1, so it enables label 454 and field 922.
    bool pattern = button == g->first + 1;
    EnableControls({g->label, g->label + kFieldOfLabel}, pattern);
}

void Id3Page::Save(PageWriter& out) {
    for (const Id3Group& g : {kTitle, kComment, kArtist, kAlbum}) {
        // The default is what gets stored if no button of the group is checked.
        std::int32_t option = SettingInfo(g.option).pageInt;
        for (int id = g.first; id < g.first + 3; ++id) {
            if (Checked(id))
                option = id;
        }
        out.Int(g.option, option);
    }
    // Patterns are stored whatever the option is, so a text survives a switch to another choice.
    for (const Id3Group& g : {kTitle, kAlbum, kComment, kArtist})
        out.Text(g.pattern, FieldText(g.label + kFieldOfLabel));
}
