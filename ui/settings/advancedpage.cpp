/*
 * Fills the page's fields from the stored settings, writes them back through Save, and runs the
 * read offset search. FindOffset starts a worker that fills a Search object; a timer on the page's
 * thread calls ShowSearch, which shows progress from the object's atomics and hands over to
 * SearchEnded once the worker has set its finished flag. search_ is non-null from a successful
 * start until SearchEnded takes it, so it doubles as the mark that a search is running. A found
 * offset goes into a spin box, and reaches the settings through Save.
 */
#include "ui/settings/advancedpage.h"

#include <QCheckBox>
#include <QProgressDialog>
#include <QPushButton>
#include <atomic>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "cdrom/cdutils.h"
#include "grab/findoffset.h"
#include "services/prompt.h"
#include "ui/programtext.h"

namespace {

// Control ids of this page's dialog. Other pages use some of the same numbers for other controls,
// so they hold for this page alone.
constexpr int kGrabClass = 1301, kGrabDelta = 1302, kEncClass = 1303, kEncDelta = 1304;
constexpr int kSecBurst = 1305, kSecRetry = 1306, kSpinDelay = 1307, kJittRetry = 1308;
constexpr int kAutoPriority = 1211, kJitter = 1212, kContAfterFail = 1213;
// The project's own: every track read twice and compared, in plain and secure mode alike.
constexpr int kTestCopy = 1234;
// The project's own: the encoder threads of a run, 0 for one per core.
constexpr int kEncoders = 1309;
constexpr int kJitterGroup = 439, kJitterLabel = 440;
constexpr int kClassLabel = 433, kDeltaLabel = 434, kEncLabel = 435, kGrabLabel = 438;
// The drive's read offset, and the search that finds it from the disc in the drive.
constexpr int kReadOffset = 1310, kFindOffset = 506;
// How often the page looks at a running search.
constexpr int kSearchPollMs = 100;

struct SpinKey {
    int id;
    SettingId key;
};
// Kept apart from the grabbing spins because automatic priority overwrites and disables these four
// and leaves the others alone.
constexpr SpinKey kPrioritySpins[] = {{kGrabClass, SettingId::AdvancedGrabClass},
                                      {kGrabDelta, SettingId::AdvancedGrabDelta},
                                      {kEncClass, SettingId::AdvancedEncClass},
                                      {kEncDelta, SettingId::AdvancedEncDelta}};
constexpr SpinKey kGrabbingSpins[] = {
    {kSecBurst, SettingId::AdvancedSecBurst},   {kSecRetry, SettingId::AdvancedSecRetry},
    {kSpinDelay, SettingId::AdvancedSpinDelay}, {kJittRetry, SettingId::AdvancedJittRetry},
    {kEncoders, SettingId::AdvancedEncoders},   {kReadOffset, SettingId::AdvancedReadOffset}};

// Gives a positive offset its plus sign: 6 becomes "+6", -12 stays "-12" and 0 stays "0".
std::string Signed(std::int32_t n) {
    return (n > 0 ? "+" : "") + std::to_string(n);
}

}  // namespace

// The search's worker and what it shares with the page: it writes only these, the page reads
// them while it polls and takes the result once finished is set and the thread joined.
struct AdvancedPage::Search {
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> done{0};
    // Stays 0 until the worker's first progress report; ShowSearch leaves the bar alone until
    // then.
    std::atomic<std::uint64_t> total{0};
    // This and the two members below are not atomic: reading them before the join would race with
    // the worker.
    int rc = kOffsetSearchDone;
    OffsetSearch result;
    MessageText why;
};

AdvancedPage::AdvancedPage(QWidget* parent) : SettingsPage(305, parent) {
    if (!Built())
        return;
    // The ranges come from the key table, so the page cannot offer what a reader refuses.
    for (const auto& spins :
         {std::span<const SpinKey>(kPrioritySpins), std::span<const SpinKey>(kGrabbingSpins)}) {
        for (const SpinKey& s : spins) {
            const SettingDef& def = SettingInfo(s.key);
            // Must come before Load, since a Qt spin box clamps a value to the range it has at
            // that moment.
            SetSpinRange(s.id, def.min, def.max);
        }
    }
    Load();
    // The clicked signal comes from the user and not from setChecked, so Load and
    // SetAutomaticPriority can set the box without calling back into the handler.
    if (QCheckBox* box = Check(kAutoPriority))
        connect(box, &QCheckBox::clicked, this, [this](bool on) { SetAutomaticPriority(on); });
    if (QCheckBox* box = Check(kJitter))
        connect(box, &QCheckBox::clicked, this, [this](bool on) { ApplyJitter(on); });
    if (auto* find = qobject_cast<QPushButton*>(Control(kFindOffset)))
        connect(find, &QPushButton::clicked, this, &AdvancedPage::FindOffset);
    poll_.setInterval(kSearchPollMs);
    connect(&poll_, &QTimer::timeout, this, &AdvancedPage::ShowSearch);
}

