// What the tag and ReplayGain tests share: a long title full of accents, the fields of a file as
// another project's reader (mutagen, through tests/tools/readtags.py) sees them, and loudgain's
// gains of a track's audio written as a WAV file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cdrom/cdutils.h"
#include "grab/wavfile.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch.h"

namespace tagtest {

// 120 characters (code points), most of them outside ASCII.
inline std::string LongAccentedTitle() {
    const std::string base = "Ça été déjà très drôle – « œuvre » für Ñandú, Ørsted & Ångström; ";
    std::string out;
    for (std::size_t characters = 0, i = 0; characters < 120; ++characters) {
        const auto lead = static_cast<unsigned char>(base[i]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        out += base.substr(i, length);
        i = (i + length) % base.size();
    }
    return out;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The output of command as lines; the command must succeed.
inline std::vector<std::string> CommandLines(const std::string& command) {
    int status = 0;
    const std::string out = testsupport::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << command;
    return Lines(out);
}

// "NAME=VALUE" per field as mutagen reads them (readtags.py says how each format is shown).
inline std::vector<std::string> ReadTags(const std::string& path) {
    return CommandLines(std::string(QUILLET_DEBIAN_PYTHON) + " " +
                        testsupport::ShellQuote(QUILLET_READTAGS) + " " +
                        testsupport::ShellQuote(path));
}

// The value of the first line of that name, or "" when there is none.
inline std::string Field(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& line : lines) {
        if (line.compare(0, name.size() + 1, name + "=") == 0)
            return line.substr(name.size() + 1);
    }
    return std::string();
}

// A track's audio as a WAV file in dir, for loudgain.
inline std::string WriteWav(const std::filesystem::path& dir, const std::string& name,
                            const std::string& pcm) {
    const std::string path = (dir / name).string();
    const auto header = BuildWavHeader(static_cast<std::uint32_t>(pcm.size() / kAudioSectorBytes));
    testfiles::WriteFile(path, std::string(header.begin(), header.end()) + pcm);
    return path;
}

// loudgain's ReplayGain 2.0 gains (dB) of the files by name, the album's under "Album".
inline std::map<std::string, double> LoudgainGains(const std::vector<std::string>& files) {
    std::string command = "loudgain -q -O -a";
    for (const std::string& f : files)
        command += " " + testsupport::ShellQuote(f);
    std::map<std::string, double> gains;
    const std::vector<std::string> lines = CommandLines(command + " 2>/dev/null");
    for (std::size_t i = 1; i < lines.size(); ++i) {  // after the column names
        std::vector<std::string> columns;
        std::istringstream fields(lines[i]);
        for (std::string field; std::getline(fields, field, '\t');)
            columns.push_back(field);
        if (columns.size() > 8)
            gains[columns[0]] = std::strtod(columns[8].c_str(), nullptr);  // "Gain": "-4.07 dB"
    }
    return gains;
}

}  // namespace tagtest
