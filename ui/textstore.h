// Message catalogue: texts shown by number, from the national-language library of the user's
// locale when one is installed, else from the program's own string and message tables.
#pragma once

#include <cstdint>

struct TextStore;  // opaque; created by OpenTextStore, freed by CloseTextStore

TextStore* OpenTextStore();
// Strings when strings != 0, else messages. Null only for a null store; "<null>" for a number
// that yields an empty text. The text lives until CloseTextStore.
const char* LoadText(TextStore* store, std::int32_t number, int strings);
void CloseTextStore(TextStore* store);

// The store the program opened at start, used by ShowStatusMessage and the CD layer's texts.
// Set once by the start-up (or a tool's main) before any worker runs.
void SetProgramTextStore(TextStore* store);
TextStore* ProgramTextStore();
