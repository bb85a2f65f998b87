// The steps of one track's grab, shared by GrabTrack (a track read and written in one thread) and
// the run's pipeline (one reader, a pool of encoders): open the source, open the output, open the
// encoder, read the passes with their checksums, judge the read, then tag and commit or keep
// what was read under the partial name.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/cdutils.h"
#include "grab/audioencoder.h"
#include "grab/burst.h"
#include "grab/grab.h"
#include "grab/runsettings.h"
#include "grab/tags.h"
#include "services/pendingfile.h"

// The track's place on the disc and the drive held for it; closes and unlocks it on every path.
struct TrackSource {
    std::uint32_t drive = 0;
    std::uint32_t track = 0;
    std::string description;  // the drive's, for the read-error box
    std::uint32_t first = 0;  // sectors from the origin
    std::uint32_t end = 0;
    std::uint32_t sectors = 0;
    bool firstAudio = false;  // the disc's first or last audio track (checksum rules)
    bool lastAudio = false;
    std::uint32_t lead = 0;  // audio sectors before it the secure reader may read
    bool locked = false;
    CdHandle* handle = nullptr;

    TrackSource() = default;
    TrackSource(const TrackSource&) = delete;
    TrackSource& operator=(const TrackSource&) = delete;
    ~TrackSource() { Close(); }
    void CloseDrive();
    void Close();  // the drive, then the door
};

// Checks the drive and the track, locks the door and opens the drive. 0 or the code the grab
// returns, with its status text said; rep receives the track's place once it is known.
int OpenTrackSource(std::uint32_t drive, std::uint32_t track, TrackSource* source,
                    TrackReport* rep);

// What a run's user said for every file still to come: ask each time, overwrite all, keep all.
enum class OverwriteAll : std::uint8_t { Ask, Yes, No };

// Asks before overwriting path and creates its temporary file. 0, kGrabDeclined or CDU_NO_DISC,
// with the status text said. With all, the box also offers "Yes to all" and "No to all" and
// the answer is kept there for the run's later files.
int OpenTrackFile(const std::string& path, Hwnd owner, PendingFile* file,
                  OverwriteAll* all = nullptr);

// The encoder of an encoded kind (GrabKindIsEncoded), ready to Start: for MP3 the plug-in loaded
// and its stream opened (on the reader's thread: it may ask the user); FLAC, Opus and Ogg Vorbis
// with their settings. 0, or kGrabPluginMissing, kGrabEntryMissing, kGrabEncoderFailed with the
// status text said.
// threads: the encoder threads the track may share (a FLAC track long enough is split for them);
// 1 for an encoder driven burst by burst.
int OpenTrackEncoder(const RunSettings& settings, std::uint32_t sectors,
                     std::unique_ptr<AudioEncoder>* encoder, std::uint32_t threads = 1);
// The formats module (grab/formats.h), for a track whose encoder or tags are its: 0, or
// kGrabEncoderFailed with the module's file and dlopen's reason said.
int NeedFormatsModule();
// The pieces OpenTrackEncoder's encoder will have for threads (AudioEncoder::Pieces).
std::uint32_t TrackEncoderPieces(const RunSettings& settings, std::uint32_t sectors,
                                 std::uint32_t threads);

// What the offset search of a run's tracks hands from one track to the next one read, so a run
// read in order reads no sector twice for it: the last sectors of the track read last, which
// come before the next one, and that track's scan while it waits for the sectors after it,
// which are the next one's first.
struct ScanCarry {
    std::uint32_t end = 0;            // where the track read last ended (sectors from the origin)
    std::vector<std::uint8_t> tail;   // its last five sectors as read (empty: not known)
    ArOffsetScan* waiting = nullptr;  // its scan, short of the sectors after it
    std::uint32_t v1 = 0;             // that track's own sums, for the scan's start
    std::uint32_t plain = 0;
    bool last = false;  // no track is read after this one: its sectors after are read at once
};
// A scan still waiting gets the sectors after its track, read from drive.
void FinishWaitingScan(CdHandle* drive, ScanCarry* carry);

// Reads the track: the test pass first when the settings ask for one, then the copy into out,
// both counted into checksums, every read corrected by the settings' read offset. Fills the
// report's checksums, counts and sectors written. With scan, the copy is also fed to the
// AccurateRip offset search, with the samples the search needs on either side of the track
// (read plainly before and after it, or taken from the tracks before and after it through
// carry); the scan is whole, its sums set, only when all of it was read.
BurstEnd ReadTrackAudio(const RunSettings& settings, TrackSource& source, BurstWriter& out,
                        const std::atomic<bool>* cancel, Hwnd owner, const GrabProgressFn& progress,
                        GrabProgress& record, TrackReport& rep, ArOffsetScan* scan = nullptr,
                        ScanCarry* carry = nullptr);

// The verdict of a read that ended as how, and the status text of a track that is not clean.
void JudgeTrack(BurstEnd how, bool testCopy, const std::string& partialPath, TrackReport& rep);

// After the audio, with the encoder finished: the ID3v1 tag for MP3 (when given); for a whole, good
// copy the kind's tags (when given; one that cannot be written makes the track a write failure) and
// the final name; the partial name for one that holds audio, nothing for a file removed while it
// was written.
void CommitTrackFile(PendingFile& file, int kind, const Id3v1Tag* tag, const TrackTags* tags,
                     bool whole, const std::string& path, TrackReport& rep);

// Hands each burst on and stops the track once its file has been removed (its name or its
// directory): writes into a removed file succeed, and the track would be read for nothing.
class LinkedWriter : public BurstWriter {
  public:
    LinkedWriter(BurstWriter& inner, const PendingFile& file) : inner_(inner), file_(file) {}
    std::uint8_t* BurstTarget() override { return inner_.BurstTarget(); }
    bool TakeBurst(std::uint32_t sectors) override;
    bool Removed() const { return removed_; }

  private:
    BurstWriter& inner_;
    const PendingFile& file_;
    bool removed_ = false;
};

void ReportWriteFailure(const char* path, int error);
