#include "cddb/lookup.h"

#include <algorithm>
#include <string>

#include "cddb/cache.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "ui/prompt.h"

namespace {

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
    s->drive = static_cast<std::uint32_t>(ReadIntSetting(hini, SettingId::GeneralCdRom));
    CloseSettings(hini);
    return true;
}

void PostStatus(Hwnd dialog, const char* text, std::uint32_t colour) {
    PostMsg(dialog, UM_CDDB_STATUS, reinterpret_cast<MsgParam>(text), colour);
}

void PostText(Hwnd dialog, std::uint32_t msg, const std::string& text) {
    char* copy = CopyPayloadText(text.c_str());
    if (copy != nullptr) {
        PostMsg(dialog, msg, reinterpret_cast<MsgParam>(copy), 0);
    }
}

void DeliverTexts(Hwnd dialog, const CddbSession& session) {
    std::uint32_t count = std::min<std::uint32_t>(session.trackCount, kCddbTrackTexts);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto& title = session.tracks[i].title;
        if (title) {
            char* copy = CopyPayloadText(title->c_str());
            if (copy != nullptr) {
                PostMsg(dialog, UM_SET_TRACK_NAME, i, reinterpret_cast<MsgParam>(copy));
            }
        }
    }
    if (session.artist) {
        PostText(dialog, UM_SET_ARTIST, *session.artist);
    }
    if (session.discTitle) {
        PostText(dialog, UM_SET_TITLE, *session.discTitle);
    }
}

// Everything up to the close request. Returns where the texts are to be delivered from: true
// when the session holds a record (from the cache or the server).
bool RunLookup(Hwnd dialog, CddbSession* session) {
    LookupSettings s;
    if (!ReadLookupSettings(&s)) {
        return false;
    }
    PostStatus(dialog, kLookupConnecting, kLookupConnectingColour);

    CddbMatch match;
    if (CddbReadLocal(session, s.drive, &match) == 1) {
        PostText(dialog, UM_SET_GENRE, match.category);
        return true;
    }

    if (s.useHttp != 0) {
        std::string serverUrl = "http://" + s.httpServer;
        std::string proxyUrl;
        if (s.useProxy != 0) {
            proxyUrl = "http://" + s.proxyServer + ":" + std::to_string(s.proxyPort);
        }
        CddbOpenHttp(session, serverUrl.c_str(), s.useProxy != 0 ? proxyUrl.c_str() : nullptr,
                     s.httpDir.c_str());
    } else if (NetConnect(&session->connection, s.server.c_str(),
                          static_cast<std::uint16_t>(s.port)) == 0) {
        return false;  // the transport has reported why
    }

    PostStatus(dialog, kLookupReceivingLogin, kLookupReceivingLoginColour);
    CddbReadBanner(session);
    PostStatus(dialog, kLookupSendingQuery, kLookupSendingQueryColour);
    CddbHello(session, s.userName.c_str(), s.hostName.c_str());

    PostStatus(dialog, kLookupQuerying, kLookupQueryingColour);
    if (CddbQuery(session, s.drive, &match) == -1) {
        MessageBoxRequest box;
        box.owner = HWND_DESKTOP;
        box.caption = kLookupNotFoundCaption;
        box.text = kLookupNotFoundText;
        box.style = MB_OK | MB_INFORMATION | MB_MOVEABLE;
        PromptMessageBox(box);
        return false;
    }
    PostText(dialog, UM_SET_GENRE, match.category);
    CddbReadRecord(session, match.category, match.discId);
    return true;
}

}  // namespace

void CddbLookupThread(CddbLookupStart start) {
    if (start.session && RunLookup(start.dialog, start.session.get())) {
        DeliverTexts(start.dialog, *start.session);
    }
    PostMsg(start.dialog, WM_CLOSE, 0, 0);
}

std::thread StartCddbLookup(Hwnd dialog, std::shared_ptr<CddbSession> session) {
    return std::thread(CddbLookupThread, CddbLookupStart{dialog, std::move(session)});
}
