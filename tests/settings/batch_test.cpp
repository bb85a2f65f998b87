// Batches of changes: all of them in one replacement of the profile, or none of them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "profile_dir.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "tests/support/filefaults.h"

namespace {

using namespace std::string_literals;

using ProfileBatch = ProfileDir;

// A profile a person has edited: comments, a duplicate key, a line that does not parse, an
// application that loses its only key.
const std::string kHandEdited =
    "# mine\n"
    "[General]\n"
    "UserName = \"old\"\n"
    "CD-ROM = 1\n"
    "CD-ROM = 9\n"
    "just some words\n"
    "\n"
    "[Gone]\n"
    "Only = 1\n"
    "\n"
    "[Advanced]\n"
    "SecBurst = 3\n";

std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// The same changes one WriteSetting at a time, as the oracle of what the batch must leave.
void WriteOneByOne(const std::string& path, const SettingsBatch& batch) {
    HINI hini = OpenSettings(path.c_str());
    ASSERT_NE(hini, 0u);
    for (const SettingChange& c : batch.changes) {
        if (c.value) {
            ASSERT_TRUE(WriteSetting(hini, c.app.c_str(), c.key.c_str(), c.value->data(),
                                     static_cast<std::uint32_t>(c.value->size())))
                << c.app << "/" << c.key;
        } else {
            ASSERT_TRUE(WriteSetting(hini, c.app.c_str(), c.key.c_str(), nullptr, 0));
        }
    }
    CloseSettings(hini);
}

// Sets, deletes and keys changed twice, about as many as the settings notebook stores: the file
// ends as the same changes written one by one would leave it, after one rename.
TEST_F(ProfileBatch, StoresEveryChangeInOneRenameAsSingleWritesWould) {
    WriteFile(kHandEdited);
    SettingsBatch batch;
    EXPECT_TRUE(AddSetting(batch, "General", "UserName", "new", 0));
    EXPECT_TRUE(AddIntValue(batch, "General", "CD-ROM", 2));  // the duplicate goes
    EXPECT_TRUE(AddSetting(batch, "Gone", "Only", nullptr, 0));
    EXPECT_TRUE(AddSetting(batch, "Advanced", "Absent", nullptr, 0));
    EXPECT_TRUE(AddIntValue(batch, "CDDB", "Port", 1));
    EXPECT_TRUE(AddIntValue(batch, "CDDB", "Port", 8880));  // the later change wins
    EXPECT_TRUE(AddSetting(batch, "Brief", "Key", "x", 0));
    EXPECT_TRUE(AddSetting(batch, "Brief", "Key", "", 0));  // set, then deleted again
    EXPECT_TRUE(AddSetting(batch, "MP3", "Odd", "\x01\x02", 2));
    EXPECT_TRUE(AddSetting(batch, "CDDB", "Server", "", 1));  // an emptied field
    EXPECT_TRUE(AddIntSetting(batch, SettingId::AdvancedSecBurst, 7));
    EXPECT_TRUE(AddTextSetting(batch, SettingId::FilesDirectory, "/music/\xc3\xb6"));
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(AddIntValue(batch, "Many", ("k" + std::to_string(i)).c_str(), i));
    ASSERT_EQ(batch.error, 0);

    std::filesystem::create_directory("single");
    WriteFile(kHandEdited, "single/QUILLET.INI");
    WriteOneByOne((dir_ / "single" / kProfileName).string(), batch);

    struct stat before {};
    ASSERT_EQ(::stat(kProfileName, &before), 0);
    testfiles::RenameCounter renames(".", kProfileName);
    ASSERT_TRUE(renames.Watching());
    HINI hini = OpenSettings(kProfileName);
    ASSERT_NE(hini, 0u);
    ASSERT_TRUE(WriteSettings(hini, batch));
    EXPECT_EQ(renames.Take(), 1);
    struct stat after {};
    ASSERT_EQ(::stat(kProfileName, &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place

    EXPECT_EQ(ReadFile(), ReadFile("single/QUILLET.INI"));
    EXPECT_EQ(ReadIntSetting(hini, SettingId::CddbPort), 8880);
    EXPECT_EQ(ReadIntSetting(hini, SettingId::GeneralCdRom), 2);
    EXPECT_EQ(ReadTextSetting(hini, SettingId::GeneralUserName, 64), "new");
    std::int32_t v = -1;
    EXPECT_TRUE(QueryIntValue(hini, "Many", "k39", v));
    EXPECT_EQ(v, 39);
    CloseSettings(hini);
    const std::string file = ReadFile();
    EXPECT_EQ(file.find("[Gone]"), std::string::npos) << file;
    EXPECT_EQ(file.find("[Brief]"), std::string::npos) << file;
    EXPECT_NE(file.find("# mine\n"), std::string::npos) << file;
    EXPECT_NE(file.find("just some words\n"), std::string::npos) << file;
    EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"single", kProfileName}));
}

