#include "cddb/lookup.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "cddb/cache.h"
#include "cdrom/cdutils.h"
#include "cdrom/discnames.h"
#include "resources/texts.h"
#include "services/prompt.h"
#include "services/status.h"
#include "services/textencoding.h"
#include "services/textstore.h"
#include "settings/keys.h"
#include "settings/profile.h"

namespace {

std::atomic<int> g_runningLookups{0};

// Threads of cancelled lookups, joined once they have ended. At process exit the last ones are
// waited for: they end by the transport's time-outs and ask nobody anything.
class AbandonedLookups {
  public:
    ~AbandonedLookups() { JoinAll(); }
    void Add(std::thread thread) {
        std::lock_guard guard(lock_);
        threads_.push_back(std::move(thread));
    }
    void JoinAll() {
        std::vector<std::thread> ending;
        {
            std::lock_guard guard(lock_);
            ending.swap(threads_);
        }
        for (std::thread& t : ending) {
            if (t.joinable()) {
                t.join();
            }
        }
    }

  private:
    std::mutex lock_;
    std::vector<std::thread> threads_;
};

AbandonedLookups& Abandoned() {
    static AbandonedLookups threads;
    return threads;
}

// Lengths of the text settings as the lookup reads them (with the terminator).
constexpr std::uint32_t kSettingRoom = 256;

struct LookupSettings {
    std::string server;
    std::int32_t port = 0;
    std::int32_t useProxy = 0;
    std::int32_t useHttp = 0;
    std::string proxyServer;
    std::int32_t proxyPort = 0;
    std::string httpServer;
    std::string httpDir;
    std::string userName;
    std::string hostName;
    std::uint32_t drive = 0;
};

// Each key absent from the profile takes the table's default, so the job never starts from an
// unset value.
bool ReadLookupSettings(LookupSettings* s) {
    HINI hini = OpenSettings(kProfileName);
    if (hini == 0) {
        return false;
    }
    s->server = ReadTextSetting(hini, SettingId::CddbServer, kSettingRoom);
    s->port = ReadIntSetting(hini, SettingId::CddbPort);
    s->useProxy = ReadIntSetting(hini, SettingId::CddbUseProxy);
    s->useHttp = ReadIntSetting(hini, SettingId::CddbUseHTTP);
    if (s->useProxy != 0) {
        s->proxyServer = ReadTextSetting(hini, SettingId::CddbProxyServer, kSettingRoom);
        s->proxyPort = ReadIntSetting(hini, SettingId::CddbProxyPort);
    }
    if (s->useHttp != 0) {
        s->httpServer = ReadTextSetting(hini, SettingId::CddbHTTPServer, kSettingRoom);
        s->httpDir = ReadTextSetting(hini, SettingId::CddbHTTPDir, kSettingRoom);
    }
    s->userName = ReadTextSetting(hini, SettingId::GeneralUserName, kSettingRoom);
    s->hostName = ReadTextSetting(hini, SettingId::GeneralHostName, kSettingRoom);
    // The drive the track list was read from, so the lookup names the disc on show.
    s->drive = ScanDrive();
    CloseSettings(hini);
    return true;
}

void PostStatus(Hwnd dialog, std::int32_t message, std::uint32_t colour) {
    PostOwned(dialog, UM_CDDB_STATUS, std::make_unique<std::string>(ProgramMessage(message)),
              colour);
}

// Records come in UTF-8 or, from the older protocol levels and most stored records, in
// ISO-8859-1; the window and the file names take UTF-8.
void PostText(Hwnd dialog, std::uint32_t msg, const std::string& text) {
    PostOwned(dialog, msg, std::make_unique<std::string>(Utf8FromUtf8OrLatin1(text)));
}

void DeliverTexts(Hwnd dialog, const CddbSession& session, NamesSource source,
                  const std::string& server) {
    PostOwned(dialog, UM_NAMES_SOURCE, static_cast<MsgParam>(source),
              std::make_unique<NamesOrigin>(
                  NamesOrigin{server, source == NamesSource::Cddb ? session.cacheTrouble : ""}));
    std::uint32_t count = std::min<std::uint32_t>(session.trackCount, kCddbTrackTexts);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto& title = session.tracks[i].title;
        if (title) {
            PostOwned(dialog, UM_SET_TRACK_NAME, i,
                      std::make_unique<std::string>(Utf8FromUtf8OrLatin1(*title)));
        }
    }
    if (session.artist) {
        PostText(dialog, UM_SET_ARTIST, *session.artist);
    }
    if (session.discTitle) {
        PostText(dialog, UM_SET_TITLE, *session.discTitle);
    }
}

// True when a record gave the session any text (a 401 "no such entry" leaves it empty).
bool HoldsRecord(const CddbSession& session) {
    if (session.artist || session.discTitle)
        return true;
    return std::any_of(session.tracks.begin(), session.tracks.end(),
                       [](const CddbTrackText& t) { return t.title.has_value(); });
}

// What a lookup came to, with where its record came from.
struct LookupEnd {
    CddbLookupOutcome outcome = CddbLookupOutcome::Failed;
    NamesSource source = NamesSource::Cddb;
    std::string server;  // the CDDB server asked, for the status line
};

// The local cache: true when it holds the disc's record (the genre is posted).
bool ReadFromCache(Hwnd dialog, CddbSession* session, const LookupSettings& s) {
    CddbMatch match;
    if (CddbReadLocal(session, s.drive, &match) != 1)
        return false;
    PostText(dialog, UM_SET_GENRE, match.category);
    return true;
}

