// The program's own string and message tables: the built-in texts of the message catalogue.
// A national-language library carries the same numbers with translated texts.
#pragma once

#include <cstdint>
#include <span>

// One row of a table. It owns nothing: the characters must outlive the row, which string literals
// do. As a plain aggregate it can be written as {number, text} in a constexpr array, so the tables
// are complete before any code runs, and the order of the two members must stay as it is.
struct BuiltInText {
    // The key of the row, compared for equality only. It must be unique within its table and equal
    // to the constant below that the calling code uses; a change on one side alone makes the
    // lookup give an empty text.
    std::int32_t number;
    // A zero-terminated text, not null in the built-in rows. It may hold printf-style conversions
    // and line breaks, so it is a pattern to fill rather than a finished text whenever a percent
    // sign stands in it.
    const char* text;
};

// Messages the program's code shows by number.
inline constexpr std::int32_t kMsgPlayingTrack = 2050;       // "Playing track %u"
// These constants are known at compile time, so they can serve as case labels, where two equal
// numbers in one switch would be refused. Outside a switch nothing compares them with each other.
inline constexpr std::int32_t kMsgLookupDeclined = 2051;     // the list of matches cancelled
// Two texts, first the profile's name and then the place where it was sought. Both are %s, so
// arguments in the wrong order compile and only make the sentence wrong.
inline constexpr std::int32_t kMsgNoProfile = 2052;          // "no profile %s in %s"
// The base of a run of eleven: index 0 is 2060 and index 10 is 2070, so index 5 gives 2065,
// "Jazz". The index must be checked first, because 11 would reach 2071, which is the list pattern
// "%s, %s" and not a category.
inline constexpr std::int32_t kMsgFirstCddbCategory = 2060;  // "Blues" .. "Soundtrack"

// Lists of items (track numbers): "3, 5" and "5 and 7".
inline constexpr std::int32_t kMsgListComma = 2071;
// The result of one list pattern can be the first argument of the next. For 3, 5 and 7,
// kMsgListComma makes "3, 5" from the first two, and this one then makes "3, 5 and 7". Numbers
// have to be turned into text beforehand, since both conversions are %s.
inline constexpr std::int32_t kMsgListPair = 2072;

// The main window: the track list's columns and default names, the year list, boxes.
inline constexpr std::int32_t kMsgColumnTrackName = 2100;
inline constexpr std::int32_t kMsgColumnTrackTime = 2101;
inline constexpr std::int32_t kMsgColumnSectorStart = 2102;
inline constexpr std::int32_t kMsgColumnTotalSectors = 2103;
// Takes one signed number, the track's. Two spaces stand before the %d here and in
// kMsgDataTrackName, so code that compares a name with the default one must build it from the same
// text.
inline constexpr std::int32_t kMsgAudioTrackName = 2104;
inline constexpr std::int32_t kMsgDataTrackName = 2105;
inline constexpr std::int32_t kMsgYearNone = 2106;
inline constexpr std::int32_t kMsgNothingSelected = 2107;
inline constexpr std::int32_t kMsgWarningCaption = 2108;

