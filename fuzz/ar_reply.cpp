// The AccurateRip reply parser on untrusted bytes: whatever a server (or something in its place)
// sends as a database file, then the verdicts over the entries it gave.
#include <cstring>
#include <vector>

#include "accuraterip/accuraterip.h"
#include "fuzz/fuzz_input.h"

namespace {

// Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 128 or more
// would reach the sign bit.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The inverse of Le32, lowest byte first: 0x01020304 is appended as 04 03 02 01.
void PutLe32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// Whether the bytes divide into entries of 13 + 9 x N bytes, walked here on their own.
bool WholeEntries(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        // A count byte of 2 needs 13 + 18 = 31 bytes, so 30 left fail here. An empty body never
        // enters the loop and counts as whole.
        if (size - at < 13 || size - at < 13 + 9 * std::size_t{data[at]}) {
            return false;
        }
        at += 13 + 9 * std::size_t{data[at]};
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The disc is the one the first entry names, so the fuzzer reaches entries that match.
    ArDisc disc;
    // Below 13 bytes there is no full entry header to copy, so a disc of two tracks with its
    // default ids is used. The count byte may also give 0 tracks, and at most 255.
    const std::size_t tracks = size >= 13 ? data[0] : 2;
    for (std::size_t t = 0; t < tracks; ++t) {
        disc.audioTracks.push_back(static_cast<std::uint32_t>(t));
    }
    if (size >= 13) {
        // The three ids follow the count byte, four bytes each: 1 + 3 x 4 = 13.
        disc.id1 = Le32(data + 1);
        disc.id2 = Le32(data + 5);
        disc.freedbId = Le32(data + 9);
    }
    std::vector<ArEntry> entries;
    const ArReply reply = ParseArReply(data, size, disc, &entries);
    const bool whole = WholeEntries(data, size);
    // NotEntries must come back exactly when the independent walk fails, so the comparison catches
    // a wrong refusal as well as a wrong acceptance.
    if ((reply == ArReply::NotEntries) == whole) {
        fuzzsupport::Fault("a body was taken or refused against its division into entries");
    }
    if ((reply == ArReply::Entries) != !entries.empty()) {
        fuzzsupport::Fault("the result and the entries handed out disagree");
    }
    std::size_t bytes = 0;
    for (const ArEntry& e : entries) {
        if (e.tracks.size() != tracks || e.id1 != disc.id1 || e.id2 != disc.id2 ||
            e.freedbId != disc.freedbId) {
            fuzzsupport::Fault("an entry of another disc was taken");
        }
        // The entry as it was sent must stand in the body.
        std::vector<std::uint8_t> sent(1, static_cast<std::uint8_t>(tracks));
        // Rebuilds the wire form in field order: count, three ids, then nine bytes per track.
        PutLe32(&sent, e.id1);
        PutLe32(&sent, e.id2);
        PutLe32(&sent, e.freedbId);
        for (const ArTrackEntry& t : e.tracks) {
            // Tested before the cast below, which would cut 256 to 0 and hide the error.
            if (t.confidence > 255) {
                fuzzsupport::Fault("a confidence above one byte");
            }
            sent.push_back(static_cast<std::uint8_t>(t.confidence));
            PutLe32(&sent, t.checksum);
            PutLe32(&sent, t.frame450);
        }
        bytes += sent.size();
        // The search below would find the same bytes again for an entry handed out twice; this
        // running total catches surplus copies.
        if (bytes > size) {
            fuzzsupport::Fault("more entry bytes out than came in");
        }
        bool found = false;
        for (std::size_t at = 0; !found && at + sent.size() <= size; ++at) {
            found = std::memcmp(data + at, sent.data(), sent.size()) == 0;
        }
        if (!found) {
            fuzzsupport::Fault("an entry that the body does not hold");
        }
    }
    // Each track judged by the checksums the first entry holds for it, and by others.
    for (std::uint32_t t = 0; t < tracks; ++t) {
        // Indexing by t is in range because the loop above stopped on any entry whose track count
        // differs.
        const std::uint32_t sum = entries.empty() ? 0 : entries[0].tracks[t].checksum;
        // The stored checksum is tried in either position, with its complement in the other, so
        // the two values always differ.
        for (const ArTrackRip& rip : {ArTrackRip{t, sum, ~sum}, ArTrackRip{t, ~sum, sum}}) {
            const ArTrackVerdict v = ArVerdictOf(disc, entries, rip);
            switch (v.result) {
                case ArTrackResult::Accurate:
                    if (v.confidence == 0 || v.confidence > v.submissions ||
                        (v.version != 1 && v.version != 2)) {
                        fuzzsupport::Fault("an accurate track without a submission behind it");
                    }
                    break;
                case ArTrackResult::NotAccurate:
                    if (v.submissions == 0) {
                        fuzzsupport::Fault("not accurate without any submission");
                    }
                    break;
                case ArTrackResult::NotInDatabase:
                    if (v.submissions != 0) {
                        fuzzsupport::Fault("not in the database despite submissions");
                    }
                    break;
                case ArTrackResult::NotChecked:
                    // Fault does not return, so no break is needed.
                    fuzzsupport::Fault("a verdict over entries said not checked");
            }
            // With position 0, rfind can match only at the start, making this a prefix test.
            if (ArVerdictText(v).rfind("Track ", 0) != 0) {
                fuzzsupport::Fault("a verdict text that does not name its track");
            }
        }
    }
    return 0;
}
