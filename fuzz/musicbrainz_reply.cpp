// The reader of MusicBrainz disc replies on untrusted bytes, as a server or a kept reply may hold
// them: it answers a code and never throws; a refused reply leaves no release and names why, an
// accepted one holds only releases whose chosen medium is the disc's, each complete.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "musicbrainz/release.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

// The disc id the reply is read for; the corpus' replies hold it.
constexpr const char* kDiscId = "49HHV7Eb8UKF3aQiNmu1GR8vKTY-";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    std::vector<MbRelease> releases(1);
    std::string error = "before";
    const int rc = MbReadDiscReply(body, kDiscId, &releases, &error);
    if (rc != kMbReplyOk && rc != kMbReplyNotJson && rc != kMbReplyWrongShape) {
        fuzzsupport::Fault("the reader answered a code of no meaning");
    }
    if (rc != kMbReplyOk) {
        if (!releases.empty()) {
            fuzzsupport::Fault("a refused reply left releases");
        }
        if (error.empty() || error == "before") {
            fuzzsupport::Fault("a refused reply names no reason");
        }
        return 0;
    }
    if (!error.empty()) {
        fuzzsupport::Fault("an accepted reply carries an error text");
    }
    for (const MbRelease& r : releases) {
        if (r.discId != kDiscId) {
            fuzzsupport::Fault("a release was kept without the disc");
        }
        if (r.discCount == 0) {
            fuzzsupport::Fault("a release was kept without its medium");
        }
        if (r.year > 9999) {
            fuzzsupport::Fault("a year of more than four digits");
        }
        MbReleaseSummary(r);
    }
    return 0;
}
