// Each track of a rip against the entries of the database, and the run's line.
#include <algorithm>
#include <string>
#include <utility>

#include "accuraterip/accuraterip.h"
#include "resources/texts.h"

namespace {

std::string Number(std::uint32_t n) {
    return std::to_string(n);
}

}  // namespace

// Takes zero-based track indexes and shows them one higher, so {0, 3} is listed as 1 and 4. The
// singular message is used for exactly one track; an empty list would get the plural one, which is
// why ArSummaryWords skips empty groups.
std::string ArTracksText(const std::vector<std::uint32_t>& tracks, TextReader reader) {
    std::vector<std::string> numbers;
    for (std::uint32_t track : tracks) {
        numbers.push_back(Number(track + 1));
    }
    return FormatMessageFor(reader, tracks.size() == 1 ? kMsgArTrack : kMsgArTracks,
                            JoinedList(reader, numbers, false).c_str());
}

// Looks for the matching entry with the highest confidence for one ripped track. A track that is
// not among the disc's audio tracks stays NotInDatabase with no submissions.
ArTrackVerdict ArVerdictOf(const ArDisc& disc, const std::vector<ArEntry>& entries,
                           const ArTrackRip& rip) {
    ArTrackVerdict verdict;
    verdict.track = rip.track;
    verdict.result = ArTrackResult::NotInDatabase;
    auto found = std::find(disc.audioTracks.begin(), disc.audioTracks.end(), rip.track);
    if (found == disc.audioTracks.end()) {
        return verdict;
    }
    // Entries are indexed by position among the audio tracks, not by track number: with
    // audioTracks {1, 2, 3}, track 2 is at place 1.
    const auto place = static_cast<std::size_t>(found - disc.audioTracks.begin());
    std::uint32_t best = 0;
    std::uint32_t version = 0;
    // Summed in 64 bits so that adding 32-bit confidences does not wrap before the clamp below.
    std::uint64_t submissions = 0;
    for (const ArEntry& entry : entries) {
        if (place >= entry.tracks.size()) {
            continue;
        }
        const ArTrackEntry& t = entry.tracks[place];
        submissions += t.confidence;
        if (t.confidence == 0) {
            continue;
        }
        // Confidences of matching entries are compared, not added. If v1 matches with 5 and v2
        // with 5, the result is version 2 in either order; a v1 match with 6 still beats a v2
        // match with 5.
        if (t.checksum == rip.v1 && t.confidence > best) {
            best = t.confidence;
            version = 1;
        }
        // v2 is the stronger checksum, so it wins a tie.
        if (t.checksum == rip.v2 &&
            (t.confidence > best || (t.confidence == best && version == 1))) {
            best = t.confidence;
            version = 2;
        }
    }
    // The total covers each entry that has this place, whether or not its checksum matched.
    verdict.submissions =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(submissions, UINT32_MAX));
    if (version != 0) {
        verdict.result = ArTrackResult::Accurate;
        verdict.confidence = best;
        verdict.version = version;
    } else if (submissions > 0) {
        // Entries whose confidences are all 0 leave the total at 0, so the track remains
        // NotInDatabase.
        verdict.result = ArTrackResult::NotAccurate;
    }
    return verdict;
}

// Gives one verdict per rip, in the order of the rips. If the lookup was not checked, its entries
// are not consulted.
std::vector<ArTrackVerdict> ArVerdictsOf(const ArDisc& disc, const ArLookup& lookup,
                                         const std::vector<ArTrackRip>& rips) {
    std::vector<ArTrackVerdict> verdicts;
    verdicts.reserve(rips.size());
    for (const ArTrackRip& rip : rips) {
        if (lookup.status == ArStatus::NotChecked) {
            ArTrackVerdict verdict;
            verdict.track = rip.track;
            verdict.result = ArTrackResult::NotChecked;
            verdicts.push_back(verdict);
        } else {
            verdicts.push_back(ArVerdictOf(disc, lookup.entries, rip));
        }
    }
    return verdicts;
}

