// quillet-settings: reads and changes QUILLET.INI in the current directory.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/keys.h"
#include "settings/profile.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: quillet-settings list\n"
                 "       quillet-settings get APP KEY\n"
                 "       quillet-settings set APP KEY int N\n"
                 "       quillet-settings set APP KEY text TEXT\n"
                 "       quillet-settings delete APP KEY\n"
                 "Works on %s in the current directory. get exits with 1 when the key is absent.\n",
                 kProfileName);
}

// get prints a text as it is (for scripts), anything else as the file writes it.
std::string Show(const StoredValue& v) {
    // The opening quote of the formatted value marks a text. Its stored bytes end in the NUL that
    // the set command adds, and the substr drops that one: abc is held as 4 bytes and shown as 3.
    std::string shown = FormatStoredValue(v);
    if (shown.starts_with('"'))
        return v.bytes.substr(0, v.bytes.size() - 1);
    return shown;
}

// Callback for ListSettings; it needs no context, so main passes nullptr.
void PrintEntry(const StoredValue& v, void*) {
    std::printf("[%s] %s = %s\n", v.app.c_str(), v.key.c_str(), FormatStoredValue(v).c_str());
}

// What FindEntry looks for and what it found, handed through the listing as its context. app and
// key point into argv; found tells an absent key from a text that is empty.
struct Lookup {
    const char* app;
    const char* key;
    bool found = false;
    std::string shown;
};

// It cannot stop the listing, so found makes it pass over later duplicates: the first entry of a
// key counts, as in FindProfileEntry.
void FindEntry(const StoredValue& v, void* context) {
    auto* lookup = static_cast<Lookup*>(context);
    if (!lookup->found && v.app == lookup->app && v.key == lookup->key) {
        lookup->found = true;
        lookup->shown = Show(v);
    }
}

bool ParseInt(const char* text, std::int32_t& value) {
    // strtoll sets errno on overflow but never clears it, hence the reset. The test below also
    // refuses a text without digits, trailing characters as in 12x, and 2147483648, which fits a
    // long long but not 32 bits; value is then left alone.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// Returns 2 so that a caller sets the exit code and prints in one step; 1 is kept for an absent
// key.
int Fail(const char* what) {
    std::fprintf(stderr, "quillet-settings: %s\n", what);
    return 2;
}

int FailRead() {
    // Copied before fprintf, which may change errno. For the same reason this must be called
    // directly after the call that failed.
    int error = errno;
    std::fprintf(stderr, "quillet-settings: cannot read %s in the current directory: %s\n",
                 kProfileName, std::strerror(error));
    return 2;
}

// Says why a change was refused: the names, or what the file system answered.
int FailChange(const char* app, const char* key) {
    if (!IsValidSettingName(app, key))
        return Fail(
            "cannot change the profile (names may not hold control characters, "
            "']' in the application or '=' in the key)");
    int error = errno;
    std::fprintf(stderr, "quillet-settings: cannot change %s in the current directory: %s\n",
                 kProfileName, std::strerror(error));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        Usage();
        return 2;
    }
    std::string command = argv[1];
    // argc counts the program name, so get APP KEY makes 4 and set APP KEY int N makes 6. The argv
    // indexes used below rely on this test.
    bool known = (command == "list" && argc == 2) || (command == "get" && argc == 4) ||
                 (command == "delete" && argc == 4) || (command == "set" && argc == 6);
    if (!known) {
        Usage();
        return 2;
    }
    HINI hini = OpenSettings(kProfileName);
    if (hini == 0)
        return FailRead();
    int rc = 0;
    if (command == "list") {
        if (!ListSettings(hini, PrintEntry, nullptr))
            rc = FailRead();
    } else if (command == "get") {
        Lookup lookup{argv[2], argv[3], false, {}};
        if (!ListSettings(hini, FindEntry, &lookup)) {
            rc = FailRead();
        } else if (!lookup.found) {
            rc = 1;
        } else {
            // The length comes from the string, so a NUL inside the text does not end the output
            // early.
            std::fwrite(lookup.shown.data(), 1, lookup.shown.size(), stdout);
            std::fputc('\n', stdout);
        }
    } else if (command == "delete") {
        if (!WriteSetting(hini, argv[2], argv[3], nullptr, 0))
            rc = FailChange(argv[2], argv[3]);
    } else {
        const char* app = argv[2];
        const char* key = argv[3];
        std::string form = argv[4];
        const char* value = argv[5];
        // nullptr for a key without a definition; such a key skips the form and range checks and
        // takes a text or any 32-bit number.
        const SettingDef* def = FindSetting(app, key);
        std::int32_t number = 0;
        if (form == "int") {
            if (!ParseInt(value, number)) {
                rc = Fail("the value is not a 32-bit integer");
            } else if (def != nullptr && def->form != SettingForm::Integer) {
                rc = Fail("this key holds a text; use: set APP KEY text TEXT");
            } else if (def != nullptr && (number < def->min || number > def->max)) {
                std::fprintf(stderr, "quillet-settings: %s %s takes %d to %d\n", app, key, def->min,
                             def->max);
                rc = 2;
            } else if (!WriteIntValue(hini, app, key, number)) {
                rc = FailChange(app, key);
            }
        } else if (form == "text") {
            if (def != nullptr && def->form != SettingForm::Text) {
                rc = Fail("this key holds an integer; use: set APP KEY int N");
            } else if (!WriteSetting(hini, app, key, value,
                                     static_cast<std::uint32_t>(std::strlen(value) + 1))) {
                rc = FailChange(app, key);
            }
        } else {
            // The profile is open by now, so this sets rc and goes on to CloseSettings instead of
            // returning.
            Usage();
            rc = 2;
        }
    }
    CloseSettings(hini);
    return rc;
}
