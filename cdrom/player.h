// The CD layer's own player: plays a track's samples, read through the layer's sector reads,
// to the desktop's sound output, for a disc image or a drive without audio play. One track at
// a time, in a thread of its own. Internal to the CD layer.
#pragma once

#include <cstdint>
#include <string>

#include "cdrom/cdutils.h"

// Starts playing sectors [first, first + count) of the drive (driveName: its name, copied from
// the drive list by the caller); an earlier play is stopped first. 0, 301 (the drive cannot be
// opened), 305 (no thread) or CDU_NO_SOUND. Called without the layer's lock.
std::uint32_t StartSoftwarePlay(std::uint32_t drive, const std::string& driveName,
                                std::uint32_t first, std::uint32_t count,
                                std::uint32_t trackNumber);
// Ends the play, if any, and returns when its thread has ended and the output is closed.
void StopSoftwarePlay();
// Playing now from the drive of that name.
bool SoftwarePlayingOn(const std::string& driveName);