AdvancedPage::~AdvancedPage() {
    // The worker writes into *search_, so it must have ended before the object is freed;
    // destroying a std::thread that is still joinable would also terminate the program.
    if (search_ != nullptr) {
        // The reads stop at the next burst; the lookup ends within its time limit.
        search_->cancel.store(true);
        if (search_->thread.joinable())
            search_->thread.join();
    }
}

void AdvancedPage::FindOffset() {
    if (search_ != nullptr)
        return;
    auto search = std::make_unique<Search>();
    // The worker gets the plain pointer. It stays valid when the unique_ptr is moved into search_
    // below, because the object itself does not move.
    Search* s = search.get();
    // The stored settings: the server, the proxy, the burst and the spool directory.
    const RunSettings settings = ReadRunSettings();
    const std::uint32_t drive = ScanDrive();
    try {
        // Settings and drive are captured by value, since this function returns while the worker
        // still runs.
        s->thread = std::thread([s, settings, drive] {
            s->rc = FindReadOffset(
                drive, settings, &s->cancel,
                [s](std::uint64_t done, std::uint64_t total) {
                    s->total.store(total);
                    s->done.store(done);
                },
                &s->result, &s->why);
            // Set last, after rc, result and why are written, because the page takes it as the
            // sign that the search is over.
            s->finished.store(true);
        });
    } catch (const std::system_error&) {
        // Thread creation failed. search_ has not been set yet, so the page stays as it was and
        // the button can be tried again.
        MessageBoxRequest box;
        box.owner = Handle();
        box.caption = ProgramMessage(kMsgReadOffsetCaption);
        box.text = ProgramMessage(kMsgOffsetNoThread);
        box.style = MB_OK | MB_ERROR | MB_MOVEABLE;
        PromptMessageBox(box);
        return;
    }
    search_ = std::move(search);
    EnableControls({kFindOffset}, false);
    // A range of 0 to 0 makes a busy indicator without a percentage; ShowSearch sets a real
    // maximum once the total is known.
    progress_ =
        new QProgressDialog(Message(kMsgOffsetLookingUp), Message(kMsgCancelButton), 0, 0, this);
    progress_->setWindowTitle(Message(kMsgReadOffsetCaption));
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(0);
    // Without this and the next line the dialog would reset and hide itself on reaching its
    // maximum; SearchEnded is the one to take it down.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    // Cancelling just raises the flag. The worker ends in its own time, and the poll then notices
    // it and cleans up.
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        if (search_ != nullptr)
            search_->cancel.store(true);
    });
    progress_->show();
    poll_.start();
}

void AdvancedPage::ShowSearch() {
    if (search_ == nullptr) {
        poll_.stop();
        return;
    }
    // Tested before the progress is shown, so an ended search is wrapped up at once, whether it
    // was cancelled or not.
    if (search_->finished.load()) {
        SearchEnded();
        return;
    }
    if (progress_ == nullptr)
        return;
    const std::uint64_t total = search_->total.load();
    if (search_->cancel.load()) {
        progress_->setLabelText(Message(kMsgOffsetStopping));
    } else if (total > 0) {
        // In thousands, so the bar's int holds any disc.
        progress_->setLabelText(Message(kMsgOffsetReading));
        // For a total of 600000 the maximum is 601 and the value ends at 600. The added 1 also
        // keeps a total below 1000 from giving a maximum of 0, which would mean a busy indicator
        // again.
        progress_->setMaximum(static_cast<int>(total / 1000 + 1));
        progress_->setValue(static_cast<int>(search_->done.load() / 1000));
    }
}

void AdvancedPage::SearchEnded() {
    poll_.stop();
    // The timer is stopped and the search taken out of search_ before a box is shown: a box runs
    // an event loop, and another tick would otherwise enter this method again for the same search.
    // The local pointer frees the search on return.
    std::unique_ptr<Search> search = std::move(search_);
    // Short, since the worker has already set finished; it also makes the worker's plain members
    // readable here.
    if (search->thread.joinable())
        search->thread.join();
    if (progress_ != nullptr) {
        progress_->hide();
        progress_->deleteLater();
        progress_ = nullptr;
    }
    EnableControls({kFindOffset}, true);
    MessageBoxRequest box;
    box.owner = Handle();
    box.caption = ProgramMessage(kMsgReadOffsetCaption);
    box.style = MB_OK | MB_INFORMATION | MB_MOVEABLE;
    const OffsetSearch& found = search->result;
    // The outcomes are tested in turn: a failure, a lookup that found nothing to compare with, a
    // cancelled search, which ends without a box, and then the findings.
    if (search->rc != kOffsetSearchDone) {
        box.text =
            FormatProgramMessage(kMsgOffsetFailed, Worded(TextReader::User, search->why).c_str());
        box.style = MB_OK | MB_ERROR | MB_MOVEABLE;
    } else if (found.lookup.status != ArStatus::Found) {
        box.text = FormatProgramMessage(kMsgOffsetNothingToCompare,
                                        ArLookupText(found.lookup, TextReader::User).c_str());
    } else if (found.cancelled) {
        return;
    } else {
        std::string lines;
        for (const ArOffsetFinding& f : found.findings)
            lines += "\n" + ArOffsetText(f, TextReader::User);
        // Unread tracks are counted from 0 and shown from 1, so a 0 here is reported as track 1.
        for (std::uint32_t track : found.unread)
            lines += "\n" + FormatProgramMessage(kMsgOffsetTrackUnread, track + 1);
        ArOffsetFinding offset;
        if (FoundReadOffset(found, &offset)) {
            const std::string value = Signed(offset.offset);
            box.text =
                FormatProgramMessage(kMsgOffsetFound, value.c_str(), lines.c_str(), value.c_str());
            box.style = MB_YESNO | MB_QUERY | MB_MOVEABLE;
            // Yes changes just the field; leaving the page without a Save keeps the old offset
            // stored.
            if (PromptMessageBox(box) == MBID_YES)
                SetSpinValue(kReadOffset, offset.offset);
            return;
        }
        // Every line starts with its own line break, so the extra one puts an empty line before
        // the list; with no lines nothing is added.
        box.text = FormatProgramMessage(kMsgOffsetNoMatch,
                                        (lines.empty() ? std::string() : "\n" + lines).c_str());
    }
    PromptMessageBox(box);
}

