// MusicBrainz as the source the program asks before CDDB, on the lookup's thread: the hook handed
// to the CDDB lookup job (CddbNamesSource), and the names it posts. Both the Search dialog and the
// lookup that follows a scan use it.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "cddb/lookup.h"
#include "cdrom/discnames.h"

struct CddbSession;

// The payload of UM_SET_DISC_NAMES: the names, and what the status line says once they are in
// the window ("Names from MusicBrainz", and why the release has no front image).
struct PostedNames {
    DiscNames names;
    std::string status;
};

// The colour of kMsgAskingMusicBrainz in the connection dialog.
inline constexpr std::uint32_t kAskingMusicBrainzColour = 0xBA478F;

// The hook. session: the lookup's (its cancelled flag is looked at before the user is asked).
// interactive: several releases are offered as dialog 208, and each failure is said on the
// status line; otherwise (after a scan) nobody is asked and a kept reply alone answers while
// cacheOnly. said, when given, is set once the hook has put a text on the status line.
CddbNamesSource MusicBrainzNamesSource(std::shared_ptr<CddbSession> session, bool interactive,
                                       std::shared_ptr<std::atomic<bool>> said = nullptr);