// Where the disc's names came from, and the lookups' states.
inline constexpr std::int32_t kMsgNamesFromMusicBrainz = 2150;
inline constexpr std::int32_t kMsgNamesFromMusicBrainzKept = 2151;
// The first %s takes a finished text and the second the reason: with kMsgNamesFromMusicBrainz it
// starts "Names from MusicBrainz; no front image: ".
inline constexpr std::int32_t kMsgNoFrontImage = 2152;
// The same pattern as kMsgRunParts under a number of its own, so changing one leaves the other as
// it was.
inline constexpr std::int32_t kMsgTextAndNote = 2153;
inline constexpr std::int32_t kMsgAskingCddbAfter = 2154;
inline constexpr std::int32_t kMsgReleaseChoiceCaption = 2155;
inline constexpr std::int32_t kMsgAskingMusicBrainz = 2156;
inline constexpr std::int32_t kMsgNamesFromCddbCache = 2157;
// This one names the source in brackets and needs an argument; kMsgNamesFromCddb is the form
// without one.
inline constexpr std::int32_t kMsgNamesFromCddbServer = 2158;
inline constexpr std::int32_t kMsgNamesFromCddb = 2159;
// The text quotes the command "Search in CDDB base". If that command gets another name, this text
// has to follow.
inline constexpr std::int32_t kMsgNamesNotApplied = 2160;
inline constexpr std::int32_t kMsgNobodyKnowsDisc = 2161;
inline constexpr std::int32_t kMsgNamesLookupRunning = 2162;
// Not the same case as kMsgNamesLookupRunning: there a lookup is in progress, here one was
// cancelled but has not ended yet.
inline constexpr std::int32_t kMsgLookupStillRunning = 2163;
inline constexpr std::int32_t kMsgLookupConnecting = 2164;
inline constexpr std::int32_t kMsgLookupReceivingLogin = 2165;
inline constexpr std::int32_t kMsgLookupSendingQuery = 2166;
inline constexpr std::int32_t kMsgLookupQuerying = 2167;
inline constexpr std::int32_t kMsgLookupNotFound = 2168;
inline constexpr std::int32_t kMsgCddbErrorCaption = 2169;

// Writing tracks: plug-in, encoders, files.
inline constexpr std::int32_t kMsgPluginLoadedOnce = 2200;
inline constexpr std::int32_t kMsgPluginNotLoaded = 2201;
inline constexpr std::int32_t kMsgPluginNotTrusted = 2202;
inline constexpr std::int32_t kMsgPluginUnusable = 2203;
inline constexpr std::int32_t kMsgPluginCanNotLoadCode = 2204;
inline constexpr std::int32_t kMsgPluginEntryMissing = 2205;
inline constexpr std::int32_t kMsgOpusStartFailed = 2206;
inline constexpr std::int32_t kMsgFlacStartFailed = 2207;
inline constexpr std::int32_t kMsgVorbisStartFailed = 2208;
// Takes the return code as %d, while kMsgVorbisStartFailed takes a reason as %s. The two can not
// be swapped without changing the argument, since a number read as %s would be used as a pointer.
inline constexpr std::int32_t kMsgVorbisInitFailed = 2209;
// The code is %u here, and %d in kMsgVorbisInitFailed; kMsgMp3StartFailed is the form with a
// reason in words.
inline constexpr std::int32_t kMsgMp3InitFailed = 2210;
inline constexpr std::int32_t kMsgMp3StartFailed = 2211;
// The limit of 259 characters is written into the text, here and in the messages for the cue sheet
// and the playlist. If the limit changes, these three texts must change with it.
inline constexpr std::int32_t kMsgPathTooLong = 2212;
inline constexpr std::int32_t kMsgRipLogFailed = 2213;
inline constexpr std::int32_t kMsgTagsFailed = 2214;
inline constexpr std::int32_t kMsgCoverThere = 2215;
inline constexpr std::int32_t kMsgCoverFailed = 2216;
inline constexpr std::int32_t kMsgCreateFileFailed = 2217;
inline constexpr std::int32_t kMsgWriteFileFailed = 2218;
inline constexpr std::int32_t kMsgFileRemovedWhileWritten = 2219;
// The text lists the output types by name, so a new type has to be added to it as well.
inline constexpr std::int32_t kMsgNoOutputType = 2220;
inline constexpr std::int32_t kMsgDataTrackNotWritten = 2221;
inline constexpr std::int32_t kMsgNoRoomForAudio = 2222;
inline constexpr std::int32_t kMsgNoEncoderThread = 2223;
inline constexpr std::int32_t kMsgNoLoudnessMemory = 2224;
inline constexpr std::int32_t kMsgSpoolUnreadable = 2225;
// Four arguments: the track, the sectors kept, the sectors expected and the file. The first three
// are all %u, so a mix-up compiles: track 4 with 100 of 2000 sectors must be passed as 4, 100,
// 2000.
inline constexpr std::int32_t kMsgTrackIncomplete = 2226;
inline constexpr std::int32_t kMsgDriveInfoFailed = 2227;
inline constexpr std::int32_t kMsgTrackInfoFailed = 2228;
inline constexpr std::int32_t kMsgCanNotGrabAudio = 2229;
inline constexpr std::int32_t kMsgNoCdOpen = 2230;
inline constexpr std::int32_t kMsgFileExistsCancelled = 2231;
inline constexpr std::int32_t kMsgNoEncoderForType = 2232;
// The minus sign before the third conversion is part of the text, so the limit is passed twice as
// a positive number. Track 2, offset 3000 and limit 2000 read "Can not read track 2: the read
// offset 3000 is outside -2000 to 2000 samples".
inline constexpr std::int32_t kMsgReadOffsetRange = 2233;
inline constexpr std::int32_t kMsgStartNotInPlace = 2234;
// The checksums are filled to eight hexadecimal digits, so 0x1A2B shows as 00001A2B and the two
// values line up for comparison. The order is track, test, copy, file.
inline constexpr std::int32_t kMsgTestCopyDiffer = 2235;

