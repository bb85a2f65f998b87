// Message catalogue: texts shown by number, from the national-language library of the user's
// locale when one is installed, else from the program's own string and message tables.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

struct TextStore;  // opaque; created by OpenTextStore, freed by CloseTextStore

TextStore* OpenTextStore();
// Strings when strings != 0, else messages. Null only for a null store; "<null>" for a number
// that yields an empty text. The text lives until CloseTextStore.
const char* LoadText(TextStore* store, std::int32_t number, int strings);
void CloseTextStore(TextStore* store);
// The translation of a window template's text: the text the library has for that place
// ("dialog 202 title", ui/templatetexts.h) made for that English text, or null (no library, no
// such text, or one made for another English text: the template's own text is shown then).
// The text lives until CloseTextStore.
const char* LoadTemplateText(TextStore* store, const char* place, const char* english);

// The store the program opened at start, used by ShowStatusMessage and the CD layer's texts.
// Set once by the start-up (or a tool's main) before any worker runs.
void SetProgramTextStore(TextStore* store);
TextStore* ProgramTextStore();

// The message with that number from the program's store, used as a printf format for the
// arguments (a translation has the English text's conversions: the catalogue compiler refuses
// one that differs). Any length: the arguments (a path, a server's words) may be long, and the
// place it goes cuts it as it must (the status line at 511 characters). Without a store the
// program's own table answers.
std::string FormatProgramMessage(std::int32_t number, ...);
std::string FormatProgramMessageV(std::int32_t number, va_list args);
// The message with that number as it stands (no conversions applied), from the program's store,
// else the program's own table. Lives until the store is closed (a built-in text: always).
const char* ProgramMessage(std::int32_t number);

// Who reads a formatted text. What the user reads (the window, a tool's terminal) is in the
// language of the program's store; what scripts and tests read (the rip log) is always the
// English of the program's own table, whatever the locale.
enum class TextReader { User, Log };
std::string FormatMessageFor(TextReader reader, std::int32_t number, ...);
std::string FormatMessageForV(TextReader reader, std::int32_t number, va_list args);
// A text kept to be worded later, for whoever reads it (a reason that goes both to the rip log
// and to the window): a catalogue message with its arguments, each a text of its own (a %s of
// the message; at most kMaxMessageArguments), or with number 0 a text that stands as it is (a
// name, a system's error text).
struct MessageText {
    std::int32_t number = 0;
    std::string literal;
    std::vector<MessageText> args;

    bool empty() const { return number == 0 && literal.empty(); }
};
inline constexpr std::size_t kMaxMessageArguments = 4;
MessageText Literal(std::string text);
MessageText Wording(std::int32_t number, std::vector<MessageText> args = {});
std::string Worded(TextReader reader, const MessageText& text);

// Items joined the catalogue's way: "3", "3 and 5", "3, 5 and 7" (messages kMsgListPair and
// kMsgListComma); without "and": "3, 5, 7".
std::string JoinedList(TextReader reader, const std::vector<std::string>& items,
                       bool andBeforeLast = true);

// The national-language library of the user's locale: the locale name from LC_ALL, else
// LC_MESSAGES, else LANG, without its code set or modifier ("de_DE.UTF-8" gives "de_DE"), with
// ".DLL" appended. Empty for the C or POSIX locale, when no locale is set, and for a name that
// is not a plain locale name (it is joined to a directory). The library is looked up beside
// the program, then in its installed library and data directories (services/installdirs.h);
// when none of them has one for the locale, the language's ("de.DLL" for "de_AT") is taken.
std::string NationalLibraryName();

// What a national-language library exports. "resInit" only marks it as one (it is never
// called); "resText" gives the text with a number from its string table (strings != 0) or its
// message table, or null or an empty text when it has none.
inline constexpr const char* kNationalMarker = "resInit";
inline constexpr const char* kNationalLookup = "resText";
using NationalTextLookup = const char* (*)(std::int32_t number, int strings);
// Optional: "resTemplateText" gives the translation of the window template's text at a place,
// or null when it has none or its translation was made for another English text.
inline constexpr const char* kNationalTemplateLookup = "resTemplateText";
using NationalTemplateLookup = const char* (*)(const char* place, const char* english);
