#include "ui/progressdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "cdrom/cdutils.h"
#include "services/prompt.h"
#include "ui/controls/progressbar.h"
#include "ui/messageboxes.h"
#include "ui/programtext.h"
#include "ui/template.h"
#include "ui/tracklist.h"
#include "ui/windowplacement.h"

namespace {

ProgressDialog* g_active = nullptr;

}  // namespace

WriteParams& WriteParamBlock() {
    static WriteParams block;
    return block;
}

ProgressDialog::ProgressDialog(const WriteParams& params, const TrackList* list, QWidget* owner)
    : QDialog(owner) {
    SetControlId(this, kProgressDialogId);
    setModal(true);
    DialogTemplate t;
    built_ = LoadDialogTemplate(QString::number(kProgressDialogId), t) && BuildControls(this, t);
    setWindowTitle(t.title);
    setFixedSize(size());
    if (auto* cancel = qobject_cast<QPushButton*>(FindControl(this, kCancelButton))) {
        cancel->setDefault(true);
        // Any command of the dialog is a close request. The flag is set at once: the request
        // waits behind every progress report already queued, and the track may end meanwhile.
        connect(cancel, &QPushButton::clicked, this, [this] {
            run_.Cancel();
            PostMsg(Handle(), WM_CLOSE, 0, 0);
        });
    }

    runParams_.window = Handle();
    runParams_.drive = ScanDrive();
    runParams_.directory = params.directory;
    runParams_.makeDirectory = params.makeDirectory;
    runParams_.makeBase = params.makeBase;
    runParams_.discTitle = params.discTitle;
    runParams_.artist = params.artist;
    runParams_.year = params.year;
    runParams_.genre = params.genre;
    runParams_.settings = params.settings;
    runParams_.names = params.names;
    if (list == nullptr || params.first == nullptr)
        return;
    const int first = IndexOfTrack(list, params.first);
    auto track = [&params](int i, const QString& name) {
        const auto index = static_cast<std::uint32_t>(i);
        return GrabRunTrack{index, name.toStdString(),
                            params.names ? TrackArtistOf(*params.names, index) : std::string()};
    };
    if (params.single) {
        if (first < list->Count())
            tracks_.push_back(track(first, params.first->name));
        return;
    }
    for (int i = first; i < list->Count(); ++i) {
        if (list->IsSelected(i))
            tracks_.push_back(track(i, list->At(i)->name));
    }
}

ProgressDialog::~ProgressDialog() {
    if (g_active == this)
        g_active = nullptr;
}

ProgressDialog* ProgressDialog::Active() {
    return g_active;
}

bool ProgressDialog::Start() {
    if (!built_)
        return false;
    switch (run_.Build(runParams_, tracks_)) {
        case GrabRunBuild::Empty:
            if (tracks_.empty()) {
                // A write with nothing selected says so rather than doing nothing.
                WarnNothingSelected();
            }
            return false;
        case GrabRunBuild::DuplicateName: {
            MessageBoxRequest box;
            box.owner = HWND_DESKTOP;
            box.caption = ProgramMessage(kMsgWritingTrackCaption);
            box.text = run_.Refusal();
            box.style = MB_OK | MB_ERROR | MB_MOVEABLE;
            PromptMessageBox(box);
            return false;
        }
        case GrabRunBuild::Ready:
            break;
    }
    if (!run_.Start())
        return false;
    g_active = this;
    // The first track is named before its first report.
    ShowJob(0);
    SetText(kAccurateRipText,
            Message(runParams_.settings.accurateRip.lookup != 0 ? kMsgArLookedUpLater
                                                                : kMsgArTurnedOffRow));
    return true;
}

void ProgressDialog::SetText(int id, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(FindControl(this, id)))
        label->setText(text);
}

void ProgressDialog::ShowJob(std::uint32_t job) {
    if (job == shownJob_ || job >= run_.JobCount())
        return;
    shownJob_ = job;
    meter_.StartTrack();
    SetText(kSongNameText, QString::fromUtf8(run_.Job(job).name));
    SetText(kTrackOfTracksText,
            FormattedMessage(kMsgTrackOfTracks, job + 1, static_cast<unsigned>(run_.JobCount())));
}