// The CD layer: scan, play, read errors, eject.
inline constexpr std::int32_t kMsgTextWithReason = 2400;
// Four unsigned numbers in a row: the track, the first and last unreadable sector, and the error.
inline constexpr std::int32_t kMsgPlayReadFailed = 2401;
inline constexpr std::int32_t kMsgPlayOutputFailed = 2402;
inline constexpr std::int32_t kMsgDeviceNotReady = 2403;
inline constexpr std::int32_t kMsgDeviceUnknownCommand = 2404;
inline constexpr std::int32_t kMsgDeviceSectorNotFound = 2405;
inline constexpr std::int32_t kMsgDeviceUncertainMedia = 2406;
inline constexpr std::int32_t kMsgDeviceBadParameter = 2407;
inline constexpr std::int32_t kMsgDeviceInUse = 2408;
// The first %s stands in brackets on the opening line; the second is the description and follows
// on a line of its own.
inline constexpr std::int32_t kMsgReadErrorBox = 2409;
inline constexpr std::int32_t kMsgFatalErrorCaption = 2410;
inline constexpr std::int32_t kMsgReadErrorStatus = 2411;
// Takes a drive and a reason, both as finished texts. With kMsgDriveNumber filled for drive 2 and
// kMsgImageHasNoTray it reads "Can not eject the disc in drive 2 (it is a disc image, which has no
// tray)".
inline constexpr std::int32_t kMsgEjectFailed = 2412;
inline constexpr std::int32_t kMsgDriveNumber = 2413;
// The reasons from here to kMsgImageShort begin in lower case, since they read on inside another
// sentence. A translation has to keep them usable that way.
inline constexpr std::int32_t kMsgNotInDriveList = 2414;
inline constexpr std::int32_t kMsgEjectRequestFailed = 2415;
inline constexpr std::int32_t kMsgImageHasNoTray = 2416;
inline constexpr std::int32_t kMsgImageUnreadable = 2417;
inline constexpr std::int32_t kMsgImageNoTrack = 2418;
inline constexpr std::int32_t kMsgImageNoEnd = 2419;
inline constexpr std::int32_t kMsgImageShort = 2420;
inline constexpr std::int32_t kMsgSoundStreamName = 2421;

// The run's other files: cue sheet, playlist, album ReplayGain.
inline constexpr std::int32_t kMsgCueSheetPathTooLong = 2240;
inline constexpr std::int32_t kMsgCueSheetFailed = 2241;
inline constexpr std::int32_t kMsgPlaylistPathTooLong = 2242;
inline constexpr std::int32_t kMsgPlaylistFailed = 2243;
// The text promises that the file keeps the track's values, so it fits only a failure that leaves
// those tags in place.
inline constexpr std::int32_t kMsgAlbumGainFailed = 2244;
inline constexpr std::int32_t kMsgTrackPartial = 2245;

