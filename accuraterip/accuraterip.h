// AccurateRip: the online database of track checksums that other rips of the same pressing sent.
//  - the disc's identifiers and its address in the database (ArDiscOf, ArAddress, ArUrl);
//  - the entries of a reply (ParseArReply, a pure function over the body's bytes);
//  - the lookup over HTTP (LookUpAccurateRip), its settings passed in as a record;
//  - the verdict of each track of a rip and of the run (ArVerdictOf and the texts);
//  - the drive's read offset found from a track's audio (ArFindOffsets).
// Plain records and free functions; nothing here throws, posts, reports or opens the profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/cdutils.h"
#include "services/textstore.h"
#include "settings/profile.h"

inline constexpr int kArOk = 0;
inline constexpr int kArNoAudio = 1;   // the disc has no audio track (or no table)
inline constexpr int kArBadAudio = 2;  // the samples handed in do not make the track asked for

// ---- Disc identifiers and address ----

// The disc as the database names it. Sums run over the audio tracks only, with sector addresses
// counted from 0 (the absolute frame minus 150) and the disc's lead-out (after a data track
// that comes last); the freedb id covers every track, data tracks included.
struct ArDisc {
    std::uint32_t id1 = 0;  // the audio tracks' start addresses + the lead-out
    std::uint32_t id2 = 0;  // max(start, 1) x place (1, 2, ...) + lead-out x (audio tracks + 1)
    std::uint32_t freedbId = 0;
    // The disc's audio tracks in order (0 for the disc's track 1); an entry of the database lists
    // its track checksums in this order.
    std::vector<std::uint32_t> audioTracks;
};

// kArOk, or kArNoAudio. disc as _CduGetDiscInfo gives it.
int ArDiscOf(const DiscInfo& disc, ArDisc* out);
// "a/9/8/dBAR-004-0002189a-00087f33-1f02e004.bin": the last three hexadecimal digits of id1 in
// reverse, the audio track count, id1, id2 and the freedb id.
std::string ArAddress(const ArDisc& disc);
// server (trailing slashes dropped) + "/accuraterip/" + ArAddress(disc).
std::string ArUrl(const std::string& server, const ArDisc& disc);

// ---- The reply ----

struct ArTrackEntry {
    std::uint32_t confidence = 0;  // how many rips sent this checksum
    std::uint32_t checksum = 0;    // v1 or v2: an entry does not say which
    std::uint32_t frame450 = 0;    // the v1 formula over the track's sector 450 alone
};

struct ArEntry {
    std::uint32_t id1 = 0;
    std::uint32_t id2 = 0;
    std::uint32_t freedbId = 0;
    std::vector<ArTrackEntry> tracks;  // in the order of ArDisc::audioTracks
};

enum class ArReply : std::uint8_t {
    Entries,     // at least one entry for this disc
    NoEntry,     // whole entries, none of them for this disc (an empty body too)
    NotEntries,  // not a whole number of entries: an HTML page, a file cut short
};

// Reads a reply body: entries of 13 + 9 x N bytes, little-endian (u8 N, u32 id1, u32 id2, u32
// freedb id, then per track u8 confidence, u32 checksum, u32 sector-450 checksum). Entries whose
// header (N and the three ids) is not the disc's are skipped; *entries receives the others. A
// body that is not a whole number of entries gives no entry at all.
ArReply ParseArReply(const std::uint8_t* data, std::size_t size, const ArDisc& disc,
                     std::vector<ArEntry>* entries);

// ---- The lookup ----

inline constexpr std::int32_t kArTimeoutMs = 10000;        // the whole lookup
inline constexpr std::size_t kArReplyLimit = 1024 * 1024;  // a longer reply is refused

// What a lookup needs from the profile, read once by the caller (ReadArSettings). The proxy is
// the CDDB page's.
struct ArSettings {
    std::string server;          // AccurateRip Server
    std::int32_t lookup = 0;     // AccurateRip Lookup: 0 no lookup
    std::int32_t useProxy = 0;   // CDDB UseProxy
    std::string proxyServer;     // CDDB ProxyServer
    std::int32_t proxyPort = 0;  // CDDB ProxyPort
    std::int32_t timeoutMs = kArTimeoutMs;
};

// Every field from the key table (its job defaults for absent keys; hini 0: the defaults only).
ArSettings ReadArSettings(HINI hini);

enum class ArStatus : std::uint8_t {
    Found,          // entries for this disc
    NotInDatabase,  // 404, or a reply without an entry for this disc
    NotChecked,     // no answer: no connection, time-out, another HTTP status, turned off
};

