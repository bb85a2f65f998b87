// quillet-settings: reads and changes QUILLET.INI in the current directory.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "resources/texts.h"
#include "services/textstore.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "tools/options.h"
#include "tools/terminal.h"

namespace {

// get: no such key; list: no profile.
constexpr int kExitAbsent = 1;
// The profile could not be read or changed.
constexpr int kExitProfile = 3;

// The options list is empty, so only the shared switches apply, and since trace keeps its null
// default there is no -v. The closing true sets optionsBeforeOperands: in "set APP KEY int -5" the
// -5 stays an operand instead of being read as an option.
constexpr ToolDescription kTool{
    "quillet-settings",
    "[OPTION]... COMMAND [ARGUMENT]...",
    "Reads and changes QUILLET.INI in the current directory. Commands:\n"
    "  list                      every setting, one \"[APP] KEY = VALUE\" line each\n"
    "  get APP KEY               the value alone (a text as it is)\n"
    "  set APP KEY int N         a 32-bit integer (the key table's range is checked)\n"
    "  set APP KEY text TEXT     a text\n"
    "  delete APP KEY            removes the key (its default applies again)\n"
    "Options end at the command, so a value may begin with '-'.\n",
    {},
    "  0  done\n"
    "  1  get: the key is not in the profile; list: there is no profile\n"
    "  2  wrong usage, or a value the key cannot take\n"
    "  3  the profile could not be read or changed (the reason is on standard error)\n",
    true,
};

// get prints a text as it is (for scripts), anything else as the file writes it.
std::string Show(const StoredValue& v) {
    std::string shown = FormatStoredValue(v);
    // The leading quote in the formatted form is what marks a text. Its raw bytes are then
    // returned without the last one, the terminating zero that set stores with a text: "abc" is
    // held as 4 bytes and 3 are shown.
    if (shown.starts_with('"'))
        return v.bytes.substr(0, v.bytes.size() - 1);
    return shown;
}

// Callback for ListSettings; the unused pointer is the null that main passes. Texts stay quoted
// here, unlike in get.
void PrintEntry(const StoredValue& v, void*) {
    std::printf("[%s] %s = %s\n", v.app.c_str(), v.key.c_str(), FormatStoredValue(v).c_str());
}

bool ParseInt(const char* text, std::int32_t& value) {
    // Parsed in a wider type so that the range can be tested before narrowing: 2147483648 parses
    // but is refused, and value is then left untouched.
    long long v = 0;
    if (!ParseWholeNumber(text, &v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

int Fail(const char* what) {
    std::fprintf(stderr, "quillet-settings: %s\n", what);
    return kExitUsage;
}

int FailRead() {
    // errno is saved before fprintf, which may change it. For the same reason this must be called
    // directly after the operation that failed.
    int error = errno;
    std::fprintf(stderr, "quillet-settings: cannot read %s in the current directory: %s\n",
                 kProfileName, std::strerror(error));
    return kExitProfile;
}

// Says why a change was refused: the names, or what the file system answered.
int FailChange(const char* app, const char* key) {
    // Names are tested first: a refused name is a usage error with exit code 2, and errno is
    // consulted only when the names are valid.
    if (!IsValidSettingName(app, key))
        return Fail(
            "cannot change the profile (names may not hold control characters, "
            "']' in the application or '=' in the key)");
    int error = errno;
    std::fprintf(stderr, "quillet-settings: cannot change %s in the current directory: %s\n",
                 kProfileName, std::strerror(error));
    return kExitProfile;
}

// list of a profile that does not exist says so instead of printing nothing: a user who runs it
// in the wrong directory learns where it looked.
bool ReportMissingProfile() {
    std::string directory = ProfileDirectory(kProfileName);
    // Without a directory nothing is reported here, and main goes on to OpenSettings. The check
    // also keeps back() below from being called on an empty string.
    if (directory.empty())
        return false;
    const std::string path =
        directory + (directory.back() == '/' ? "" : "/") + std::string(kProfileName);
    struct stat st {};
    // Only ENOENT counts as missing. Any other failure, such as a denied permission, is left for
    // OpenSettings to meet.
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT)
        return false;
    std::fprintf(stderr, "quillet-settings: %s\n",
                 FormatProgramMessage(kMsgNoProfile, kProfileName, directory.c_str()).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ToolArguments args;
    // Zero must end the run too, as it means --help or --version was printed; only -1 lets the
    // tool go on.
    if (int rc = ParseToolArguments(kTool, argc, argv, &args); rc >= 0)
        return rc;
    if (args.operands.empty())
        return UsageError(kTool, "no command given");
    const std::string command = args.operands[0];
    const std::size_t count = args.operands.size();
    if (command != "list" && command != "get" && command != "set" && command != "delete")
        return UsageError(kTool, "unknown command '" + command + "'");
    // The counts include the command itself, so "set APP KEY int 5" makes 5; the message subtracts
    // one to speak of arguments alone.
    const std::size_t wanted = command == "list" ? 1 : command == "set" ? 5 : 3;
    if (count != wanted)
        return UsageError(kTool, command + " takes " + std::to_string(wanted - 1) +
                                     " arguments, not " + std::to_string(count - 1));
    // These pointers borrow from args.operands, which must not change while they are in use.
    const char* operand[6] = {};
    for (std::size_t i = 0; i < count; ++i)
        operand[i] = args.operands[i].c_str();
    ProgramTexts texts;
    if (command == "list" && ReportMissingProfile())
        return kExitAbsent;
    HINI hini = OpenSettings(kProfileName);
    if (hini == 0)
        return FailRead();
    // Once the profile is open, failures are kept in rc instead of returned, so that every branch
    // reaches CloseSettings.
    int rc = 0;
    if (command == "list") {
        if (!ListSettings(hini, PrintEntry, nullptr))
            rc = FailRead();
    } else if (command == "get") {
        StoredValue value;
        if (!QueryStoredValue(hini, operand[1], operand[2], value)) {
            // errno tells the two failures apart: nonzero is a read error with exit code 3, zero
            // an absent key, which gives exit code 1 without a message.
            rc = errno != 0 ? FailRead() : kExitAbsent;
        } else {
            std::string shown = Show(value);
            std::fwrite(shown.data(), 1, shown.size(), stdout);
            std::fputc('\n', stdout);
        }
    } else if (command == "delete") {
        // A null value of length 0 asks for the key's removal; an empty text would instead be one
        // byte long.
        if (!WriteSetting(hini, operand[1], operand[2], nullptr, 0))
            rc = FailChange(operand[1], operand[2]);
    } else {
        const char* app = operand[1];
        const char* key = operand[2];
        std::string form = operand[3];
        const char* value = operand[4];
        // Null for a key outside the table; such a key takes either form, and any 32-bit integer.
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
                rc = kExitUsage;
            } else if (!WriteIntValue(hini, app, key, number)) {
                rc = FailChange(app, key);
            }
        } else if (form == "text") {
            // The length passed below counts the terminating zero, which Show relies on when it
            // drops the last byte.
            if (def != nullptr && def->form != SettingForm::Text) {
                rc = Fail("this key holds an integer; use: set APP KEY int N");
            } else if (!WriteSetting(hini, app, key, value,
                                     static_cast<std::uint32_t>(std::strlen(value) + 1))) {
                rc = FailChange(app, key);
            }
        } else {
            rc = UsageError(kTool, "the form of a value is int or text, not '" + form + "'");
        }
    }
    CloseSettings(hini);
    return rc;
}
