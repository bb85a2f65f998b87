// The encoder step of a track: one interface over every encoded kind (MP3 through the plug-in,
// FLAC, Opus and Ogg Vorbis through their libraries), so the run's encoder threads and GrabTrack
// drive each the same way: Start in the thread that encodes, a burst at a time through the
// BurstWriter calls, then Finish. Each encoder writes to the track's file through its descriptor
// and owns its stream: separate encoders may run on separate threads at once.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "grab/burst.h"

// Where the pieces of a track split for several threads take its audio from (the run's spool)
// and what they say back.
class PieceFeed {
  public:
    // Up to max bytes of the track's audio from byte at, waiting until the reader has them or
    // has ended: 0 at the end of the audio, -1 when it could not be read.
    virtual long ReadAt(std::uint64_t at, void* buffer, std::size_t max) = 0;
    // The run was cancelled or the file removed: the piece stops at its next chunk.
    virtual bool Stopped() = 0;
    // bytes more of the audio were encoded.
    virtual void Encoded(std::uint64_t bytes) = 0;
    // Where a piece keeps what it encoded until the track is put together.
    virtual const std::string& Directory() const = 0;
    // That directory refused a piece's bytes (errno value): said on the status line.
    virtual void PieceWriteFailed(int error) = 0;

  protected:
    ~PieceFeed() = default;
};

class AudioEncoder : public BurstWriter {
  public:
    // A track split into pieces that threads may encode at once (FLAC's frames stand alone):
    // how many. With 1, the whole track goes through Start, the bursts and Finish on one thread;
    // with more, each piece through EncodePiece on any thread, and then Finish (no Start).
    // Piece 0 takes the whole track in order (FLAC's MD5): the run starts it first.
    virtual std::uint32_t Pieces() const { return 1; }
    // Encodes piece (0 to Pieces() - 1) from feed into the track's file (fd) or a file of its
    // own. False when it stopped short (stopped, refused, out of memory); Finish keeps what the
    // pieces before it and it hold, in the order of the audio.
    virtual bool EncodePiece(std::uint32_t piece, int fd, PieceFeed& feed) {
        (void)piece;
        (void)fd;
        (void)feed;
        return false;
    }

    // Ready for audio: the encoder's buffers (room for secBurst sectors behind BurstTarget) and
    // its stream, and the file's header where the format has one. False when it could not start:
    // a file that refused the header gives WriteError(); otherwise the status line says why.
    virtual bool Start(int fd, std::uint32_t secBurst) = 0;
    // BurstTarget() and TakeBurst(sectors): each burst of 16-bit little-endian stereo at 44100 Hz
    // is encoded as it comes; TakeBurst is false (with WriteError) once the file refused bytes.

    // Ends the stream after the audio taken. whole: the track is all there. A stream that is not
    // whole is ended so that what it holds plays (MP3 keeps what the plug-in gave, unflushed).
    // path is the file's present name (the MP3 plug-in opens it for its VBR header). False (with
    // WriteError) when the end could not be written.
    virtual bool Finish(bool whole, const char* path) = 0;
    // errno of the write the file refused, else 0.
    virtual int WriteError() const = 0;
    // After Finish: the whole sectors the file holds, taken the sectors that were handed over.
    // Another count only when the file refused bytes and was cut back to its last whole frame or
    // page, which may hold less than a sector beyond them.
    virtual std::uint32_t SectorsHeld(std::uint32_t taken) const { return taken; }
};

// The encoders' writes into the track's file: each buffer whole, the first refusal kept. The disk
// is asked to start writing back each megabyte as it is written, so the flush before the file is
// named has little left to do.
class EncodedOutput {
  public:
    void Attach(int fd) {
        fd_ = fd;
        pending_ = 0;
        bytes_ = wholeBytes_ = wholeSamples_ = lastUnitAt_ = 0;
    }
    // No more writes: what the library still hands over goes nowhere.
    void Detach() {
        fd_ = -1;
        if (error_ == 0)
            error_ = EBADF;
    }
    int fd() const { return fd_; }
    // False once the file has refused bytes (a full disk).
    bool Write(const void* data, std::size_t bytes);
    int Error() const { return error_; }
    // What was written so far ends a whole unit of the format (a frame, a page) that holds the
    // stream up to sample (stereo pairs at 44100 Hz).
    void MarkWhole(std::uint64_t sample) {
        lastUnitAt_ = wholeBytes_;
        wholeBytes_ = bytes_;
        wholeSamples_ = sample;
    }
    std::uint64_t WholeSamples() const { return wholeSamples_; }
    // After a refused write: the file cut back to its last whole unit, so that it ends where a
    // decoder can. 0 or an errno value.
    int TrimToWhole();
    // After TrimToWhole of an Ogg stream: its last page, now the file's last, is marked as the
    // end of the stream (its checksum made anew). False when it could not be.
    bool EndOggStream();

  private:
    int fd_ = -1;
    int error_ = 0;
    std::size_t pending_ = 0;  // bytes written since writeback was last asked for
    std::uint64_t bytes_ = 0;  // written in full, from the start of the file
    std::uint64_t wholeBytes_ = 0;
    std::uint64_t wholeSamples_ = 0;
    std::uint64_t lastUnitAt_ = 0;  // where the last whole unit begins
};

// A burst's bytes, read in place: BurstTarget of the library encoders.
class BurstBuffer {
  public:
    // False when it could not be allocated.
    bool Allocate(std::uint32_t secBurst);
    std::uint8_t* data() { return bytes_.get(); }

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// What the library encoders (FLAC, Opus, Ogg Vorbis) share: the burst read in place and the
// file's writes.
class LibraryEncoder : public AudioEncoder {
  public:
    std::uint8_t* BurstTarget() override { return burst_.data(); }
    int WriteError() const override { return out_.Error(); }
    std::uint32_t SectorsHeld(std::uint32_t taken) const override;

  protected:
    EncodedOutput out_;
    BurstBuffer burst_;
};

// The sample of a little-endian 16-bit pair of bytes.
inline std::int16_t PcmSample(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// A stream serial number for an Ogg file: random, so that two files chained or mixed into one
// stream stay apart.
std::int32_t NewOggSerial();
