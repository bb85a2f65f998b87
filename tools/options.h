// The command line every tool reads the same way: -h/--help (to standard output, exit 0),
// -V/--version, -v/--verbose where the tool has a trace, the tool's own options (long "--name
// VALUE" or "--name=VALUE", a short letter "-x VALUE"), "--" ending the options, and the operands.
// Anything else is refused with a message on standard error and exit code 2.
#pragma once

#include <span>
#include <string>
#include <vector>

// Exit codes every tool shares.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;

struct ToolOption {
    const char* name;       // long name without the dashes: "artist"
    char letter;            // short name, 0 for none
    const char* valueName;  // "TEXT" when the option takes a value, null for a switch
    const char* help;       // one line for --help
};

struct ToolDescription {
    const char* name;      // "quillet-grab"
    const char* synopsis;  // what follows the name in the usage line: "[OPTION]... [TRACK]..."
    const char* about;     // what the tool does, lines ending in "\n"
    std::span<const ToolOption> options;
    const char* exitCodes;  // the exit-code section of --help, lines ending in "\n"
    // Options end at the first operand, so that operands may begin with "-" (a negative value
    // of quillet-settings set). Otherwise options and operands may be mixed.
    bool optionsBeforeOperands = false;
    // What -v/--verbose adds on standard error; null for a tool without a trace (no -v).
    const char* trace = nullptr;
    // False for a tool that takes options only: an operand is refused.
    bool takesOperands = true;
};

struct ToolArguments {
    struct Given {
        const ToolOption* option;
        std::string value;  // empty for a switch
    };
    std::vector<Given> options;  // in the order given
    std::vector<std::string> operands;
    bool verbose = false;

    bool Has(const char* name) const;
    // The last value given for the option, null when it was not given.
    const std::string* Value(const char* name) const;
};

// Reads argv. Returns -1 when the tool is to run, else the exit code to return at once: 0 after
// --help or --version (printed to standard output), kExitUsage after a refused argument (said on
// standard error).
int ParseToolArguments(const ToolDescription& tool, int argc, char** argv, ToolArguments* out);

// Says "NAME: message" and where the help is on standard error; returns kExitUsage.
int UsageError(const ToolDescription& tool, const std::string& message);

// The --help text.
std::string ToolHelp(const ToolDescription& tool);
