/*
 * Turns argv into a ToolArguments in one pass from left to right, and builds the help text from
 * the same ToolDescription. ParseToolArguments looks each option up by long name or letter, acts
 * on the shared ones itself and records the tool's own in order. The lookups return addresses,
 * which tell the shared options apart and are kept in the result, so the array behind tool.options
 * must outlive it.
 */
#include "tools/options.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr ToolOption kHelp{"help", 'h', nullptr, "show this help and exit"};
constexpr ToolOption kVersion{"version", 'V', nullptr, "show the version and exit"};
constexpr ToolOption kVerbose{"verbose", 'v', nullptr, "the trace"};

// The shared options are searched first, so a tool's own entry named help or version would never
// be reached. Without a trace, verbose falls through to the tool's own list.
const ToolOption* FindLong(const ToolDescription& tool, const std::string& name) {
    for (const ToolOption* common : {&kHelp, &kVersion, &kVerbose}) {
        if (name == common->name && (common != &kVerbose || tool.trace != nullptr))
            return common;
    }
    for (const ToolOption& option : tool.options) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

const ToolOption* FindLetter(const ToolDescription& tool, char letter) {
    for (const ToolOption* common : {&kHelp, &kVersion, &kVerbose}) {
        if (letter == common->letter && (common != &kVerbose || tool.trace != nullptr))
            return common;
    }
    for (const ToolOption& option : tool.options) {
        if (option.letter != 0 && letter == option.letter)
            return &option;
    }
    return nullptr;
}

void AppendOption(std::string& text, const ToolOption& option, const std::string& help) {
    std::string left = "  ";
    left += option.letter != 0 ? std::string("-") + option.letter + ", " : std::string("    ");
    left += std::string("--") + option.name;
    if (option.valueName != nullptr)
        left += std::string(" ") + option.valueName;
    // Help starts at column 24: "  -h, --help" is 12 characters and gets 12 spaces more. A left
    // part of 24 or more is not cut; two spaces keep it apart from its help.
    if (left.size() < 24)
        left.resize(24, ' ');
    else
        left += "  ";
    text += left + help + "\n";
}

}  // namespace

bool ToolArguments::Has(const char* name) const {
    return Value(name) != nullptr;
}

const std::string* ToolArguments::Value(const char* name) const {
    // Walks backwards so that the last of a repeated option wins. The name is the long one even
    // when the user typed the letter, and the pointer is good only while options is unchanged.
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (std::strcmp(it->option->name, name) == 0)
            return &it->value;
    }
    return nullptr;
}

std::string ToolHelp(const ToolDescription& tool) {
    std::string text = std::string("Usage: ") + tool.name + " " + tool.synopsis + "\n" + tool.about;
    text += "\nOptions:\n";
    for (const ToolOption& option : tool.options)
        AppendOption(text, option, option.help);
    if (tool.trace != nullptr)
        AppendOption(text, kVerbose, std::string("also show ") + tool.trace);
    AppendOption(text, kHelp, kHelp.help);
    AppendOption(text, kVersion, kVersion.help);
    text += std::string("\nExit status:\n") + tool.exitCodes;
    return text;
}

int UsageError(const ToolDescription& tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool.name,
                 message.c_str(), tool.name);
    return kExitUsage;
}

int ParseToolArguments(const ToolDescription& tool, int argc, char** argv, ToolArguments* out) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The length test comes before arg[0] is looked at, so an empty argument is an operand, as
        // is a lone "-". With optionsBeforeOperands the first operand ends the options: in "set
        // APP KEY int -5" the -5 is never looked up.
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            out->operands.push_back(arg);
            optionsEnded = optionsEnded || tool.optionsBeforeOperands;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const ToolOption* option = nullptr;
        std::string value;
        bool hasValue = false;
        std::string shown;  // the option as the user wrote it, for messages
        if (arg[1] == '-') {
            // Only the first '=' splits: "--name=a=b" gives the value "a=b". "--name=" gives an
            // empty value that still counts as given, so the next argument is not taken.
            std::size_t equals = arg.find('=');
            shown = arg.substr(0, equals);
            option = FindLong(tool, shown.substr(2));
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                hasValue = true;
            }
        } else {
            shown = arg.substr(0, 2);
            option = FindLetter(tool, arg[1]);
            if (arg.size() > 2) {
                // "-x VALUE" may be written "-xVALUE"; switches are not bundled.
                if (option == nullptr || option->valueName == nullptr)
                    return UsageError(tool, "unknown option '" + arg + "'");
                value = arg.substr(2);
                hasValue = true;
            }
        }
        if (option == nullptr)
            return UsageError(tool, "unknown option '" + shown + "'");
        if (option->valueName == nullptr && hasValue)
            return UsageError(tool, "option '" + shown + "' takes no value");
        if (option->valueName != nullptr && !hasValue) {
            if (i + 1 >= argc)
                return UsageError(
                    tool, "option '" + shown + "' needs a value (" + option->valueName + ")");
            // The next argument is taken whatever it looks like, even "--", and i moves past it so
            // that the loop does not read it again.
            value = argv[++i];
        }
        // Help and version act as soon as they are met: a bad option before them is refused first,
        // one after them is never read.
        if (option == &kHelp) {
            std::fputs(ToolHelp(tool).c_str(), stdout);
            return kExitOk;
        }
        if (option == &kVersion) {
            std::printf("%s (Quillet) %s\n", tool.name, QUILLET_VERSION);
            return kExitOk;
        }
        if (option == &kVerbose) {
            out->verbose = true;
            continue;
        }
        out->options.push_back({option, value});
    }
    if (!tool.takesOperands && !out->operands.empty())
        return UsageError(tool, "unexpected argument '" + out->operands.front() + "'");
    return -1;
}
