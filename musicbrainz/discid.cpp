/*
 * Reduces a disc to its audio table, hashes that table as fixed-width text and encodes the digest.
 * MbDiscIdOfDisc runs both steps, and an empty string reports failure of either. MbValidDiscId
 * stands apart: it checks only an id's form, not that a disc has it.
 */
#include "musicbrainz/discid.h"

#include <nettle/base64.h>
#include <nettle/sha1.h>

#include <cstdio>

bool MbTocOfDisc(const DiscInfo& disc, MbToc* toc) {
    if (toc == nullptr || !disc.valid || disc.tracks.empty()) {
        return false;
    }
    // One past the last index means no audio track was found. The search runs from the end, so a
    // data track before the last audio track stays in the table.
    std::size_t lastAudio = disc.tracks.size();
    for (std::size_t i = disc.tracks.size(); i > 0; --i) {
        if ((disc.tracks[i - 1].control & kDataTrack) == 0) {
            lastAudio = i - 1;
            break;
        }
    }
    if (lastAudio == disc.tracks.size()) {
        return false;
    }
    MbToc result;
    result.first = 1;
    result.last = static_cast<std::uint32_t>(lastAudio + 1);
    for (std::size_t i = 0; i <= lastAudio; ++i) {
        result.offsets.push_back(disc.tracks[i].startFrame);
    }
    if (lastAudio + 1 < disc.tracks.size()) {
        const std::uint32_t dataStart = disc.tracks[lastAudio + 1].startFrame;
        const std::uint32_t lastStart = disc.tracks[lastAudio].startFrame;
        // Data at 200000 after audio starting at 150000 gives 188600. Audio starting at 190000
        // fails the test (201400 is past 200000), so the track's end serves.
        result.leadOut = dataStart > lastStart + kMbDataSessionGap
                             ? dataStart - kMbDataSessionGap
                             : disc.tracks[lastAudio].endFrame;
    } else {
        result.leadOut = disc.tracks[lastAudio].endFrame;
    }
    *toc = std::move(result);
    return true;
}

std::string MbDiscIdOfToc(const MbToc& toc) {
    // The size match, tested after first and last are in order, ensures that back() has an element
    // to read.
    if (toc.first < 1 || toc.last < toc.first || toc.last > 99 ||
        toc.offsets.size() != toc.last - toc.first + 1 || toc.leadOut <= toc.offsets.back()) {
        return std::string();
    }
    // 2 + 2 + 100 x 8 hex digits and the terminator of the last snprintf.
    char text[4 + 800 + 1];
    std::snprintf(text, sizeof text, "%02X%02X%08X", toc.first, toc.last, toc.leadOut);
    for (std::uint32_t track = 1; track <= 99; ++track) {
        std::uint32_t offset = 0;
        if (track >= toc.first && track <= toc.last) {
            offset = toc.offsets[track - toc.first];
        }
        // Track 1 lands at 12, right after the lead-out; each terminator is overwritten by the
        // next track's digits, and the last one ends the buffer.
        std::snprintf(text + 4 + track * 8, 9, "%08X", offset);
    }
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, 4 + 800, reinterpret_cast<const std::uint8_t*>(text));
    sha1_digest(&sha, sizeof digest, digest);
    // 20 bytes give 28 base64 characters, the last one padding.
    static_assert(BASE64_ENCODE_RAW_LENGTH(SHA1_DIGEST_SIZE) == kMbDiscIdLength);
    char encoded[kMbDiscIdLength];
    base64_encode_raw(encoded, sizeof digest, digest);
    std::string id(encoded, kMbDiscIdLength);
    for (char& c : id) {
        c = c == '+' ? '.' : c == '/' ? '_' : c == '=' ? '-' : c;
    }
    return id;
}

std::string MbDiscIdOfDisc(const DiscInfo& disc) {
    MbToc toc;
    return MbTocOfDisc(disc, &toc) ? MbDiscIdOfToc(toc) : std::string();
}

bool MbValidDiscId(std::string_view id) {
    if (id.size() != kMbDiscIdLength) {
        return false;
    }
    for (char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}
