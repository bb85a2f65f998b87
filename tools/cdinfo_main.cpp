// quillet-cdinfo: the drive list, and the table of contents and disc identity of the disc in
// the configured drive (General/CD-ROM of QUILLET.INI in the current directory), read through
// the same operations the program uses.
#include <cstdio>
#include <cstdlib>

#include "cdrom/cdutils.h"
#include "musicbrainz/discid.h"
#include "tools/options.h"
#include "tools/terminal.h"

namespace {

// The exit codes in this text are kept in step with the code by hand: main, PrintDisc and
// PrintCdText return 0 or 1 as described here, so a new outcome in them needs a line here too.
constexpr ToolDescription kTool{
    "quillet-cdinfo",
    "[OPTION]...",
    "Lists the CD-ROM drives (the machine's drives, then the devices or .cue images named in\n"
    "QUILLET_CDROM, separated by ':') and describes the disc in the drive chosen by\n"
    "General/CD-ROM of QUILLET.INI in the current directory: its tracks, kind, playing time,\n"
    "CDDB disc id and query line, MusicBrainz disc id, and CD-TEXT when the disc has it.\n",
    {},
    "  0  the disc was read\n"
    "  1  no drive, no disc, or the disc could not be read (the reason is on standard error)\n"
    "  2  wrong usage\n",
    false,
    "the drive library's messages on standard error",
    false,
};

// What went wrong goes to standard error, apart from the listing.
void PrintError(std::uint32_t code) {
    // Standard output may still hold buffered lines; flushing them first keeps the error after the
    // listing it belongs to when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "quillet-cdinfo: %u: %s\n", code, CatalogueText(code));
}

// Any number other than 1 to 3 falls to "no tracks"; PrintDisc prints the number beside the name,
// so an unexpected kind can still be told apart.
const char* KindName(std::uint32_t kind) {
    switch (kind) {
        case 1:
            return "audio";
        case 2:
            return "audio and data";
        case 3:
            return "data";
        default:
            return "no tracks";
    }
}

// A drive whose entry cannot be read is skipped, so fewer lines than count may follow. The printed
// number is the library's own index, which keeps its gaps and matches the one in "Disc in drive".
void PrintDrives(std::uint32_t count) {
    std::printf("Drives: %u\n", count);
    for (std::uint32_t i = 0; i < count; ++i) {
        CdDrive entry;
        if (_CduGetCDROM(i, &entry) != CDU_OK) {
            continue;
        }
        std::uint32_t status = 0;
        std::uint32_t rc = _CduGetCDROMStatus(i, &status);
        std::printf("  %u  %s  \"%s\"  ", i, entry.name.c_str(), entry.description.c_str());
        if (rc == CDU_OK) {
            std::printf("status 0x%08x\n", status);
        } else {
            std::printf("status unread (%s)\n", CatalogueText(rc));
        }
    }
}

// The CD-TEXT in the lines quillet-cddb prints; a track whose artist is not the disc's as
// "Artist / Title".
int PrintCdText(std::uint32_t drive) {
    CdText text;
    if (std::uint32_t rc = _CduReadCdText(drive, &text); rc != CDU_OK) {
        PrintError(rc);
        return 1;
    }
    // A disc without CD-TEXT is no error: nothing is printed and the run still succeeds.
    if (!text.present)
        return 0;
    std::printf("CD-TEXT:\n");
    std::printf("  Artist: %s\n", text.albumArtist.c_str());
    std::printf("  Title: %s\n", text.albumTitle.c_str());
    for (std::size_t i = 0; i < text.trackTitles.size(); ++i) {
        // Titles and artists are parallel lists: the loop runs over the titles, so trackArtists
        // must be at least as long.
        const std::string& artist = text.trackArtists[i];
        const std::string& title = text.trackTitles[i];
        // Only a track with neither text is left out, and the others keep their numbers: if the
        // second of three is blank, Track 1 and Track 3 are printed.
        if (title.empty() && artist.empty())
            continue;
        if (artist.empty() || artist == text.albumArtist)
            std::printf("  Track %zu: %s\n", i + 1, title.c_str());
        else
            std::printf("  Track %zu: %s / %s\n", i + 1, artist.c_str(), title.c_str());
    }
    return 0;
}

// Two results are kept apart: rc tells whether locking and reading the table of contents worked,
// held whether the library has a disc to describe. Only a failed held stops the listing; a failed
// rc with a disc still held prints the table first and then ends in 1.
int PrintDisc(std::uint32_t drive) {
    std::uint32_t rc = _CduLockCDROM(drive);
    if (rc == CDU_OK) {
        rc = _CduReadTOC(drive, nullptr);
    }
    DiscInfo disc;
    std::uint32_t held = _CduGetDiscInfo(drive, &disc);
    _CduUnlockCDROM(drive);
    std::printf("Disc in drive %u:\n", drive);
    if (held != CDU_OK) {
        const std::string why = CduOpenFailureReason();
        // The earlier failure is reported when there is one, since a failed lock or read comes
        // before the missing disc information.
        PrintError(rc != CDU_OK ? rc : held);
        if (!why.empty())
            std::fprintf(stderr, "quillet-cdinfo: %s\n", why.c_str());
        return 1;
    }
    std::printf("  Track  Start     Control  Sector Start  Total sectors  Size        Time\n");
    for (std::uint32_t t = 0; t < disc.trackCount; ++t) {
        TrackInfo info;
        std::uint32_t size = 0;
        if (_CduGetTrackInfo(drive, t, &info, &size) != CDU_OK) {
            continue;
        }
        // The library counts tracks from 0, the listing from 1. Seconds are split for the last
        // column: 245 becomes 4:05.
        std::printf("  %5u  %02u:%02u:%02u  0x%02x     %12u  %13u  %10u  %u:%02u\n", t + 1,
                    info.start.minute, info.start.second, info.start.frame, info.control,
                    info.startSector, info.sectorCount, info.size, info.seconds / 60,
                    info.seconds % 60);
    }
    const TrackEntry& last = disc.tracks.back();
    std::printf("  Lead-out %02u:%02u:%02u\n", last.end.minute, last.end.second, last.end.frame);
    std::printf("Kind: %u (%s)\n", disc.kind, KindName(disc.kind));
    std::printf("Playing time: %u s (%u:%02u)\n", disc.playingTime, disc.playingTime / 60u,
                disc.playingTime % 60u);
    // The ids, query line and CD-TEXT are printed only after a successful read.
    if (rc != CDU_OK) {
        PrintError(rc);
        return 1;
    }
    std::printf("Disc id: %08x\n", disc.discId);
    std::printf("MusicBrainz disc id: %s\n", MbDiscIdOfDisc(disc).c_str());
    std::printf("Query line: %s", disc.queryLine.c_str());
    return PrintCdText(drive);
}

}  // namespace

int main(int argc, char** argv) {
    ToolArguments args;
    // A negative result means carry on; zero or more is the exit status of a run that ends here,
    // before the drive library is started.
    if (int rc = ParseToolArguments(kTool, argc, argv, &args); rc >= 0)
        return rc;
    // The drive library's own messages are the trace of this tool.
    if (args.verbose)
        ::setenv("QUILLET_CDIO_LOG", "1", 1);
    ProgramTexts texts;
    int status = 0;
    std::uint32_t rc = _CduInit();
    if (rc != CDU_OK) {
        PrintError(rc);
        status = 1;
    } else {
        std::uint32_t count = 0;
        // No name buffer is passed, as only the count is wanted. If the call fails without setting
        // it, the listing says 0 drives and the error follows.
        rc = _CduGetCDROMName(&count, nullptr, 0);
        PrintDrives(count);
        if (rc != CDU_OK) {
            PrintError(rc);
            status = 1;
        } else {
            // The drive the program's scan would read: the only one, else the setting's.
            status = PrintDisc(ScanDrive());
        }
    }
    // Every path past _CduInit comes through here, so a new failure above should set status rather
    // than return.
    _CduTerm();
    return status;
}
