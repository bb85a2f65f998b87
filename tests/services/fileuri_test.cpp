// The folder a drop target names and the URIs of offered files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "services/fileuri.h"
#include "tests/support/scratch.h"

namespace {

// Runs one table of targets through DropTargetDirectory. An accepted target yields the folder part
// of its path, and the file named after it need not exist.
TEST(DropTargetDirectory, AcceptsOnlyLocalUrisAndPathsOfExistingFolders) {
    testfiles::ScratchDir scratch("quillet-uri");
    const std::string dir = scratch.path().string();
    std::filesystem::create_directory(dir + "/My Music");
    testfiles::WriteFile(dir + "/plain", "x");
    // The zeroed buffer and the length one short of it keep the name terminated even if
    // gethostname cuts it.
    char host[256] = "";
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // An accepted row gives its folder relative to the scratch directory, so "" means the scratch
    // directory itself; "/" alone stands for the root.
    struct Case {
        std::string target;
        const char* folder;  // nullptr: refused
        const char* reason;  // part of the reason when refused
    } cases[] = {
        {"file://" + dir + "/My%20Music/01.WAV", "/My Music", nullptr},
        {"file://localhost" + dir + "/x.MP3", "", nullptr},
        {"file://" + std::string(host) + dir + "/x.MP3", "", nullptr},
        {"FILE:" + dir + "/x.MP3", "", nullptr},
        {dir + "/My Music/", "/My Music", nullptr},
        {dir + "/anything", "", nullptr},
        {"file:///", "/", nullptr},
        // Nothing is written for another computer, a relative path or a missing folder.
        {"file://elsewhere.example" + dir + "/x.WAV", nullptr, "elsewhere.example"},
        {"smb://server/share/x.WAV", nullptr, "not a local file URI"},
        {"music/x.WAV", nullptr, "not an absolute path"},
        {"", nullptr, "not an absolute path"},
        {"file://" + dir + "/gone/x.WAV", nullptr, "does not exist"},
        {"file://" + dir + "/plain/x.WAV", nullptr, "is not a folder"},
        {"file://" + dir + "/a%2/x.WAV", nullptr, "%-escape"},
        {"file://" + dir + "/a%00b/x.WAV", nullptr, "%-escape"},
        {"file://" + dir + "/x.WAV?q=1", nullptr, "plain file URI"},
    };
    for (const Case& c : cases) {
        // The starting value shows whether a refused call touched its output.
        std::string folder = "unchanged", reason;
        bool ok = DropTargetDirectory(c.target, &folder, &reason);
        EXPECT_EQ(ok, c.folder != nullptr) << c.target << ": " << reason;
        if (c.folder != nullptr && ok) {
            // "/My Music" is expected as dir + "/My Music", but "/" is compared as it is, since
            // the root does not lie under the scratch directory.
            EXPECT_EQ(folder, std::string(c.folder) == "/" ? "/" : dir + c.folder) << c.target;
        } else if (!ok) {
            EXPECT_EQ(folder, "unchanged") << c.target;
            // Only a fragment has to match, so the wording around it can change without breaking
            // the table.
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.target << ": " << reason;
        }
    }
}

// Checks the escaping against literal URIs first, then sends a difficult folder name through
// FileUri and DropTargetDirectory, so the two must agree on the escapes.
TEST(FileUri, EscapesWhatAUriCannotHoldAndReadsBack) {
    EXPECT_EQ(FileUri("/tmp/a b/Band - 01 - Song #1%.WAV"),
              "file:///tmp/a%20b/Band%20-%2001%20-%20Song%20%231%25.WAV");
    // Each UTF-8 byte is escaped on its own: the two bytes C3 A9 become "%C3%A9".
    EXPECT_EQ(FileUri("/x/\xC3\xA9t\xC3\xA9.MP3"), "file:///x/%C3%A9t%C3%A9.MP3");
    // What we offer, a target hands back: the folder comes out as it went in.
    testfiles::ScratchDir scratch("quillet-uri");
    // The percent sign is the hard part: left unescaped, "% &" would be read back as a broken
    // escape.
    std::string odd = scratch.path().string() + "/50% & more";
    std::filesystem::create_directory(odd);
    std::string folder, reason;
    // x.WAV is never created; only its folder has to exist.
    ASSERT_TRUE(DropTargetDirectory(FileUri(odd + "/x.WAV"), &folder, &reason)) << reason;
    EXPECT_EQ(folder, odd);
}

}  // namespace
