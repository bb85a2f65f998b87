// The formats module's table over its encoders, tags and loudness.
#include "grab/flacencoder.h"
#include "grab/formats.h"
#include "grab/grab.h"
#include "grab/loudness.h"
#include "grab/opusencoder.h"
#include "grab/tagwriter.h"
#include "grab/vorbisencoder.h"

namespace {

AudioEncoder* NewEncoder(int kind, const EncoderSettings& settings, std::uint32_t sectors,
                         std::uint32_t threads) {
    switch (kind) {
        case kGrabFlac:
            // The segment length is worked out from the same level, sectors and threads as in
            // EncoderPieces, so both must be given equal values for the piece count to fit this
            // encoder.
            return new FlacEncoder(settings.flacLevel, sectors,
                                   FlacSegmentBlocks(settings.flacLevel, sectors, threads));
        case kGrabOpus:
            return new OpusEncoder(settings.opusBitrate);
        case kGrabVorbis:
            return new VorbisEncoder(settings.vorbisQuality);
        default:
            return nullptr;
    }
}

std::uint32_t EncoderPieces(int kind, const EncoderSettings& settings, std::uint32_t sectors,
                            std::uint32_t threads) {
    // Opus and Vorbis are one stream whatever threads is; a kind NewEncoder refuses also gives 1,
    // so 1 does not mean an encoder exists.
    return kind == kGrabFlac ? FlacPieces(settings.flacLevel, sectors, threads) : 1;
}

// Filled by position, in the order of FormatsApi's fields; a field added at the struct's end but
// not here would be a null pointer.
constexpr FormatsApi kTable{kFormatsVersion, NewEncoder,  EncoderPieces, WriteTagsInFile,
                            StartLoudness,   AddLoudness, LoudnessOf,    EndLoudness};

}  // namespace

const FormatsApi* FormatsTable() {
    return &kTable;
}
