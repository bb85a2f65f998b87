// String and message tables. Texts are shown exactly as written here; a text is at most 255
// characters.
#include "resources/texts.h"

namespace {

// Menu and label texts, numbered 3003 to 3102, apart from the 301 to 2421 of kMessages, so a
// number never stands in both tables. A lookup in the wrong table does not fall back to the other
// one: 3003 asked for as a message gives an empty text. The tildes belong to the texts and reach
// the caller as they stand, since Find strips nothing. The array takes its size from its rows, so
// a new row needs no count changed.
constexpr BuiltInText kStrings[] = {
    {3003, "~File"},   {3004, "~Settings"},   {3005, "~Open output folder"},     {3006, "~Exit"},
    {3007, "~Help"},   {3008, "Help ~index"}, {3009, "~Product information..."}, {3101, "Title:"},
    {3102, "Artist:"},
};

// The rows stand in groups by subject, not in rising order: 2421 is followed by 2240. The numbers
// also have gaps, 307 and 310 among them, so a number can not be turned into an index. Conversions
// such as %u and %s are stored raw; whoever fills them must pass arguments of the count, order and
// type the text names, and a changed conversion here must be matched there and in the translated
// text of that number. Adjacent literals, as in 2160 and 2405, join into one text with nothing
// between them; a line breaks only where \n is written.
constexpr BuiltInText kMessages[] = {
    // The CD layer's return codes.
    {301, "Error CDU001: No CD disk in drive"},
    {302, "Error CDU002: Invalid disk"},
    {303, "Error CDU003: Invalid track"},
    {304, "Error CDU004: No audio in disk"},
    {305, "Error CDU005: Out of memory!"},
    {306, "Error CDU006: CD-ROM helper Module not initialized!?"},
    {308, "Error CDU008: CD-ROM Device is already in use"},
    {309, "Error CDU009: Can not find any CD-ROM device!\n Click OK to Exit Quillet!"},
    {311, "Error CDU011: Oopps. Internal error"},
    {312, "Error CDU012: CD-ROM Module not initialized!?"},
    {313, "Error CDU013: Your CD-ROM dont accept CD-DA format!\nClick OK to Exit Quillet!"},
    {314, "Error CDU014: Can not play the track: no sound server answers"},
    // Start-up.
    {2001, "Quillet Error!!!"},
    {2013, "Can not create message queue!"},
    {2014, "Can not register window class!"},
    {2015, "Can not create window!"},
    {2019, "Another copy of Quillet is runing!"},
    // Drag and drop.
    {2043, "Error querying drag item."},
    // The main window's status line and the tools.
    {2050, "Playing track %u"},
    {2051, "CDDB lookup cancelled: no match was chosen"},
    {2052, "no profile %s in %s"},
    // The eleven CDDB categories in words, as the list of matches shows them.
    {2060, "Blues"},
    {2061, "Classical"},
    {2062, "Country"},
    {2063, "Data"},
    {2064, "Folk"},
    {2065, "Jazz"},
    {2066, "Miscellaneous"},
    {2067, "New Age"},
    {2068, "Reggae"},
    {2069, "Rock"},
    {2070, "Soundtrack"},
    // Lists of items (track numbers): "3, 5" and "5 and 7".
    {2071, "%s, %s"},
    {2072, "%s and %s"},
    // The main window: the track list's columns and default names, the year list, boxes.
    {2100, "Track name"},
    {2101, "Track Time"},
    {2102, "Sector Start"},
    {2103, "Total sectors"},
    {2104, "Audio - Track  %d"},
    {2105, "Data - Track  %d"},
    {2106, "None"},
    {2107, "Nothing is selected"},
    {2108, "Warning"},
    // Where the disc's names came from, and the lookups' states.
    {2150, "Names from MusicBrainz"},
    {2151, "Names from MusicBrainz (kept reply)"},
    {2152, "%s; no front image: %s"},
    {2153, "%s; %s"},
    {2154, "%s; asking CDDB"},
    {2155, "Releases of this disc"},
    {2156, "Asking MusicBrainz..."},
    {2157, "Names from the CDDB cache"},
    {2158, "Names from CDDB (%s)"},
    {2159, "Names from CDDB"},
    {2160,
     "The names found for this disc were not applied: names were changed meanwhile (Search in CDDB "
     "base looks them up again)"},
    {2161, "Neither MusicBrainz nor CDDB knows this disc"},
    {2162, "The disc's names are being looked up. Try again when the lookup has ended."},
    {2163, "A cancelled CDDB lookup is still running. Try again when it has ended."},
    {2164, "Connecting..."},
    {2165, "Conected. Receiving login info..."},
    {2166, "Logged In. Sending query..."},
    {2167, "Quering CD"},
    {2168, "Can not find information about this CD"},
    {2169, "CDDB Error"},
    // Writing tracks: plug-in, encoders, files.
    {2200, "MP3 plug-in %s is loaded this once: %s"},
    {2201, "Can not load MP3 plugin"},
    {2202, "MP3 plug-in %s is not trusted (%s)"},
    {2203, "MP3 plug-in %s can not be used (%s)"},
    {2204, "ERR_CDU_MP3_CANNTLOAD_DLL"},
    {2205, "Function %s can not found"},
    {2206, "Can not start the Opus encoder (%s)"},
    {2207, "Can not start the FLAC encoder (%s)"},
    {2208, "Can not start the Vorbis encoder (%s)"},
    {2209, "Can not start the Vorbis encoder (vorbis_encode_init_vbr rc=%d)"},
    {2210, "Can not start the MP3 encoder (beInitStream rc=%u)"},
    {2211, "Can not start the MP3 encoder (%s)"},
    {2212, "Can not create file %s: the path is longer than 259 characters"},
    {2213, "Can not write the rip log %s"},
    {2214, "Can not write the tags of file %s (%s)"},
    {2215, "%s is there already: the release's front image was not written over it"},
    {2216, "Can not write the front image %s: %s"},
    {2217, "Can not create file %s (%s)"},
    {2218, "Can not write file %s (%s)"},
    {2219, "Can not write file %s (it was removed while it was written)"},
    {2220, "Not written: the output type is none of WAV, RAW, MP3, FLAC, Opus and Ogg"},
    {2221, "Not written: track %u is a data track"},
    {2222, "Can not write track %u: no room for its audio in %s (%s)"},
    {2223, "Can not write track %u: no encoder thread could be started"},
    {2224, "Track %u: no memory to measure its loudness; no ReplayGain is written"},
    {2225, "Can not write track %u: its spooled audio could not be read back (%s)"},
    {2226, "Track %u was not written completely: %u of %u sectors kept in %s"},
    {2227, "Can not get inforation about CD-ROM (_CduGetCDROM rc=%d)"},
    {2228, "Can not get inforation about track %d (_CduGetTrack rc=%d)"},
    {2229, "Disk can not grab audio disks"},
    {2230, "Fatal Error - No CD? (DosOpen rc=%d [cdutils at line %d])"},
    {2231, "File %s exist. User canceled acction"},
    {2232, "Can not start an encoder for this output type"},
    {2233, "Can not read track %u: the read offset %d is outside -%d to %d samples"},
    {2234, "Track %u: its start did not read in place (it may be shifted); %s is suspect"},
    {2235, "Track %u: test and copy differ (CRC32 %08X and %08X); %s is suspect"},
    // The CD layer: scan, play, read errors, eject.
    {2400, "%s (%s)"},
    {2401, "Playing track %u stopped: sectors %u to %u can not be read (error %u)"},
    {2402, "Playing track %u stopped: the sound output failed (%s)"},
    {2403, "Device not ready:  The drive is not ready, or the controller  does not respond."},
    {2404, "Unknown command:  The drive does not support this request."},
    {2405,
     "Sector not found:  The requested sector is not on the disc.\nData address cannot be "
     "found\nor if the minutes/seconds/frame address cannot be found."},
    {2406, "Uncertain media."},
    {2407, "Unsupported parameter:\nThe addressing mode is out of range\n or not supported"},
    {2408, "Device already in use."},
    {2409, "Fatal error on your CD-ROM (%s)\nDescription\n%s"},
    {2410, "Fatal Error"},
    {2411, "Fatal error. Drive %s can not grabs the sectors"},
    {2412, "Can not eject the disc in %s (%s)"},
    {2413, "drive %u"},
    {2414, "it is not in the drive list"},
    {2415, "the request failed with code %u"},
    {2416, "it is a disc image, which has no tray"},
    {2417, "the image cannot be read (its files must be regular files)"},
    {2418, "it holds no track"},
    {2419, "its end cannot be found"},
    {2420, "the image is shorter than its cue sheet says"},
    {2421, "Track %u"},
    // The run's other files: cue sheet, playlist, album ReplayGain.
    {2240, "Can not write the cue sheet: its path is longer than 259 characters"},
    {2241, "Can not write the cue sheet %s (%s)"},
    {2242, "Can not write the playlist: its path is longer than 259 characters"},
    {2243, "Can not write the playlist %s (%s)"},
    {2244, "Can not write the album's ReplayGain into file %s (%s): it keeps the track's values"},
    {2245, "Track %u: %u sectors could not be read and were filled with silence; %s is partial"},
    // The end of a run: what was written where, and the tracks that are not clean copies.
    {2250, "1 track written to %s"},
    {2251, "%u tracks written to %s"},
    {2252, "track %s is not a clean copy"},
    {2253, "tracks %s are not clean copies"},
    {2254, "kept as a .partial file"},
    {2255, "kept as .partial files"},
    {2256, "track %s kept as a .partial file"},
    {2257, "tracks %s kept as .partial files"},
    {2258, "see %s"},
    {2259, "%s; see %s"},
    {2260, "%s (%s)"},
    {2261, "track %s not written"},
    {2262, "tracks %s not written"},
    {2263, "track %s is a data track and was not written"},
    {2264, "tracks %s are data tracks and were not written"},
    {2265, "track %s kept as it was"},
    {2266, "tracks %s kept as they were"},
    {2267, "%s; %s"},
    // AccurateRip: the lookup, its reasons and the run's line.
    {2300, "AccurateRip: %s"},
    {2301, "found (1 entry)"},
    {2302, "found (%s entries)"},
    {2303, "not in the database"},
    {2304, "not in the database (%s)"},
    {2305, "not checked (%s)"},
    {2306, "no track to compare"},
    {2307, "every track accurate"},
    {2308, "%s of %s track accurate"},
    {2309, "%s of %s tracks accurate"},
    {2310, "%s; not accurate: %s"},
    {2311, "%s; not in the database: %s"},
    {2312, "%s; not checked: %s"},
    {2313, "%s; not compared: %s"},
    {2314, "track %s"},
    {2315, "tracks %s"},
    {2316, "%s port %s"},
    {2317, "%s through the proxy %s"},
    {2318, "Host not found: %s"},
    {2319, "Proxy not found: %s"},
    {2320, "Could not connect"},
    {2321, "%s: %s"},
    {2322, "%s: proxy %s"},
    {2323, "No whole reply within %s: %s"},
    {2324, "%s s"},
    {2325, "%s ms"},
    {2326, "The reply is longer than 1 MiB: %s"},
    {2327, "The reply was cut short: %s"},
    {2328, "The connection closed without a reply: %s"},
    {2329, "turned off: AccurateRip Lookup is 0"},
    {2330, "the disc has no audio track"},
    {2331, "no server: AccurateRip Server is empty"},
    {2332, "not a web address: %s"},
    {2333, "the proxy is on, but CDDB ProxyServer is empty"},
    {2334, "the proxy port %s is not a port number (1 to 65535)"},
    {2335, "not a proxy address: %s"},
    {2336, "libcurl could not be set up"},
    {2337, "HTTP status %s: %s"},
    {2338, "the reply holds no entry for this disc"},
    {2339, "the reply from %s is not a list of entries"},
    {2340, "the run was cancelled"},
    {2341, "no track was read to its end"},
};

// Walks the table from its first row and stops at the first match, so if a number stood twice the
// later row would never be shown. The span is passed by value, which copies a pointer and a length
// but no rows. The result points at a string literal: it stays valid as long as the program runs,
// and the caller must neither free nor change it.
const char* Find(std::span<const BuiltInText> table, std::int32_t number) {
    // The walk has to be ready to visit the whole table. Leaving early at the first greater
    // number, or halving the range as a binary search does, would lose rows: 2240 comes only after
    // the block 2400 to 2421.
    for (const BuiltInText& entry : table) {
        // Only an exact match counts, with no nearest number and no range. 302 stops at the second
        // message row and gives "Error CDU002: Invalid disk"; zero and negative numbers match no
        // row and run through to the end.
        if (entry.number == number)
            return entry.text;
    }
    // An empty text instead of a null pointer lets the caller pass the result straight to text
    // functions. The price is that an absent number raises no error and shows up only as a blank.
    // No row of either table holds an empty text, so a first character of zero means that the
    // number was not found.
    return "";
}

}  // namespace

// The span is a view of the array, not a copy. The array has static storage, so the view stays
// valid after the return and for the rest of the run. Its rows are const, and threads can read
// them at the same time without a lock.
std::span<const BuiltInText> BuiltInStrings() {
    return kStrings;
}
// The rows come out in the order they are written above, which is not the order of their numbers.
// A caller that merges them with other texts or builds an index must sort them itself.
std::span<const BuiltInText> BuiltInMessages() {
    return kMessages;
}

// The second argument is a flag held in an int: any value other than 0, negative ones included,
// picks the strings. With 3102 and 1 the result is "Artist:", with 3102 and 0 it is empty. The
// text comes back unfilled: 2104 and 0 give "Audio - Track  %d" with the conversion still in it.
const char* FindBuiltInText(std::int32_t number, int strings) {
    // Both branches are calls that return the same span type, which is what the conditional needs.
    // Naming the arrays here instead would not do: they differ in length, so both would decay to
    // plain pointers and the row count that Find relies on would be lost.
    return Find(strings != 0 ? BuiltInStrings() : BuiltInMessages(), number);
}
