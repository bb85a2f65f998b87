// QUILLET.INI as a list of lines: application headers, entries, and everything else (comments,
// blank lines, lines that do not parse), so that a rewrite keeps what a person wrote.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ProfileLineKind { Other, Section, Entry };

struct ProfileLine {
    ProfileLineKind kind = ProfileLineKind::Other;
    std::string raw;    // as read, or as generated for a changed entry
    std::string app;    // Section: its name; Entry: the application it belongs to
    std::string key;    // Entry only
    std::string value;  // Entry only: the stored bytes
};

using ProfileDocument = std::vector<ProfileLine>;

// Lines starting with '#' or ';' are comments; a line may end in CR LF. A line that does not
// parse is kept as it stands and is no entry.
ProfileDocument ParseProfile(const std::string& content);
std::string SerializeProfile(const ProfileDocument& doc);

// The entry that counts: the first of that key in that application; nullptr when absent.
const ProfileLine* FindProfileEntry(const ProfileDocument& doc, std::string_view app,
                                    std::string_view key);

// Sets (value present) or deletes (value absent) a key. Later duplicates of the key go; an
// application left without entries goes too.
void ApplyProfileChange(ProfileDocument& doc, const std::string& app, const std::string& key,
                        const std::optional<std::string>& value);
