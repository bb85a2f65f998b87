/*
 * Builds the callback that asks MusicBrainz for the names of the disc in the drive. Each call
 * reads the settings and the disc afresh, so a change between two lookups is seen. An empty result
 * passes the lookup on to CDDB, while a value settles it: Found once the names are posted to the
 * dialog, NotFound when a choice was declined or left open.
 */
#include "ui/namessource.h"

#include "cddb/session.h"
#include "musicbrainz/names.h"
#include "resources/texts.h"
#include "services/prompt.h"
#include "services/status.h"
#include "services/textstore.h"
#include "settings/profile.h"

namespace {

// Each step formats the text so far into a larger message, so with both a cover message and a
// note, the note is joined to the text that already explains the front image.
std::string FoundText(const MbNamesResult& result) {
    std::string text = ProgramMessage(result.names.source == NamesSource::MusicBrainzCache
                                          ? kMsgNamesFromMusicBrainzKept
                                          : kMsgNamesFromMusicBrainz);
    if (!result.coverMessage.empty())
        text = FormatProgramMessage(kMsgNoFrontImage, text.c_str(), result.coverMessage.c_str());
    if (!result.note.empty())
        text = FormatProgramMessage(kMsgTextAndNote, text.c_str(), result.note.c_str());
    return text;
}

}  // namespace

CddbNamesSource MusicBrainzNamesSource(std::shared_ptr<CddbSession> session, bool interactive,
                                       std::shared_ptr<std::atomic<bool>> said) {
    // The session and the flag are captured as shared pointers, so they live as long as the
    // callback, even after the caller has let go of them.
    return [session, interactive, said](Hwnd dialog,
                                        bool cacheOnly) -> std::optional<CddbLookupOutcome> {
        HINI hini = OpenSettings(kProfileName);
        MbSettings settings = MbReadSettings(hini);
        const CoverArtSettings cover = CoverArtReadSettings(hini);
        if (hini != 0)
            CloseSettings(hini);
        // Both groups of settings are local copies by now, and the profile is closed before the
        // disc is read or MusicBrainz asked.
        if (!settings.use)
            return std::nullopt;
        settings.cacheOnly = cacheOnly;
        DiscInfo disc;
        if (_CduGetDiscInfo(ScanDrive(), &disc) != CDU_OK)
            return std::nullopt;  // CDDB re-reads the disc and says what is wrong
        // After a cancel nothing is reported and the flag stays as it was, so the flag stands for
        // a text that was really passed to the status line.
        auto say = [&](const std::string& text) {
            if (session->cancelled.load())
                return;
            ReportStatus("%s", text.c_str());
            if (said)
                said->store(true);
        };
        if (!cacheOnly)
            PostOwned(dialog, UM_CDDB_STATUS,
                      std::make_unique<std::string>(ProgramMessage(kMsgAskingMusicBrainz)),
                      kAskingMusicBrainzColour);
        MbReleaseChooser choose;
        // Without interaction the chooser stays empty, and no prompt can come from here.
        if (interactive) {
            choose = [session](const std::vector<std::string>& summaries) {
                // A cancelled session answers -1, the same as a user who declines, without opening
                // the dialog.
                if (session->cancelled.load())
                    return -1;
                ChoiceRequest request;
                request.owner = HWND_DESKTOP;
                request.dialogId = kReleaseChoiceId;
                request.caption = ProgramMessage(kMsgReleaseChoiceCaption);
                request.lines = summaries;
                return PromptChoice(request);
            };
        }
        MbNamesResult result;
        switch (MbNamesOfDisc(settings, cover, disc, choose, &result)) {
            case kMbFound: {
                PostOwned(dialog, UM_SET_DISC_NAMES,
                          std::make_unique<PostedNames>(
                              PostedNames{std::move(result.names), FoundText(result)}));
                return CddbLookupOutcome::Found;
            }
            case kMbDeclined:
            case kMbUnchosen:
                // A choice the user made, or one left to Search: CDDB is not asked instead.
                say(result.message);
                return CddbLookupOutcome::NotFound;
            // Passed on to CDDB without a word, unlike the failures below.
            case kMbSwitchedOff:
                return std::nullopt;
            default:
                // Not kept yet is no news after a scan; anything else is said, and CDDB asked.
                if (!cacheOnly)
                    say(FormatProgramMessage(kMsgAskingCddbAfter, result.message.c_str()));
                return std::nullopt;
        }
    };
}