// A batch that changes nothing does not touch the file, even one marked read-only, and makes
// none where there is none.
TEST_F(ProfileBatch, NothingToChangeLeavesTheFileAlone) {
    SettingsBatch deletes;
    AddSetting(deletes, "General", "Absent", nullptr, 0);
    AddSetting(deletes, "Nowhere", "Key", "", 0);
    const SettingsBatch empty;
    testfiles::RenameCounter renames(".", kProfileName);
    HINI hini = OpenSettings(kProfileName);
    ASSERT_NE(hini, 0u);
    EXPECT_TRUE(WriteSettings(hini, deletes));
    EXPECT_TRUE(WriteSettings(hini, empty));
    EXPECT_FALSE(std::filesystem::exists(kProfileName));

    WriteFile(kHandEdited);
    ASSERT_EQ(::chmod(kProfileName, 0444), 0);
    EXPECT_TRUE(WriteSettings(hini, deletes));
    EXPECT_TRUE(WriteSettings(hini, empty));
    CloseSettings(hini);
    EXPECT_EQ(renames.Take(), 0);
    EXPECT_EQ(ReadFile(), kHandEdited);
}

// One change the file cannot hold refuses the batch: the good changes before and after it are not
// stored either.
TEST_F(ProfileBatch, ARefusedChangeStoresNoneOfTheBatch) {
    struct Case {
        const char* what;
        std::function<bool(SettingsBatch&)> add;
    } cases[] = {
        {"']' in the application", [](SettingsBatch& b) { return AddIntValue(b, "Ge]n", "k", 1); }},
        {"'=' in the key", [](SettingsBatch& b) { return AddSetting(b, "A", "k=v", "x", 0); }},
        {"an empty key", [](SettingsBatch& b) { return AddSetting(b, "A", "", "x", 0); }},
        {"a length without data",
         [](SettingsBatch& b) { return AddSetting(b, "A", "k", nullptr, 4); }},
        {"an integer for a text key",
         [](SettingsBatch& b) { return AddIntSetting(b, SettingId::GeneralUserName, 1); }},
        {"a text for an integer key",
         [](SettingsBatch& b) { return AddTextSetting(b, SettingId::CddbPort, "80"); }},
    };
    WriteFile(kHandEdited);
    testfiles::RenameCounter renames(".", kProfileName);
    HINI hini = OpenSettings(kProfileName);
    ASSERT_NE(hini, 0u);
    for (const Case& c : cases) {
        SettingsBatch batch;
        EXPECT_TRUE(AddIntValue(batch, "General", "CD-ROM", 5));
        EXPECT_FALSE(c.add(batch)) << c.what;
        EXPECT_TRUE(AddSetting(batch, "General", "UserName", "new", 0));
        errno = 0;
        EXPECT_FALSE(WriteSettings(hini, batch)) << c.what;
        EXPECT_EQ(errno, EINVAL) << c.what;
    }
    CloseSettings(hini);
    EXPECT_EQ(renames.Take(), 0);
    EXPECT_EQ(ReadFile(), kHandEdited);

    SettingsBatch good;
    AddIntValue(good, "General", "CD-ROM", 5);
    errno = 0;
    EXPECT_FALSE(WriteSettings(0, good));
    EXPECT_EQ(errno, EINVAL);
}