// The end of a run: what was written where, and the tracks that are not clean copies.
inline constexpr std::int32_t kMsgRunOneWritten = 2250;
// Needs the count and then the folder, while kMsgRunOneWritten has only the folder's %s. The count
// must therefore choose the arguments as well as the text. Zero takes this plural form.
inline constexpr std::int32_t kMsgRunWritten = 2251;
inline constexpr std::int32_t kMsgRunOneNotClean = 2252;
// The %s is a list built with the list patterns, such as "3 and 5". A single track belongs in
// kMsgRunOneNotClean, where the verb is singular too.
inline constexpr std::int32_t kMsgRunNotClean = 2253;
inline constexpr std::int32_t kMsgRunKeptPartial = 2254;
inline constexpr std::int32_t kMsgRunKeptPartials = 2255;
inline constexpr std::int32_t kMsgRunOneKeptPartial = 2256;
inline constexpr std::int32_t kMsgRunSomeKeptPartial = 2257;
inline constexpr std::int32_t kMsgRunSeeLog = 2258;
// Adds the log to a note, and the result can then go into the brackets of kMsgRunWithNotes: "track
// 3 is not a clean copy (kept as a .partial file; see rip.log)".
inline constexpr std::int32_t kMsgRunNoteAndLog = 2259;
inline constexpr std::int32_t kMsgRunWithNotes = 2260;
inline constexpr std::int32_t kMsgRunOneNotWritten = 2261;
inline constexpr std::int32_t kMsgRunNotWritten = 2262;
inline constexpr std::int32_t kMsgRunOneDataTrack = 2263;
inline constexpr std::int32_t kMsgRunDataTracks = 2264;
inline constexpr std::int32_t kMsgRunOneKept = 2265;
inline constexpr std::int32_t kMsgRunKept = 2266;
// Joins two finished parts. For three or more, the result goes back in as the first argument.
inline constexpr std::int32_t kMsgRunParts = 2267;

// AccurateRip: the lookup, its reasons and the run's line.
inline constexpr std::int32_t kMsgArLine = 2300;
inline constexpr std::int32_t kMsgArFoundOne = 2301;
// The count is %s and not %u, so it must be turned into text first. One entry has its own text,
// kMsgArFoundOne, which takes no argument.
inline constexpr std::int32_t kMsgArFound = 2302;
inline constexpr std::int32_t kMsgArNotInDatabase = 2303;
inline constexpr std::int32_t kMsgArNotInDatabaseWhy = 2304;
inline constexpr std::int32_t kMsgArNotChecked = 2305;
inline constexpr std::int32_t kMsgArNoTrackToCompare = 2306;
inline constexpr std::int32_t kMsgArEveryTrack = 2307;
// Chosen by the total, not by the accurate ones: "0 of 1 track accurate" comes from here, "1 of 5
// tracks accurate" from kMsgArSomeOf.
inline constexpr std::int32_t kMsgArSomeOfOne = 2308;
inline constexpr std::int32_t kMsgArSomeOf = 2309;
// This text and the three after it each take the line so far and add one group of tracks: "3 of 5
// tracks accurate; not accurate: track 4" can go on with "; not in the database: track 5".
inline constexpr std::int32_t kMsgArAndNotAccurate = 2310;
inline constexpr std::int32_t kMsgArAndNotInDatabase = 2311;
inline constexpr std::int32_t kMsgArAndNotChecked = 2312;
inline constexpr std::int32_t kMsgArAndNotCompared = 2313;
inline constexpr std::int32_t kMsgArTrack = 2314;
inline constexpr std::int32_t kMsgArTracks = 2315;
inline constexpr std::int32_t kMsgArWhere = 2316;
// Both places can be results of kMsgArWhere, so the server and the proxy each show with their
// port.
inline constexpr std::int32_t kMsgArThroughProxy = 2317;
inline constexpr std::int32_t kMsgArHostNotFound = 2318;
inline constexpr std::int32_t kMsgArProxyNotFound = 2319;
inline constexpr std::int32_t kMsgArCouldNotConnect = 2320;
inline constexpr std::int32_t kMsgArWhyAt = 2321;
inline constexpr std::int32_t kMsgArWhyAtProxy = 2322;
// The time comes first and the place second. The time is a text made with kMsgArSeconds or
// kMsgArMilliseconds, so 15 gives "No whole reply within 15 s: ".
inline constexpr std::int32_t kMsgArNoWholeReply = 2323;
inline constexpr std::int32_t kMsgArSeconds = 2324;
inline constexpr std::int32_t kMsgArMilliseconds = 2325;
// The limit of 1 MiB is fixed in the text and must agree with the limit the reader of the reply
// applies.
inline constexpr std::int32_t kMsgArReplyTooLong = 2326;
inline constexpr std::int32_t kMsgArReplyCut = 2327;
inline constexpr std::int32_t kMsgArNoReply = 2328;
inline constexpr std::int32_t kMsgArTurnedOff = 2329;
inline constexpr std::int32_t kMsgArNoAudioTrack = 2330;
inline constexpr std::int32_t kMsgArNoServer = 2331;
inline constexpr std::int32_t kMsgArNotWebAddress = 2332;
inline constexpr std::int32_t kMsgArProxyEmpty = 2333;
// The port is shown as %s, so a setting that is no number at all, such as 80x, can be quoted as it
// was entered.
inline constexpr std::int32_t kMsgArProxyPort = 2334;
inline constexpr std::int32_t kMsgArNotProxyAddress = 2335;
inline constexpr std::int32_t kMsgArNoCurl = 2336;
inline constexpr std::int32_t kMsgArHttpStatus = 2337;
inline constexpr std::int32_t kMsgArNoEntry = 2338;
inline constexpr std::int32_t kMsgArNotEntries = 2339;
inline constexpr std::int32_t kMsgArRunCancelled = 2340;
inline constexpr std::int32_t kMsgArNothingReadToEnd = 2341;

