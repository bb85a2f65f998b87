// The front image of a release from the Cover Art Archive: one GET of BASE/release/MBID/front-500
// through libcurl (redirects followed, as the archive answers with one to where the image
// lies), at most kCoverArtMaxBytes, taken only when its first bytes are a JPEG's or a PNG's.
// Like the disc lookup it blocks its caller and opens no profile: the caller reads the settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/keys.h"
#include "settings/profile.h"

inline constexpr std::size_t kCoverArtMaxBytes = 10u << 20;

struct CoverArtSettings {
    std::string server = SettingInfo(SettingId::CoverArtServer).jobText;
    bool use = true;  // false: nothing is fetched
    std::int32_t connectTimeoutMs = 10000;
    std::int32_t timeoutMs = 30000;
    std::size_t maxBytes = kCoverArtMaxBytes;
};

// CoverArt "Server" and "Use"; hini may be 0: the defaults apply.
CoverArtSettings CoverArtReadSettings(HINI hini);

// What an image's first bytes say it is.
enum class CoverKind { None, Jpeg, Png };
// JPEG: FF D8 FF; PNG: 89 50 4E 47. Anything else (a text page, an error document) is None.
CoverKind CoverKindOf(std::string_view bytes);
// "jpg" / "png"; empty for None.
const char* CoverExtension(CoverKind kind);
// "image/jpeg" / "image/png"; empty for None.
const char* CoverMimeType(CoverKind kind);

// Result codes.
inline constexpr int kCoverFound = 0;        // image holds the picture
inline constexpr int kCoverNone = 1;         // the archive has no front image of the release
inline constexpr int kCoverSwitchedOff = 2;  // CoverArt "Use" is 0
inline constexpr int kCoverFailed = 3;       // the address, the network, the server or the body

struct CoverArtResult {
    int code = kCoverFailed;
    std::string message;  // why there is none, naming the server; empty when found
    CoverKind kind = CoverKind::None;
    std::vector<unsigned char> image;  // only with kCoverFound
};

// "BASE/release/MBID/front-500" (BASE without its trailing slashes).
std::string CoverArtUrl(const std::string& server, const std::string& releaseId);
// A MusicBrainz id: 36 characters, lower-case hex digits in groups of 8-4-4-4-12.
bool CoverArtValidReleaseId(std::string_view id);

int CoverArtFetchFront(const CoverArtSettings& settings, const std::string& releaseId,
                       CoverArtResult* result);
