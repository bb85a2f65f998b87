// The main window's names of the disc: CD-TEXT after a scan, the background lookup, and the
// names a lookup delivers (MainClient's part that keeps its DiscNames record).
#include <QApplication>
#include <QLineEdit>

#include "cddb/lookup.h"
#include "cdrom/discnames.h"
#include "resources/texts.h"
#include "services/status.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "ui/backgroundlookup.h"
#include "ui/mainwindow.h"
#include "ui/namessource.h"
#include "ui/progressdialog.h"
#include "ui/textspin.h"
#include "ui/tracklist.h"

namespace {

constexpr int kFirstYear = 1900;  // the year list's entry 0 is "None", entry n the year 1900 + n

void SetYear(TextSpin* field, std::uint32_t year) {
    if (field == nullptr || year <= kFirstYear)
        return;
    const int entry = static_cast<int>(year) - kFirstYear;
    if (entry <= field->maximum())
        field->setValue(entry);
}

}  // namespace

bool MainClient::NamesBusy() const {
    if (ProgressDialog::Active() != nullptr || QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr)
        return true;
    for (const QLineEdit* field : {TitleField(), ArtistField()}) {
        if (field != nullptr && field->hasFocus() && field->isModified())
            return true;
    }
    // A track's in-place editor is a line edit inside the list.
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && Tracks() != nullptr && Tracks()->isAncestorOf(focus) &&
           qobject_cast<QLineEdit*>(focus) != nullptr;
}

void MainClient::OnDiscScanned(std::uint32_t drive) {
    names_ = std::make_shared<DiscNames>();
    namesEdited_ = false;
    CdText text;
    if (_CduReadCdText(drive, &text) == CDU_OK && text.present) {
        PostedNames posted{DiscNamesOfCdText(text), {}};
        ApplyNames(posted);
    }
    // The lookup of the disc before goes (abandoned when it still runs), with what it held.
    delete background_;
    background_ = nullptr;
    HINI hini = OpenSettings(kProfileName);
    const bool online = ReadIntSetting(hini, SettingId::CddbAutoLookup) != 0;
    if (hini != 0)
        CloseSettings(hini);
    NamesWindow window{Handle(), [this] { return NamesBusy(); },
                       [this] { return NamesEditedSinceScan(); }};
    background_ = new BackgroundLookup(this, std::move(window), online);
    BackgroundLookup* started = background_;
    connect(started, &BackgroundLookup::Finished, this, [this, started] {
        if (background_ == started)
            background_ = nullptr;
        started->deleteLater();
    });
}

void MainClient::ApplyNames(const PostedNames& posted) {
    names_ = std::make_shared<DiscNames>(posted.names);
    const DiscNames& names = *names_;
    if (!names.title.empty() && TitleField() != nullptr)
        TitleField()->setText(QString::fromStdString(names.title));
    if (!names.artist.empty() && ArtistField() != nullptr)
        ArtistField()->setText(QString::fromStdString(names.artist));
    SetYear(YearField(), names.year);
    for (std::size_t i = 0; i < names.tracks.size(); ++i) {
        if (!names.tracks[i].title.empty())
            SetTrackName(this, static_cast<int>(i), names.tracks[i].title.c_str());
    }
    if (!posted.status.empty())
        ReportStatus("%s", posted.status.c_str());
}

void MainClient::StartNamesFrom(std::uint32_t source, const NamesOrigin& origin) {
    names_ = std::make_shared<DiscNames>();
    names_->source = static_cast<NamesSource>(source);
    std::string text = names_->source == NamesSource::CddbCache
                           ? std::string(ProgramMessage(kMsgNamesFromCddbCache))
                       : origin.server.empty()
                           ? std::string(ProgramMessage(kMsgNamesFromCddb))
                           : FormatProgramMessage(kMsgNamesFromCddbServer, origin.server.c_str());
    // The names are the answer; that they could not be kept is said beside them.
    if (!origin.note.empty())
        text = FormatProgramMessage(kMsgTextAndNote, text.c_str(), origin.note.c_str());
    ReportStatus("%s", text.c_str());
}
