// The program's own string and message tables: the built-in texts of the message catalogue.
// A national-language library carries the same numbers with translated texts.
#pragma once

#include <cstdint>
#include <span>

struct BuiltInText {
    std::int32_t number;
    const char* text;
};

// Messages the program's code shows by number.
inline constexpr std::int32_t kMsgPlayingTrack = 2050;       // "Playing track %u"
inline constexpr std::int32_t kMsgLookupDeclined = 2051;     // the list of matches cancelled
inline constexpr std::int32_t kMsgNoProfile = 2052;          // "no profile %s in %s"
inline constexpr std::int32_t kMsgFirstCddbCategory = 2060;  // "Blues" .. "Soundtrack"

// Lists of items (track numbers): "3, 5" and "5 and 7".
inline constexpr std::int32_t kMsgListComma = 2071;
inline constexpr std::int32_t kMsgListPair = 2072;

// The main window: the track list's columns and default names, the year list, boxes.
inline constexpr std::int32_t kMsgColumnTrackName = 2100;
inline constexpr std::int32_t kMsgColumnTrackTime = 2101;
inline constexpr std::int32_t kMsgColumnSectorStart = 2102;
inline constexpr std::int32_t kMsgColumnTotalSectors = 2103;
inline constexpr std::int32_t kMsgAudioTrackName = 2104;
inline constexpr std::int32_t kMsgDataTrackName = 2105;
inline constexpr std::int32_t kMsgYearNone = 2106;
inline constexpr std::int32_t kMsgNothingSelected = 2107;
inline constexpr std::int32_t kMsgWarningCaption = 2108;

// Where the disc's names came from, and the lookups' states.
inline constexpr std::int32_t kMsgNamesFromMusicBrainz = 2150;
inline constexpr std::int32_t kMsgNamesFromMusicBrainzKept = 2151;
inline constexpr std::int32_t kMsgNoFrontImage = 2152;
inline constexpr std::int32_t kMsgTextAndNote = 2153;
inline constexpr std::int32_t kMsgAskingCddbAfter = 2154;
inline constexpr std::int32_t kMsgReleaseChoiceCaption = 2155;
inline constexpr std::int32_t kMsgAskingMusicBrainz = 2156;
inline constexpr std::int32_t kMsgNamesFromCddbCache = 2157;
inline constexpr std::int32_t kMsgNamesFromCddbServer = 2158;
inline constexpr std::int32_t kMsgNamesFromCddb = 2159;
inline constexpr std::int32_t kMsgNamesNotApplied = 2160;
inline constexpr std::int32_t kMsgNobodyKnowsDisc = 2161;
inline constexpr std::int32_t kMsgNamesLookupRunning = 2162;
inline constexpr std::int32_t kMsgLookupStillRunning = 2163;
inline constexpr std::int32_t kMsgLookupConnecting = 2164;
inline constexpr std::int32_t kMsgLookupReceivingLogin = 2165;
inline constexpr std::int32_t kMsgLookupSendingQuery = 2166;
inline constexpr std::int32_t kMsgLookupQuerying = 2167;
inline constexpr std::int32_t kMsgLookupNotFound = 2168;
inline constexpr std::int32_t kMsgCddbErrorCaption = 2169;

std::span<const BuiltInText> BuiltInStrings();
std::span<const BuiltInText> BuiltInMessages();
// The built-in string (strings != 0) or message with that number; an empty text when the table
// has none.
const char* FindBuiltInText(std::int32_t number, int strings);