struct ArLookup {
    ArStatus status = ArStatus::NotChecked;
    std::vector<ArEntry> entries;  // Found: the disc's entries
    std::string url;               // what was asked for
    // NotChecked: why ("Connection refused: 127.0.0.1 port 8080"); NotInDatabase: why, when it
    // is not a plain 404. Worded for the rip log or for the window.
    MessageText reason;
};

// One GET of the disc's file, blocking, at most settings.timeoutMs in all and kArReplyLimit
// bytes. Any thread.
ArLookup LookUpAccurateRip(const ArSettings& settings, const ArDisc& disc);
// "AccurateRip: found (2 entries)", "AccurateRip: not in the database",
// "AccurateRip: not checked (Connection refused: 127.0.0.1 port 8080)"; in English for the rip
// log (and a tool's own lines), in the catalogue's language for the user.
std::string ArLookupText(const ArLookup& lookup, TextReader reader = TextReader::Log);
// The same without "AccurateRip: ", for a place that names the database itself.
std::string ArLookupWords(const ArLookup& lookup, TextReader reader = TextReader::Log);

// ---- The verdict ----

// A track of the rip: its checksums as the rip log has them.
struct ArTrackRip {
    std::uint32_t track = 0;  // 0 for the disc's track 1
    std::uint32_t v1 = 0;
    std::uint32_t v2 = 0;
};

enum class ArTrackResult : std::uint8_t { Accurate, NotAccurate, NotInDatabase, NotChecked };

struct ArTrackVerdict {
    std::uint32_t track = 0;  // 0 for the disc's track 1
    ArTrackResult result = ArTrackResult::NotChecked;
    std::uint32_t confidence = 0;   // Accurate: the highest confidence that matches
    std::uint32_t version = 0;      // Accurate: 1 or 2, the checksum that matched
    std::uint32_t submissions = 0;  // the track's confidence summed over every entry
};

// The track's v1 and v2 against every entry: Accurate with the highest confidence that matches
// (equal confidences: v2); NotAccurate when entries hold submissions for the track but none
// matches; NotInDatabase when they hold none (or the track is no audio track of the disc).
ArTrackVerdict ArVerdictOf(const ArDisc& disc, const std::vector<ArEntry>& entries,
                           const ArTrackRip& rip);
// Each track after a lookup; NotChecked for all when the lookup was not checked.
std::vector<ArTrackVerdict> ArVerdictsOf(const ArDisc& disc, const ArLookup& lookup,
                                         const std::vector<ArTrackRip>& rips);
// "Track 3: Accurately ripped (confidence 12, v2)", "Track 3: Not accurate (7 submissions, none
// match)", "Track 3: Not in the database", "Track 3: Not checked".
std::string ArVerdictText(const ArTrackVerdict& verdict);
// One line for the run: "AccurateRip: every track accurate", "AccurateRip: 3 of 5 tracks
// accurate; not accurate: tracks 2, 4; not in the database: track 5", "AccurateRip: not in the
// database", "AccurateRip: not checked (reason)".
std::string ArSummaryText(const ArLookup& lookup, const std::vector<ArTrackVerdict>& verdicts,
                          TextReader reader = TextReader::Log);
// The same without "AccurateRip: ".
std::string ArSummaryWords(const ArLookup& lookup, const std::vector<ArTrackVerdict>& verdicts,
                           TextReader reader = TextReader::Log);
// "track 3", "tracks 2, 4, 5" (disc track numbers, 0 for track 1), as the run's line has them.
std::string ArTracksText(const std::vector<std::uint32_t>& tracks, TextReader reader);
// Every verdict accurate (and at least one): what the run's line calls "every track accurate".
bool ArEveryTrackAccurate(const ArLookup& lookup, const std::vector<ArTrackVerdict>& verdicts);

// ---- The drive's read offset ----

inline constexpr std::int32_t kArOffsetRange = 2940;  // five sectors each way

// A track's audio as read, with room around it: margin samples before the track's first
// sample, the track, margin samples after its last (samples past the disc's ends as silence).
// 4 bytes a sample, the left channel in the low 16 bits, little-endian.
struct ArTrackAudio {
    const std::uint8_t* data = nullptr;
    std::size_t samples = 0;  // all of them, both margins included
    std::uint32_t margin = 0;
    bool firstTrack = false;  // the disc's first audio track: its first 2939 samples not counted
    bool lastTrack = false;   // the disc's last audio track: its last 2940 samples not counted
};

struct ArSums {
    std::uint32_t v1 = 0;
    std::uint32_t v2 = 0;
};

// The checksums of the track taken offset samples later than its place in the audio (the
// correction of a drive whose read offset is offset). kArOk, or kArBadAudio when the audio has
// no room for the offset.
int ArChecksumsAt(const ArTrackAudio& audio, std::int32_t offset, ArSums* sums);

