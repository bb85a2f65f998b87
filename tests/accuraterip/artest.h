// What the AccurateRip tests share: a disc's table from frames (as the CD layer holds it), the
// bytes of a database file, and the reference address of tests/tools/accuraterip_ids.py.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "accuraterip/accuraterip.h"
#include "cdrom/device.h"
#include "grab/checksums.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch.h"

namespace artest {

// A table of contents in frames, the lead-in included.
struct Toc {
    std::uint32_t leadOut = 0;
    std::vector<std::uint32_t> starts;
    std::vector<bool> data;  // per track; missing entries are audio
};

// The disc as _CduReadTOC stores it: addresses, frames, control bits, playing time.
inline DiscInfo DiscOf(const Toc& toc) {
    DiscInfo disc;
    for (std::size_t i = 0; i < toc.starts.size(); ++i) {
        TrackEntry e;
        e.startFrame = toc.starts[i];
        e.endFrame = i + 1 < toc.starts.size() ? toc.starts[i + 1] : toc.leadOut;
        e.start = AddressOfFrame(e.startFrame);
        e.end = AddressOfFrame(e.endFrame);
        e.control = i < toc.data.size() && toc.data[i] ? kDataTrack : 0;
        disc.tracks.push_back(e);
    }
    disc.trackCount = static_cast<std::uint32_t>(toc.starts.size());
    disc.origin = toc.starts.empty() ? 0 : toc.starts[0];
    if (!toc.starts.empty()) {
        disc.playingTime = static_cast<std::uint16_t>(toc.leadOut / 75 - toc.starts[0] / 75);
    }
    disc.valid = true;
    return disc;
}

// One track of an entry of a database file.
struct TrackSum {
    std::uint8_t confidence = 0;
    std::uint32_t checksum = 0;
    std::uint32_t frame450 = 0;
};

inline void PutLe32(std::string* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// One entry: u8 count, u32 id1, id2, freedb id, then per track u8 confidence, u32 checksum, u32
// sector-450 checksum, little-endian.
inline std::string Entry(std::uint8_t count, std::uint32_t id1, std::uint32_t id2,
                         std::uint32_t freedbId, const std::vector<TrackSum>& tracks) {
    std::string out(1, static_cast<char>(count));
    PutLe32(&out, id1);
    PutLe32(&out, id2);
    PutLe32(&out, freedbId);
    for (const TrackSum& t : tracks) {
        out.push_back(static_cast<char>(t.confidence));
        PutLe32(&out, t.checksum);
        PutLe32(&out, t.frame450);
    }
    return out;
}

// An entry with the disc's header.
inline std::string Entry(const ArDisc& disc, const std::vector<TrackSum>& tracks) {
    return Entry(static_cast<std::uint8_t>(disc.audioTracks.size()), disc.id1, disc.id2,
                 disc.freedbId, tracks);
}

// Each audio track's v1 and v2 as the grab computes them, from the BIN of an image whose first
// sector is frame 150, as mkdisc.py writes it.
inline std::vector<ArTrackRip> RipsOfImage(const std::string& bin, const DiscInfo& info,
                                           const ArDisc& disc) {
    std::vector<ArTrackRip> rips;
    for (std::size_t place = 0; place < disc.audioTracks.size(); ++place) {
        const TrackEntry& t = info.tracks[disc.audioTracks[place]];
        const std::uint32_t sectors = t.endFrame - t.startFrame;
        ChecksumAccumulator sums(sectors, place == 0, place + 1 == disc.audioTracks.size());
        sums.Add(reinterpret_cast<const std::uint8_t*>(bin.data()) +
                     std::size_t{t.startFrame - 150} * kAudioSectorBytes,
                 std::size_t{sectors} * kAudioSectorBytes);
        const TrackChecksums result = sums.Result();
        rips.push_back({disc.audioTracks[place], result.accurateRipV1, result.accurateRipV2});
    }
    return rips;
}

// The address tests/tools/accuraterip_ids.py computes for each table.
inline std::vector<std::string> ReferenceAddresses(const std::vector<Toc>& tocs) {
    testfiles::ScratchDir dir("quillet-artoc");
    std::ostringstream lines;
    for (const Toc& toc : tocs) {
        lines << toc.leadOut;
        for (std::size_t i = 0; i < toc.starts.size(); ++i) {
            lines << ' ' << toc.starts[i] << (i < toc.data.size() && toc.data[i] ? "d" : "");
        }
        lines << '\n';
    }
    const std::filesystem::path input = dir.path() / "tocs.txt";
    testfiles::WriteFile(input, lines.str());
    int status = 0;
    std::string out = testsupport::RunCommand(std::string(QUILLET_PYTHON) + " " +
                                                  testsupport::ShellQuote(QUILLET_AR_IDS) + " < " +
                                                  testsupport::ShellQuote(input.string()),
                                              &status);
    EXPECT_EQ(status, 0) << "python3-libdiscid is needed";
    std::vector<std::string> addresses;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        addresses.push_back(line);
    }
    return addresses;
}

// Writes base.cue and base.bin with mkdisc.py; its --print-layout lines.
inline std::string MakeImage(const std::string& base, const std::string& options) {
    int status = 0;
    const std::string layout = testsupport::RunCommand(
        std::string(QUILLET_PYTHON) + " " + testsupport::ShellQuote(QUILLET_MKDISC) + " " +
            options + " --print-layout " + testsupport::ShellQuote(base),
        &status);
    EXPECT_EQ(status, 0) << "mkdisc.py " << options << ": " << layout;
    return layout;
}

// The table of an image from "mkdisc.py --print-layout" output ("N FRAME SECTORS KIND" lines,
// then "leadout FRAME").
inline Toc TocOfLayout(const std::string& layout) {
    Toc toc;
    std::istringstream in(layout);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "leadout") {
            words >> toc.leadOut;
            continue;
        }
        std::uint32_t frame = 0, sectors = 0;
        std::string kind;
        words >> frame >> sectors >> kind;
        toc.starts.push_back(frame);
        toc.data.push_back(kind == "data");
    }
    return toc;
}

}  // namespace artest