// The CDDB client: sockets, HTTP and the protocol's replies.
inline constexpr std::int32_t kMsgSocketError = 2350;
inline constexpr std::int32_t kMsgSocketErrorCode = 2351;
inline constexpr std::int32_t kMsgSocketBadPort = 2352;
inline constexpr std::int32_t kMsgResolverError = 2353;
inline constexpr std::int32_t kMsgUnknownNetError = 2354;
inline constexpr std::int32_t kMsgPeerPlace = 2355;
inline constexpr std::int32_t kMsgHostPort = 2356;
inline constexpr std::int32_t kMsgHttpBodyCut = 2357;
inline constexpr std::int32_t kMsgHttpBadChunk = 2358;
inline constexpr std::int32_t kMsgHttpUnknown = 2359;
inline constexpr std::int32_t kMsgHttpReason = 2360;
inline constexpr std::int32_t kMsgHttpRetryProxy = 2361;
inline constexpr std::int32_t kMsgHttpRetryAt = 2362;
inline constexpr std::int32_t kMsgHttpChallenge = 2363;
inline constexpr std::int32_t kMsgHttpProxyChallenge = 2364;
inline constexpr std::int32_t kMsgHttpBadUrl = 2365;
inline constexpr std::int32_t kMsgHttpBadProxyUrl = 2366;
inline constexpr std::int32_t kMsgHttpBadRequest = 2367;
inline constexpr std::int32_t kMsgHttpHeadersTooLong = 2368;
inline constexpr std::int32_t kMsgHttpLengthTooLarge = 2369;
inline constexpr std::int32_t kMsgHttpBadLength = 2370;
inline constexpr std::int32_t kMsgHttpTooManyInterim = 2371;
inline constexpr std::int32_t kMsgHttpNoResponse = 2372;
inline constexpr std::int32_t kMsgCddbMatchesBroken = 2373;
inline constexpr std::int32_t kMsgCddbMatchesTooLong = 2374;
inline constexpr std::int32_t kMsgCddbRecordBroken = 2375;
inline constexpr std::int32_t kMsgCddbRecordTooLong = 2376;

