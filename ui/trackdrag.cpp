#include "ui/trackdrag.h"

#include <QDrag>
#include <QMimeData>
#include <memory>

#include "grab/runsettings.h"
#include "resources/texts.h"
#include "services/fileuri.h"
#include "services/status.h"
#include "settings/keys.h"
#include "settings/outputplan.h"
#include "settings/patterns.h"
#include "settings/profile.h"
#include "ui/tracklist.h"
#include "ui/xdirectsave.h"

namespace {

constexpr const char* kDirectSaveType = "XdndDirectSave0";
constexpr const char* kUriListType = "text/uri-list";

// The drag's data: the two types a folder can take. On X11 the target's requests for them are
// answered beside Qt (ui/xdirectsave); elsewhere Qt asks here, and the URIs are rendered on
// the first request.
class TrackMimeData : public QMimeData {
  public:
    explicit TrackMimeData(std::weak_ptr<TrackDrop> drop) : drop_(std::move(drop)) {}
    QStringList formats() const override {
        if (XdsAvailable())
            return {kDirectSaveType, kUriListType};
        return {kUriListType};
    }

  protected:
    // A drop already replaced, another type or a write that is not whole yields an invalid
    // QVariant, so the target gets no data rather than a partial list.
    QVariant retrieveData(const QString& type, QMetaType) const override {
        std::vector<std::string> files;
        std::shared_ptr<TrackDrop> drop = drop_.lock();
        if (XdsAvailable() || type != kUriListType || drop == nullptr ||
            !drop->RenderToOwnFolder(&files))
            return {};
        QByteArray list;
        for (const std::string& file : files)
            list += QByteArray::fromStdString(FileUri(file)) + "\r\n";
        return list;
    }

  private:
    std::weak_ptr<TrackDrop> drop_;  // a later drag replaces it
};

}  // namespace

std::vector<std::string> DragFileNames(const TrackList* list, const std::string& type,
                                       const std::string& artist, const std::string& title) {
    // The plan the grab will use, so each name is the file the drop writes.
    HINI hini = OpenSettings(kProfileName);
    const NamingSettings naming = ReadNamingSettings(hini);
    if (hini != 0)
        CloseSettings(hini);
    std::vector<TrackName> tracks;
    for (int i = 0; i < list->Count(); ++i) {
        if (list->IsSelected(i))
            tracks.push_back({static_cast<std::uint32_t>(i), list->At(i)->name.toStdString()});
    }
    std::vector<std::string> names;
    // The kind's own extension: "FLA" on the button writes ".flac".
    const char* extension = GrabExtension(GrabKindOf(type.c_str()));
    for (const PlannedFile& file : PlanOutput(naming, extension, title, artist, tracks).files)
        names.push_back(file.file);
    return names;
}

TrackDrop::TrackDrop(DropWriter writer, std::vector<std::string> names)
    : writer_(std::move(writer)), names_(std::move(names)) {}

bool TrackDrop::Write(const std::string& directory) {
    busy_ = true;
    outcome_ = writer_.write(directory);
    busy_ = false;
    ++writes_;
    directory_ = directory;
    return outcome_.whole;
}

RenderAnswer TrackDrop::RenderFile(const std::string& target) {
    if (busy_)
        return RenderAnswer::Failed;
    std::string directory, reason;
    const bool accepted = DropTargetDirectory(target, &directory, &reason);
    if (writes_ != 0) {
        // Already written: the answer of that write, where it went.
        return accepted && directory == directory_ && outcome_.whole ? RenderAnswer::Saved
                                                                     : RenderAnswer::Failed;
    }
    if (!accepted) {
        ReportStatusMessage(kMsgDropRefused, target.c_str(), reason.c_str());
        return RenderAnswer::Refused;
    }
    if (directory.size() > kMaxPathChars) {
        ReportStatusMessage(kMsgDropPathTooLong, directory.c_str(), kMaxPathChars);
        return RenderAnswer::Refused;
    }
    return Write(directory) ? RenderAnswer::Saved : RenderAnswer::Failed;
}

bool TrackDrop::RenderToOwnFolder(std::vector<std::string>* files) {
    if (busy_)
        return false;
    if (writes_ == 0) {
        const std::string folder = writer_.newFolder();
        if (folder.empty() || !Write(folder))
            return false;
    }
    if (!outcome_.whole)
        return false;
    *files = outcome_.files;
    return true;
}

void DragTracks(QWidget* source, const std::shared_ptr<TrackDrop>& drop, const QPixmap& pointer) {
    if (drop == nullptr || drop->Names().empty())
        return;
    const std::string suggested = drop->Names().front();
    // Qt keeps the drag after the drop for the target's late requests, and deletes it itself.
    auto* drag = new QDrag(source);
    drag->setMimeData(new TrackMimeData(drop));
    drag->setPixmap(pointer);
    drag->setHotSpot(QPoint(pointer.width() / 2, pointer.height() / 2));
    XdsBeginDrag(drop.get(), suggested);
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    XdsEndDrag(action != Qt::IgnoreAction);
}