struct ArOffsetMatch {
    std::int32_t offset = 0;
    ArSums sums;                     // at this offset
    std::uint32_t v1Confidence = 0;  // the highest confidence an entry gives these sums
    std::uint32_t v2Confidence = 0;
};

// Every offset in -range..range (range at most the margin) at which the track's v1 equals an
// entry's checksum of the track at place (its index in ArDisc::audioTracks) with a confidence
// above 0, in rising order; v2 is computed at those offsets only. One pass: the first offset's
// sums cost the track's length, each further offset a constant. kArOk or kArBadAudio.
int ArFindOffsets(const ArTrackAudio& audio, const std::vector<ArEntry>& entries,
                  std::uint32_t place, std::int32_t range, std::vector<ArOffsetMatch>* matches);

// The same search fed the audio as it is read, so a grab can keep what the search needs of each
// track without keeping the track: the stream is the track with range samples before and after
// it (silence past the disc's ends), in pieces of whole samples, 4 bytes each as above. What it
// keeps is the v1 sum at offset -range and the samples that leave and enter the window as it
// slides, 4 x range samples however long the track. ArFindOffsets is this over audio in memory.
struct ArOffsetScan {
    std::uint32_t samples = 0;  // the track's
    std::int32_t range = 0;
    std::uint32_t first = 1;  // the counted multipliers
    std::uint32_t last = 0;
    std::uint64_t fed = 0;  // samples of the stream so far
    // The feed sums the samples itself; without, a caller that has the track's own v1 already
    // hands it in (ArSetOffsetScanSums) and the feed only keeps the samples at the edges.
    bool summing = true;
    bool summed = false;                  // sum and plain are whole
    std::uint32_t sum = 0;                // v1 at offset -range, so far
    std::uint32_t plain = 0;              // the plain sum of the same samples
    std::vector<std::uint32_t> leaving;   // the stream's samples first - 1 .. first - 2 + 2 x range
    std::vector<std::uint32_t> entering;  // and last .. last - 1 + 2 x range
};

// A scan of a track of that many samples over -range..range; with summing false the feed
// keeps the edges alone. kArOk, or kArBadAudio for a track of no samples or a range outside
// 0..kArOffsetRange.
int ArStartOffsetScan(std::uint32_t samples, bool firstTrack, bool lastTrack, std::int32_t range,
                      ArOffsetScan* scan, bool summing = true);
// For a scan fed whole without summing: its start from the track's own checksum at offset 0,
// v1, and the plain sum of the samples v1 counts (the grab's ChecksumAccumulator has both), so
// the track's samples are summed once. kArOk, or kArBadAudio when the scan was not fed whole.
int ArSetOffsetScanSums(ArOffsetScan* scan, std::uint32_t v1, std::uint32_t plain);
// The stream's next bytes (whole samples); anything past the stream's end is not taken.
void ArFeedOffsetScan(ArOffsetScan* scan, const std::uint8_t* data, std::size_t bytes);
// The whole stream was fed: the track and range samples on either side.
bool ArOffsetScanWhole(const ArOffsetScan& scan);
// ArFindOffsets's matches from a scan fed whole (and, without summing, given its sums), v1
// only: sums.v2 and v2Confidence stay 0 (v2 needs the audio itself). kArOk, or kArBadAudio when
// the scan is not complete.
int ArOffsetScanMatches(const ArOffsetScan& scan, const std::vector<ArEntry>& entries,
                        std::uint32_t place, std::vector<ArOffsetMatch>* matches);

// The highest confidence above 0 with which an entry holds checksum for the track at place (its
// index in ArDisc::audioTracks); 0 when none does. For v2 at an offset a scan matched, computed
// by the caller from the audio.
std::uint32_t ArConfidenceOf(const std::vector<ArEntry>& entries, std::uint32_t place,
                             std::uint32_t checksum);

// The matches of each track of a disc (its disc track, 0 for track 1).
struct ArTrackOffsets {
    std::uint32_t track = 0;
    std::vector<ArOffsetMatch> matches;
};
// One offset and the tracks that match the database there.
struct ArOffsetFinding {
    std::int32_t offset = 0;
    std::vector<std::uint32_t> tracks;  // disc tracks, 0 for track 1, in rising order
    // Each track's highest confidence at the offset (v1 or v2), the lowest of those: every
    // track named has at least this many rips agreeing.
    std::uint32_t confidence = 0;
};
// The offsets at which tracks match, most tracks first (then the higher confidence, then the
// smaller offset).
std::vector<ArOffsetFinding> ArGroupOffsets(const std::vector<ArTrackOffsets>& tracks);
// "offset +30: tracks 1, 2, 3, confidence 12" ("track 2" for one; the offset signed, "+0" too).
std::string ArOffsetText(const ArOffsetFinding& finding, TextReader reader = TextReader::Log);