// The socket layer's error texts: the message kMsgFirstSocketError + (code - 10000) for the
// codes 10001 to 10100; the resolver's: kMsgFirstResolverError + code for 1 to 4.
inline constexpr std::int32_t kMsgFirstSocketError = 2500;
// With the rule above, 10001 to 10100 take 2501 to 2600 and the resolver's 1 to 4 take 2611 to
// 2614, so the two runs do not meet. The code must be checked against its range first: 10200 would
// give 2700, which is kMsgReadOffsetCaption.
inline constexpr std::int32_t kMsgFirstResolverError = 2610;

// The main window's status line and accessible names.
inline constexpr std::int32_t kMsgDiscOneTrack = 2110;
inline constexpr std::int32_t kMsgDiscTracks = 2111;
inline constexpr std::int32_t kMsgDiscOneTrackAudio = 2112;
inline constexpr std::int32_t kMsgDiscTracksAudio = 2113;
inline constexpr std::int32_t kMsgNoFileManager = 2114;
inline constexpr std::int32_t kMsgDropRootFailed = 2115;
inline constexpr std::int32_t kMsgDropFolderFailed = 2116;
inline constexpr std::int32_t kMsgDropRefused = 2117;
inline constexpr std::int32_t kMsgDropPathTooLong = 2118;
inline constexpr std::int32_t kMsgNameGenre = 2119;
inline constexpr std::int32_t kMsgNameYear = 2120;
inline constexpr std::int32_t kMsgNameTracks = 2121;
inline constexpr std::int32_t kMsgNameStatus = 2122;

// Why a drop target is no folder to write to.
inline constexpr std::int32_t kMsgDropForeignHost = 2125;
inline constexpr std::int32_t kMsgDropNotPlainUri = 2126;
inline constexpr std::int32_t kMsgDropBrokenEscape = 2127;
inline constexpr std::int32_t kMsgDropNotLocal = 2128;
inline constexpr std::int32_t kMsgDropNotAbsolute = 2129;
inline constexpr std::int32_t kMsgDropNoFolder = 2130;
inline constexpr std::int32_t kMsgDropNotFolder = 2131;

// MusicBrainz and the Cover Art Archive: what a lookup came to.
inline constexpr std::int32_t kMsgMbServer = 2450;
inline constexpr std::int32_t kMsgCoverServer = 2451;
inline constexpr std::int32_t kMsgMbWhy = 2452;
inline constexpr std::int32_t kMsgMbOneSecond = 2453;
inline constexpr std::int32_t kMsgMbSeconds = 2454;
inline constexpr std::int32_t kMsgMbHeldOff = 2455;
inline constexpr std::int32_t kMsgMbReplyTooLarge = 2456;
inline constexpr std::int32_t kMsgMbNoDiscReply = 2457;
inline constexpr std::int32_t kMsgMbKeptNoDiscReply = 2458;
inline constexpr std::int32_t kMsgMbNoRelease = 2459;
inline constexpr std::int32_t kMsgMbSwitchedOff = 2460;
inline constexpr std::int32_t kMsgMbBadDiscId = 2461;
inline constexpr std::int32_t kMsgMbNothingKept = 2462;
inline constexpr std::int32_t kMsgMbWithTrouble = 2463;
inline constexpr std::int32_t kMsgMbWithKeptTrouble = 2464;
inline constexpr std::int32_t kMsgMbUnknownDisc = 2465;
inline constexpr std::int32_t kMsgMbBusyWait = 2466;
inline constexpr std::int32_t kMsgMbBusy = 2467;
inline constexpr std::int32_t kMsgMbHttpStatus = 2468;
inline constexpr std::int32_t kMsgMbNotKept = 2469;
inline constexpr std::int32_t kMsgMbNoAudio = 2470;
inline constexpr std::int32_t kMsgMbSearchChooses = 2471;
inline constexpr std::int32_t kMsgMbNoneChosen = 2472;
inline constexpr std::int32_t kMsgCoverNotKept = 2473;
inline constexpr std::int32_t kMsgCoverSwitchedOff = 2474;
inline constexpr std::int32_t kMsgCoverBadId = 2475;
inline constexpr std::int32_t kMsgCoverTooLarge = 2476;
inline constexpr std::int32_t kMsgCoverNone = 2477;
inline constexpr std::int32_t kMsgCoverHttpStatus = 2478;
inline constexpr std::int32_t kMsgCoverNotPicture = 2479;
inline constexpr std::int32_t kMsgCoverNotPictureType = 2480;

