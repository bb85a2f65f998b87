// A national-language library for the tests: a few translated texts, one empty text, one that
// is too long, and a count of lookups so a test can see what the cache saved. Built once with
// the marker entry and once without it.
#include <cstdint>
#include <string>

extern "C" {

#ifdef WITH_MARKER
void resInit() {}
#endif

int testLookupCount = 0;

const char* resText(std::int32_t number, int strings) {
    static const std::string longText(300, 'L');
    ++testLookupCount;
    if (strings != 0) {
        switch (number) {
            case 3003:
                return "~Datei";
            case 3004:
                return "";
            case 3009:
                return longText.c_str();
            default:
                return nullptr;
        }
    }
    switch (number) {
        case 301:
            return "Fehler CDU001: Keine CD im Laufwerk";
        case 2071:
            return "%s, %s";
        case 2072:
            return "%s und %s";
        default:
            return nullptr;
    }
}

int testTemplateLookupCount = 0;

const char* resTemplateText(const char* place, const char* english) {
    ++testTemplateLookupCount;
    const std::string where = place;
    if (where == "dialog 202 title" && std::string(english) == "Settings")
        return "Einstellungen";
    if (where == "dialog 202 tab 0")
        return "";
    return nullptr;
}
}
