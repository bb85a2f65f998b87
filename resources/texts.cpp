// String and message tables. Texts are shown exactly as written here; a text is at most 255
// characters.
#include "resources/texts.h"

namespace {

constexpr BuiltInText kStrings[] = {
    {3003, "~File"},   {3004, "~Settings"},   {3005, "~Open output folder"},     {3006, "~Exit"},
    {3007, "~Help"},   {3008, "Help ~index"}, {3009, "~Product information..."}, {3101, "Title:"},
    {3102, "Artist:"},
};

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
};

const char* Find(std::span<const BuiltInText> table, std::int32_t number) {
    for (const BuiltInText& entry : table) {
        if (entry.number == number)
            return entry.text;
    }
    return "";
}

}  // namespace

std::span<const BuiltInText> BuiltInStrings() {
    return kStrings;
}
std::span<const BuiltInText> BuiltInMessages() {
    return kMessages;
}

const char* FindBuiltInText(std::int32_t number, int strings) {
    return Find(strings != 0 ? BuiltInStrings() : BuiltInMessages(), number);
}
