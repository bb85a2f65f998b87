/*
 * Fetches a release's front cover over HTTP and works out from the bytes which picture format it
 * is. CoverArtFetchFront checks the switch, the release id and the server address before it sends
 * a request, then sorts the reply by transfer result, HTTP status and content. Each way out leaves
 * a code in the result, and each one but success also a message for the user.
 */
#include "musicbrainz/coverart.h"

#include "musicbrainz/httpget.h"
#include "resources/texts.h"
#include "services/textstore.h"

namespace {

constexpr std::uint32_t kServerRoom = 256;
// The archive redirects to its storage, which may redirect once more.
constexpr long kMaxRedirects = 5;

std::string ServerName(const CoverArtSettings& s) {
    return FormatProgramMessage(kMsgCoverServer, MbTrimmedAddress(s.server).c_str());
}

}  // namespace

// Sets only the server and the switch; the timeouts and the size limit keep the defaults of
// CoverArtSettings.
CoverArtSettings CoverArtReadSettings(HINI hini) {
    CoverArtSettings s;
    s.server = ReadTextSetting(hini, SettingId::CoverArtServer, kServerRoom);
    s.use = ReadIntSetting(hini, SettingId::CoverArtUse) != 0;
    return s;
}

// Tells the format by the leading signature bytes. Each size test comes before the bytes are
// indexed, so an empty or very short body gives None.
CoverKind CoverKindOf(std::string_view bytes) {
    // The cast matters where char is signed: a byte of 0xFF would otherwise compare as -1 and
    // never match.
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF)
        return CoverKind::Jpeg;
    if (bytes.size() >= 4 && at(0) == 0x89 && at(1) == 0x50 && at(2) == 0x4E && at(3) == 0x47)
        return CoverKind::Png;
    return CoverKind::None;
}

// The empty string for None is an extension MbCoverCacheFileName refuses, so a body of unknown
// format gets no cache name.
const char* CoverExtension(CoverKind kind) {
    switch (kind) {
        case CoverKind::Jpeg:
            return "jpg";
        case CoverKind::Png:
            return "png";
        default:
            return "";
    }
}

const char* CoverMimeType(CoverKind kind) {
    switch (kind) {
        case CoverKind::Jpeg:
            return "image/jpeg";
        case CoverKind::Png:
            return "image/png";
        default:
            return "";
    }
}

// Puts the id into the path unescaped, so callers must check it with CoverArtValidReleaseId first,
// as CoverArtFetchFront does.
std::string CoverArtUrl(const std::string& server, const std::string& releaseId) {
    return MbTrimmedAddress(server) + "/release/" + releaseId + "/front-500";
}

// Accepts 36 characters in groups of 8-4-4-4-12, with hyphens at indexes 8, 13, 18 and 23 and
// lower-case hex digits elsewhere. Upper-case digits are refused. No slash or dot can get through,
// which lets the id stand in both a URL and a file name.
bool CoverArtValidReleaseId(std::string_view id) {
    if (id.size() != 36)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The result is reset first, so nothing from an earlier fetch survives. Failures that set only a
// message return the code a fresh CoverArtResult starts with; switched off, no cover and found
// have codes of their own.
int CoverArtFetchFront(const CoverArtSettings& settings, const std::string& releaseId,
                       CoverArtResult* result) {
    *result = CoverArtResult();
    if (!settings.use) {
        result->code = kCoverSwitchedOff;
        result->message = ProgramMessage(kMsgCoverSwitchedOff);
        return result->code;
    }
    if (!CoverArtValidReleaseId(releaseId)) {
        result->message = FormatProgramMessage(kMsgCoverBadId, releaseId.c_str());
        return result->code;
    }
    std::string why;
    if (!MbHttpAddressUsable(settings.server, &why)) {
        result->message =
            FormatProgramMessage(kMsgMbWhy, ServerName(settings).c_str(), why.c_str());
        return result->code;
    }
    MbHttpRequest request;
    request.url = CoverArtUrl(settings.server, releaseId);
    request.accept = "image/jpeg, image/png";
    request.maxRedirects = kMaxRedirects;
    request.connectTimeoutMs = settings.connectTimeoutMs;
    request.timeoutMs = settings.timeoutMs;
    request.maxBytes = settings.maxBytes;
    MbHttpReply reply;
    switch (MbHttpGet(request, &reply, &why)) {
        case kMbHttpOk:
            break;
        case kMbHttpTooLarge:
            result->message =
                FormatProgramMessage(kMsgCoverTooLarge, ServerName(settings).c_str(),
                                     releaseId.c_str(), MbSizeText(settings.maxBytes).c_str());
            return result->code;
        default:
            result->message =
                FormatProgramMessage(kMsgMbWhy, ServerName(settings).c_str(), why.c_str());
            return result->code;
    }
    // Tested ahead of the other statuses because a release without a front image is an ordinary
    // answer, and callers can tell it from a failure by its code.
    if (reply.status == 404) {
        result->code = kCoverNone;
        result->message =
            FormatProgramMessage(kMsgCoverNone, ServerName(settings).c_str(), releaseId.c_str());
        return result->code;
    }
    if (reply.status != 200) {
        result->message = FormatProgramMessage(kMsgCoverHttpStatus, ServerName(settings).c_str(),
                                               releaseId.c_str(), static_cast<int>(reply.status));
        return result->code;
    }
    // The body decides, not the declared content type: an error page sent with status 200 as
    // image/jpeg is still refused. The declared type only makes the message more exact.
    const CoverKind kind = CoverKindOf(reply.body);
    if (kind == CoverKind::None) {
        result->message =
            reply.contentType.empty()
                ? FormatProgramMessage(kMsgCoverNotPicture, ServerName(settings).c_str(),
                                       releaseId.c_str())
                : FormatProgramMessage(kMsgCoverNotPictureType, ServerName(settings).c_str(),
                                       releaseId.c_str(), reply.contentType.c_str());
        return result->code;
    }
    // The code, kind and image are set together only here, so a result that is not kCoverFound
    // carries no image bytes.
    result->code = kCoverFound;
    result->kind = kind;
    result->image.assign(reply.body.begin(), reply.body.end());
    return result->code;
}