// The progress dialog "Writing track": the passes, the corrections, the database's rows.
inline constexpr std::int32_t kMsgPassTest = 2270;
inline constexpr std::int32_t kMsgPassCopy = 2271;
inline constexpr std::int32_t kMsgPassReread = 2272;
inline constexpr std::int32_t kMsgPassRereadOf = 2273;
inline constexpr std::int32_t kMsgCorrections = 2274;
inline constexpr std::int32_t kMsgArLookedUpLater = 2275;
inline constexpr std::int32_t kMsgArTurnedOffRow = 2276;
inline constexpr std::int32_t kMsgTrackOfTracks = 2277;
inline constexpr std::int32_t kMsgArLookingUp = 2278;
inline constexpr std::int32_t kMsgArReadingAgain = 2279;
inline constexpr std::int32_t kMsgRunEta = 2280;
inline constexpr std::int32_t kMsgReadsNotVerified = 2281;
inline constexpr std::int32_t kMsgPassAndReads = 2282;
inline constexpr std::int32_t kMsgWritingTrackCaption = 2283;
inline constexpr std::int32_t kMsgSameFileName = 2284;

// The settings notebook's boxes and the read offset's search.
inline constexpr std::int32_t kMsgNoDiscRead = 2290;
inline constexpr std::int32_t kMsgDriveNotOpened = 2291;
inline constexpr std::int32_t kMsgNoRoomForTrack = 2292;
// 2342 continues the AccurateRip numbers, which end at 2341 above, although the constant stands
// here by subject. Numbers and groups do not always go together in this list.
inline constexpr std::int32_t kMsgArOffsetLine = 2342;
inline constexpr std::int32_t kMsgReadOffsetCaption = 2700;
inline constexpr std::int32_t kMsgOffsetNoThread = 2701;
inline constexpr std::int32_t kMsgOffsetLookingUp = 2702;
inline constexpr std::int32_t kMsgCancelButton = 2703;
inline constexpr std::int32_t kMsgOffsetStopping = 2704;
inline constexpr std::int32_t kMsgOffsetReading = 2705;
inline constexpr std::int32_t kMsgOffsetFailed = 2706;
inline constexpr std::int32_t kMsgOffsetNothingToCompare = 2707;
inline constexpr std::int32_t kMsgOffsetTrackUnread = 2708;
inline constexpr std::int32_t kMsgOffsetFound = 2709;
inline constexpr std::int32_t kMsgOffsetNoMatch = 2710;
inline constexpr std::int32_t kMsgNoCdRomInSystem = 2711;
inline constexpr std::int32_t kMsgMp3OptionsCaption = 2712;
inline constexpr std::int32_t kMsgAddPluginTitle = 2713;
inline constexpr std::int32_t kMsgAddButton = 2714;
inline constexpr std::int32_t kMsgPluginPathTooLong = 2715;
inline constexpr std::int32_t kMsgNotAPlugin = 2716;
inline constexpr std::int32_t kMsgPluginUntrusted = 2717;
inline constexpr std::int32_t kMsgPluginNotStored = 2718;
inline constexpr std::int32_t kMsgBitratesSwapped = 2719;
inline constexpr std::int32_t kMsgSettingsCaption = 2720;
inline constexpr std::int32_t kMsgSettingsNotSaved = 2721;
inline constexpr std::int32_t kMsgANumber = 2722;
inline constexpr std::int32_t kMsgQuotedName = 2723;
inline constexpr std::int32_t kMsgValueOutOfRange = 2724;
inline constexpr std::int32_t kMsgBrowseCaption = 2725;
inline constexpr std::int32_t kMsgDirectoryTooLong = 2726;
inline constexpr std::int32_t kMsgHelpTitle = 2727;
inline constexpr std::int32_t kMsgNoManual = 2728;
inline constexpr std::int32_t kMsgManualName = 2729;