// A replacement that fails at any step (the superuser too) leaves the profile byte for byte as it
// was, no temporary file beside it, and a reason that names what is wrong.
TEST_F(ProfileBatch, FailedReplacementLeavesTheFileAsItWas) {
    struct Case {
        const char* what;
        // Done after the handle was opened; false when the fault cannot be made here.
        std::function<bool(const std::filesystem::path& dir)> fault;
        int error;
        const char* reason;   // the start of SettingsFailureReason
        bool profileRemains;  // a file whose bytes can be compared afterwards
    } cases[] = {
        {"a profile marked read-only",
         [](const std::filesystem::path& dir) {
             return ::chmod((dir / kProfileName).c_str(), 0444) == 0;
         },
         EACCES, nullptr, true},
        {"a disk that cannot take the new file (file size limit)",
         [](const std::filesystem::path&) { return true; }, EFBIG, nullptr, true},
        {"a directory put in the profile's place",
         [](const std::filesystem::path& dir) {
             return std::filesystem::remove(dir / kProfileName) &&
                    std::filesystem::create_directory(dir / kProfileName);
         },
         EISDIR, "it is a directory, not a file", false},
        {"a named pipe put in the profile's place",
         [](const std::filesystem::path& dir) {
             return std::filesystem::remove(dir / kProfileName) &&
                    ::mkfifo((dir / kProfileName).c_str(), 0644) == 0;
         },
         EINVAL, "it is a named pipe, not a file", false},
        {"the profile's directory removed",
         [](const std::filesystem::path& dir) { return std::filesystem::remove_all(dir) > 0; },
         ENOENT, nullptr, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::filesystem::path dir = dir_ / ("case" + std::to_string(index++));
        std::filesystem::create_directory(dir);
        const std::string path = (dir / kProfileName).string();
        WriteFile(kHandEdited, path);
        SettingsBatch batch;
        for (int i = 0; i < 50; ++i)
            AddIntValue(batch, "Many", ("k" + std::to_string(i)).c_str(), i);
        AddSetting(batch, "General", "UserName", "new", 0);
        HINI hini = OpenSettings(path.c_str());
        ASSERT_NE(hini, 0u) << c.what;
        testfiles::RenameCounter renames(dir.string(), kProfileName);
        ASSERT_TRUE(renames.Watching());
        ASSERT_TRUE(c.fault(dir)) << c.what;
        errno = 0;
        bool written = false;
        if (c.error == EFBIG) {
            // Room for the old profile and a little more, not for fifty more keys.
            testfiles::FileSizeLimit limit(kHandEdited.size() + 16);
            ASSERT_TRUE(limit.Active());
            written = WriteSettings(hini, batch);
        } else {
            written = WriteSettings(hini, batch);
        }
        const int error = errno;
        EXPECT_FALSE(written) << c.what;
        EXPECT_EQ(error, c.error) << c.what << ": " << std::strerror(error);
        CloseSettings(hini);
        const std::string reason = SettingsFailureReason(path, error);
        EXPECT_EQ(reason, c.reason != nullptr ? c.reason : std::strerror(c.error)) << c.what;
        if (c.profileRemains) {
            EXPECT_EQ(ReadFile(path), kHandEdited) << c.what;
            EXPECT_EQ(FilesIn(dir), std::vector<std::string>{kProfileName}) << c.what;
        } else if (std::filesystem::exists(dir)) {
            EXPECT_EQ(FilesIn(dir), std::vector<std::string>{kProfileName}) << c.what;
        }
        EXPECT_EQ(renames.Take(), 0) << c.what;
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
}

}  // namespace
