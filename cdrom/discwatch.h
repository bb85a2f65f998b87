// What tells the disc in a drive from the one before without reading it, so that a disc put in
// or changed while the program runs is noticed by a poll: whether a disc is there and the door
// open, and for a disc image the identity of its files (an image rewritten or replaced on disk
// is another disc).
#pragma once

#include <cstdint>
#include <string>

struct DiscPresence {
    std::uint32_t drive = 0;
    bool present = false;
    bool doorOpen = false;
    std::string imageStamp;  // an image: device, inode, size and change time of its files

    bool operator==(const DiscPresence&) const = default;
};

// The drive's state now. A drive whose status can not be read has no disc.
DiscPresence QueryDiscPresence(std::uint32_t drive);

// What a poll remembers between two looks at the drive.
struct DiscWatch {
    DiscPresence seen;
    bool valid = false;          // seen holds a look at seen.drive
    bool changePending = false;  // the drive said changed; scan when its door is closed
};

// One poll of the drive: true when its disc should be scanned now (put in, taken out or changed
// since the last look, and the door closed). A drive that keeps a media-changed flag is asked
// only that while it says nothing changed, so the poll reads nothing from the disc; for a disc
// image, or a drive without the flag, the presence and the image's files decide. The first look
// at a drive (also another one chosen in the settings) only remembers it.
bool PollDisc(DiscWatch* watch, std::uint32_t drive);
// What is in the drive now is the disc on show (after a scan the user asked for).
void RememberDisc(DiscWatch* watch, std::uint32_t drive);