void ProgressDialog::ShowProgress(const GrabProgress& progress) {
    ShowJob(progress.job);
    if (progress.check == 1)
        SetText(kAccurateRipText, Message(kMsgArLookingUp));
    else if (progress.check == 2)
        SetText(kAccurateRipText, Message(kMsgArReadingAgain));
    // The whole run: its share, and its speed and estimate once a second.
    GrabProgress whole;
    whole.sectorsDone = static_cast<std::uint32_t>(progress.runDone);
    whole.sectorsTotal = static_cast<std::uint32_t>(progress.runTotal);
    const GrabProgressTexts run = runMeter_.Update(whole);
    if (run.timed || runText_.isEmpty()) {
        // Short enough for the row: the share, the speed as a factor, the estimate.
        runText_ = QString::number(run.percent) + " %";
        if (run.timed) {
            const QString speed = QString::fromStdString(run.speed);
            const qsizetype open = speed.indexOf('('), close = speed.indexOf(')');
            if (open >= 0 && close > open)
                runText_ += ", " + speed.mid(open + 1, close - open - 1);
            runText_ = FormattedMessage(kMsgRunEta, runText_.toUtf8().constData(),
                                        run.hasEta ? run.eta.c_str() : "--");
        }
        SetText(kRunText, runText_);
    }
    if (auto* bar = qobject_cast<ProgressBar*>(FindControl(this, kRunProgressBar)))
        bar->SetPos(run.percent);
    GrabProgressTexts view = meter_.Update(progress);
    if (view.timed) {
        SetText(kSpeedText, QString::fromStdString(view.speed));
        SetText(kTimeText, QString::fromStdString(view.time));
        if (view.hasEta)
            SetText(kEtaText, QString::fromStdString(view.eta));
    }
    SetText(kSectorText, QString::fromStdString(view.sectors));
    // A plain read compares nothing, so it has nothing to count: it says so rather than
    // showing zeros that would look like a clean verified read.
    QString reads = view.corrections.empty() ? Message(kMsgReadsNotVerified)
                                             : QString::fromStdString(view.corrections);
    if (!view.pass.empty())
        reads = FormattedMessage(kMsgPassAndReads, view.pass.c_str(), reads.toUtf8().constData());
    SetText(kCorrectionsText, reads);
    if (auto* bar = qobject_cast<ProgressBar*>(FindControl(this, kGrabProgressBar)))
        bar->SetPos(view.percent);
}

void ProgressDialog::RequestClose() {
    run_.Cancel();
    // A box the grab is waiting on (overwrite, read error) is answered with its escape button,
    // so a close that comes from a signal is not left waiting for a click.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box != nullptr && box->parentWidget() == this)
            box->close();
    }
    if (run_.Running()) {
        // The reader ends before its next burst (or once the user has answered the box it may
        // be showing), the encoders at their next chunk; the run's last UM_GRAB_DONE ends the
        // dialog.
        closing_ = true;
        return;
    }
    done(QDialog::Rejected);
}

bool ProgressDialog::event(QEvent* e) {
    if (e->type() != ProgramMessageEvent::EventType())
        return QDialog::event(e);
    auto* message = static_cast<ProgramMessageEvent*>(e);
    const PostedMessage& m = message->Message();
    switch (m.msg) {
        case UM_GRAB_PROGRESS:
            if (auto progress = message->TakePayload<GrabProgress>())
                ShowProgress(*progress);
            break;
        case UM_GRAB_DONE:
            // A track has ended (mp1 its job + 1); 0: the run has.
            if (m.mp1 == 0) {
                run_.Finished();
                // The run's last word: what the database said of it.
                if (run_.ArAsked())
                    SetText(kAccurateRipText, QString::fromStdString(run_.ArSummaryWords()));
                done(QDialog::Rejected);
            }
            break;
        case WM_CLOSE:
            RequestClose();
            break;
        default:
            break;
    }
    return true;  // the event releases a payload not taken
}

void ProgressDialog::reject() {
    // Escape: a close request like Cancel.
    RequestClose();
}

void ProgressDialog::closeEvent(QCloseEvent* e) {
    e->ignore();
    RequestClose();
}

WriteOutcome RunProgressDialog(QWidget* owner, const TrackList* list) {
    WriteOutcome outcome;
    ProgressDialog dialog(WriteParamBlock(), list, owner);
    if (!dialog.Start())
        return outcome;
    CenterInParent(&dialog);
    dialog.exec();
    const GrabRun& run = dialog.Run();
    // A chosen data track that was left out makes the write less than the selection.
    outcome.whole = run.AllGood() && run.Skipped() == 0;
    for (std::size_t i = 0; i < run.JobCount(); ++i) {
        if (!run.Job(i).report.file.empty())
            outcome.files.push_back(run.Job(i).report.file);
    }
    return outcome;
}