void AdvancedPage::Load() {
    HINI hini = OpenSettings(kProfileName);
    bool jitter = ReadIntSetting(hini, SettingId::AdvancedJitterOpts, DefaultFor::Page) != 0;
    SetChecked(kJitter, jitter);
    ApplyJitter(jitter);
    SetChecked(kContAfterFail,
               ReadIntSetting(hini, SettingId::AdvancedContAfterFail, DefaultFor::Page) != 0);
    SetChecked(kTestCopy, ReadIntSetting(hini, SettingId::AdvancedTestCopy, DefaultFor::Page) != 0);
    // The grab reads the burst, retries and delay whatever the priority mode: they are shown as
    // stored, so an OK stores back what the grab used.
    for (const SpinKey& s : kGrabbingSpins)
        SetSpinValue(s.id, ReadIntSetting(hini, s.key, DefaultFor::Page));
    bool automatic = ReadIntSetting(hini, SettingId::AdvancedPrioAuto, DefaultFor::Page) != 0;
    // With automatic priority the stored values are not read: SetAutomaticPriority fills the four
    // fields from the key table.
    if (!automatic) {
        for (const SpinKey& s : kPrioritySpins)
            SetSpinValue(s.id, ReadIntSetting(hini, s.key, DefaultFor::Page));
    }
    SetAutomaticPriority(automatic);
    if (hini != 0)
        CloseSettings(hini);
}

// Turning this on replaces the four values with the key table's page defaults. Turning it off
// opens the fields but does not bring back what they held before.
void AdvancedPage::SetAutomaticPriority(bool on) {
    if (on) {
        for (const SpinKey& s : kPrioritySpins)
            SetSpinValue(s.id, SettingInfo(s.key).pageInt);
    }
    SetChecked(kAutoPriority, on);
    EnableControls({kGrabClass, kGrabDelta, kEncClass, kEncDelta, kClassLabel, kDeltaLabel,
                    kEncLabel, kGrabLabel},
                   !on);
}

void AdvancedPage::ApplyJitter(bool on) {
    EnableControls({kJitterGroup, kJitterLabel, kContAfterFail, kJittRetry}, on);
}

// The priority values are written in automatic mode too, so the defaults then shown replace any
// values stored earlier.
void AdvancedPage::Save(PageWriter& out) {
    out.Int(SettingId::AdvancedPrioAuto, Checked(kAutoPriority) ? 1 : 0);
    out.Int(SettingId::AdvancedGrabClass, SpinValue(kGrabClass));
    out.Int(SettingId::AdvancedEncClass, SpinValue(kEncClass));
    out.Int(SettingId::AdvancedGrabDelta, SpinValue(kGrabDelta));
    out.Int(SettingId::AdvancedEncDelta, SpinValue(kEncDelta));
    out.Int(SettingId::AdvancedSecBurst, SpinValue(kSecBurst));
    out.Int(SettingId::AdvancedSpinDelay, SpinValue(kSpinDelay));
    out.Int(SettingId::AdvancedSecRetry, SpinValue(kSecRetry));
    out.Int(SettingId::AdvancedJittRetry, SpinValue(kJittRetry));
    out.Int(SettingId::AdvancedJitterOpts, Checked(kJitter) ? 1 : 0);
    out.Int(SettingId::AdvancedContAfterFail, Checked(kContAfterFail) ? 1 : 0);
    out.Int(SettingId::AdvancedTestCopy, Checked(kTestCopy) ? 1 : 0);
    out.Int(SettingId::AdvancedEncoders, SpinValue(kEncoders));
    out.Int(SettingId::AdvancedReadOffset, SpinValue(kReadOffset));
}