// The server, after the cache. The texts are delivered when the session holds a record, that is
// when the outcome is Found.
CddbLookupOutcome AskServer(Hwnd dialog, CddbSession* session, const LookupSettings& s) {
    if (s.useHttp != 0) {
        std::string serverUrl = "http://" + s.httpServer;
        std::string proxyUrl;
        if (s.useProxy != 0) {
            proxyUrl = "http://" + s.proxyServer + ":" + std::to_string(s.proxyPort);
        }
        CddbOpenHttp(session, serverUrl.c_str(), s.useProxy != 0 ? proxyUrl.c_str() : nullptr,
                     s.httpDir.c_str());
    } else if (NetConnect(&session->connection, s.server.c_str(), s.port) == 0) {
        return CddbLookupOutcome::Failed;  // the transport has reported why
    }

    PostStatus(dialog, kMsgLookupReceivingLogin, kLookupReceivingLoginColour);
    CddbReadBanner(session);
    PostStatus(dialog, kMsgLookupSendingQuery, kLookupSendingQueryColour);
    CddbHello(session, s.userName.c_str(), s.hostName.c_str());

    PostStatus(dialog, kMsgLookupQuerying, kLookupQueryingColour);
    CddbMatch match;
    const std::int32_t queried = CddbQuery(session, s.drive, &match);
    if (queried == -1) {
        if (session->cancelled.load() || session->unattended) {
            return CddbLookupOutcome::NotFound;  // nobody is there to read the box
        }
        if (session->matchDeclined) {
            // The user cancelled the list of matches: nothing is applied, and the status line
            // says why the window stayed as it was.
            ReportStatusMessage(kMsgLookupDeclined);
            return CddbLookupOutcome::NotFound;
        }
        MessageBoxRequest box;
        box.owner = HWND_DESKTOP;
        box.caption = ProgramMessage(kMsgCddbErrorCaption);
        box.text = ProgramMessage(kMsgLookupNotFound);
        box.style = MB_OK | MB_INFORMATION | MB_MOVEABLE;
        PromptMessageBox(box);
        return CddbLookupOutcome::NotFound;
    }
    const std::int32_t read = CddbReadRecord(session, match.category, match.discId);
    if (read != 1 || session->recordIncomplete) {
        // A read that failed or arrived in part leaves the window as it was (an incomplete
        // record has been reported): a genre without its record would look like a find.
        return CddbLookupOutcome::Failed;
    }
    PostText(dialog, UM_SET_GENRE, match.category);
    // The session goes on after a failed query, but a refused query is no result: what it left
    // is still shown, the outcome says failed.
    if (queried != 1 && !HoldsRecord(*session)) {
        return CddbLookupOutcome::Failed;
    }
    return HoldsRecord(*session) ? CddbLookupOutcome::Found : CddbLookupOutcome::NotFound;
}

// Everything up to the close request, the sources in the start's order.
LookupEnd RunLookup(const CddbLookupStart& start) {
    LookupEnd end;
    CddbSession* session = start.session.get();
    LookupSettings s;
    if (!ReadLookupSettings(&s)) {
        return end;
    }
    end.server = s.useHttp != 0 ? s.httpServer : s.server;
    auto asked = [&](bool cacheOnly) -> std::optional<CddbLookupOutcome> {
        if (!start.before)
            return std::nullopt;
        return start.before(start.dialog, cacheOnly);
    };
    if (start.cachesFirst) {
        if (auto outcome = asked(true))
            return {*outcome, NamesSource::None, {}};
    } else if (auto outcome = asked(false)) {
        return {*outcome, NamesSource::None, {}};
    }
    PostStatus(start.dialog, kMsgLookupConnecting, kLookupConnectingColour);
    if (ReadFromCache(start.dialog, session, s)) {
        return {CddbLookupOutcome::Found, NamesSource::CddbCache, {}};
    }
    if (!start.online) {
        return {CddbLookupOutcome::NotFound, NamesSource::None, {}};
    }
    if (start.cachesFirst) {
        if (auto outcome = asked(false))
            return {*outcome, NamesSource::None, {}};
    }
    end.outcome = AskServer(start.dialog, session, s);
    return end;
}

}  // namespace

void CddbLookupThread(CddbLookupStart start) {
    CddbLookupOutcome outcome = CddbLookupOutcome::Failed;
    if (start.session) {
        const LookupEnd end = RunLookup(start);
        outcome = end.outcome;
        // Another source that answered has posted its own names.
        if (end.source != NamesSource::None &&
            (outcome == CddbLookupOutcome::Found || HoldsRecord(*start.session))) {
            DeliverTexts(start.dialog, *start.session, end.source, end.server);
        }
    }
    PostMsg(start.dialog, WM_CLOSE, static_cast<MsgParam>(outcome), 0);
}

std::thread StartCddbLookup(Hwnd dialog, std::shared_ptr<CddbSession> session) {
    CddbLookupStart start;
    start.dialog = dialog;
    start.session = std::move(session);
    return StartCddbLookup(std::move(start));
}

std::thread StartCddbLookup(CddbLookupStart start) {
    g_runningLookups.fetch_add(1);
    const Hwnd dialog = start.dialog;
    try {
        return std::thread(
            [](CddbLookupStart start) {
                // The thread's share of the session (the whole of it once the dialog was
                // cancelled) goes with the call, before the lookup counts as ended.
                CddbLookupThread(std::move(start));
                g_runningLookups.fetch_sub(1);
            },
            std::move(start));
    } catch (const std::system_error&) {
        g_runningLookups.fetch_sub(1);
        PostMsg(dialog, WM_CLOSE, 0, 0);
        return std::thread();
    }
}

bool CddbLookupRunning() {
    if (g_runningLookups.load() > 0) {
        return true;
    }
    Abandoned().JoinAll();
    return false;
}

void AbandonCddbLookup(std::thread thread) {
    if (thread.joinable()) {
        Abandoned().Add(std::move(thread));
    }
}