// The MP3 plug-in: its information box, the trust question, the overwrite question, and why a file
// is refused.
inline constexpr std::int32_t kMsgPluginCaption = 2236;
inline constexpr std::int32_t kMsgPluginTrustQuestion = 2237;
inline constexpr std::int32_t kMsgPluginDeclined = 2238;
inline constexpr std::int32_t kMsgPluginNotTrustedWhy = 2239;
// The group jumps from 2239 to 2246, because 2240 to 2245 belong to the cue sheet, playlist and
// album messages. Look through the whole list before giving out a number, not just at the
// neighbouring line.
inline constexpr std::int32_t kMsgPluginNoEntry = 2246;
inline constexpr std::int32_t kMsgPluginInfoVbr = 2247;
inline constexpr std::int32_t kMsgPluginInfoNoVbr = 2248;
inline constexpr std::int32_t kMsgFileExistCaption = 2249;
// Follows 2267, kMsgRunParts, in number but has nothing to do with the end of a run.
inline constexpr std::int32_t kMsgOverwriteQuestion = 2268;
inline constexpr std::int32_t kMsgInexactCaption = 2377;
inline constexpr std::int32_t kMsgPluginNoFile = 2285;
inline constexpr std::int32_t kMsgPluginNotRegular = 2286;
inline constexpr std::int32_t kMsgPluginReplaced = 2287;
inline constexpr std::int32_t kMsgTrustNoHome = 2288;
inline constexpr std::int32_t kMsgTrustStoreUnreadable = 2289;
// 2290 to 2292 are taken by the settings notebook, so the trust reasons go on here after 2289.
inline constexpr std::int32_t kMsgTrustChanged = 2293;
inline constexpr std::int32_t kMsgTrustNever = 2294;
inline constexpr std::int32_t kMsgTrustLineBreak = 2295;
inline constexpr std::int32_t kMsgTrustStoreNotMade = 2296;

// Keeping replies and records in the cache directory.
inline constexpr std::int32_t kMsgRecordNotKept = 2378;
inline constexpr std::int32_t kMsgCacheDirNotMade = 2379;

// Why a settings file or a web address can not be used.
inline constexpr std::int32_t kMsgIsDirectory = 2730;
inline constexpr std::int32_t kMsgIsPipe = 2731;
inline constexpr std::int32_t kMsgIsSocket = 2732;
inline constexpr std::int32_t kMsgIsDevice = 2733;
inline constexpr std::int32_t kMsgNotRegularFile = 2734;
// Continues after 2480, the last of the cover messages, and not after 2734 just above.
inline constexpr std::int32_t kMsgNotHttpAddress = 2481;
inline constexpr std::int32_t kMsgAddressNoHost = 2482;
inline constexpr std::int32_t kMsgAddressBlank = 2483;
inline constexpr std::int32_t kMsgHttpNoRequest = 2484;

// Why a file's tags could not be written.
inline constexpr std::int32_t kMsgTagsNotOfFormat = 2297;
// With 2299 below, the numbers before kMsgArLine at 2300 are used up; a further tag message needs
// a number from another gap.
inline constexpr std::int32_t kMsgTagsNotSaved = 2298;
// The formats module (its file, dlerror's reason).
inline constexpr std::int32_t kMsgFormatsNotLoaded = 2299;

// Gives a view of the whole table for code that needs all rows and not one text. The caller owns
// nothing and may keep the view as long as it likes.
std::span<const BuiltInText> BuiltInStrings();
// A separate table with its own numbers, so a number alone does not say where it belongs;
// FindBuiltInText needs the flag for that. The rows are not sorted by number.
std::span<const BuiltInText> BuiltInMessages();
// The built-in string (strings != 0) or message with that number; an empty text when the table
// has none.
const char* FindBuiltInText(std::int32_t number, int strings);
