// The tags of a track's file written through TagLib: the formats module's side of
// WriteTrackTags (grab/tags.h), which the run reaches through the module's table.
#pragma once

#include <string>

#include "grab/tags.h"

// As WriteTrackTags, in this process's own copy of the tag code.
int WriteTagsInFile(int fd, const std::string& path, TagFormat format, const TrackTags& tags,
                    std::string* why);