std::string ArVerdictText(const ArTrackVerdict& verdict) {
    std::string text = "Track " + Number(verdict.track + 1) + ": ";
    switch (verdict.result) {
        case ArTrackResult::Accurate:
            return text + "Accurately ripped (confidence " + Number(verdict.confidence) + ", v" +
                   Number(verdict.version) + ")";
        case ArTrackResult::NotAccurate:
            return text + "Not accurate (" + Number(verdict.submissions) +
                   (verdict.submissions == 1 ? " submission" : " submissions") + ", none match)";
        case ArTrackResult::NotInDatabase:
            return text + "Not in the database";
        case ArTrackResult::NotChecked:
            break;
    }
    return text + "Not checked";
}

// The empty test is needed because all_of is true for an empty range, which would report success
// with no track compared.
bool ArEveryTrackAccurate(const ArLookup& lookup, const std::vector<ArTrackVerdict>& verdicts) {
    return lookup.status != ArStatus::NotChecked && !verdicts.empty() &&
           std::all_of(verdicts.begin(), verdicts.end(),
                       [](const ArTrackVerdict& v) { return v.result == ArTrackResult::Accurate; });
}

std::string ArSummaryText(const ArLookup& lookup, const std::vector<ArTrackVerdict>& verdicts,
                          TextReader reader) {
    return FormatMessageFor(reader, kMsgArLine, ArSummaryWords(lookup, verdicts, reader).c_str());
}

// The order of the tests matters: the lookup's status comes first, then the cases one message
// covers, and only a mixed result reaches the counted sentence.
std::string ArSummaryWords(const ArLookup& lookup, const std::vector<ArTrackVerdict>& verdicts,
                           TextReader reader) {
    if (lookup.status == ArStatus::NotChecked) {
        return ArLookupWords(lookup, reader);
    }
    if (verdicts.empty()) {
        return FormatMessageFor(reader, kMsgArNoTrackToCompare);
    }
    // The tracks of each result, in the order of ArTrackResult.
    std::vector<std::uint32_t> of[static_cast<std::size_t>(ArTrackResult::NotChecked) + 1];
    for (const ArTrackVerdict& v : verdicts) {
        // The result is used as an array index, so NotChecked must remain the last value of
        // ArTrackResult, or the array must grow with it.
        of[static_cast<std::size_t>(v.result)].push_back(v.track);
    }
    const auto& accurate = of[static_cast<std::size_t>(ArTrackResult::Accurate)];
    const auto& absent = of[static_cast<std::size_t>(ArTrackResult::NotInDatabase)];
    if (accurate.size() == verdicts.size()) {
        return FormatMessageFor(reader, kMsgArEveryTrack);
    }
    // The status is overridden in a copy because every track can be absent although the lookup
    // itself had another status, for instance when its entries hold only zero confidences.
    if (absent.size() == verdicts.size() || lookup.status == ArStatus::NotInDatabase) {
        ArLookup notFound = lookup;
        notFound.status = ArStatus::NotInDatabase;
        return ArLookupWords(notFound, reader);
    }
    std::string text =
        FormatMessageFor(reader, verdicts.size() == 1 ? kMsgArSomeOfOne : kMsgArSomeOf,
                         Number(static_cast<std::uint32_t>(accurate.size())).c_str(),
                         Number(static_cast<std::uint32_t>(verdicts.size())).c_str());
    const std::pair<ArTrackResult, std::int32_t> named[] = {
        {ArTrackResult::NotAccurate, kMsgArAndNotAccurate},
        {ArTrackResult::NotInDatabase, kMsgArAndNotInDatabase},
        {ArTrackResult::NotChecked, kMsgArAndNotChecked},
    };
    // Each message takes the text so far as its first argument, so the sentence grows by wrapping.
    // With 12 tracks, 10 accurate, index 2 not accurate and index 6 absent, the counts 10 and 12
    // are wrapped first with track 3, then with track 7.
    for (const auto& [result, message] : named) {
        const auto& tracks = of[static_cast<std::size_t>(result)];
        if (!tracks.empty()) {
            text = FormatMessageFor(reader, message, text.c_str(),
                                    ArTracksText(tracks, reader).c_str());
        }
    }
    return text;
}
