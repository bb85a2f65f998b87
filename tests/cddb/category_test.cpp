// The category attribute of cache files, and files that appear only complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "cddb/category.h"
#include "servers.h"
#include "services/pendingfile.h"

namespace fs = std::filesystem;

namespace {

// Builds a stored value: type and text length as 16-bit numbers, low byte first, then the text
// without a NUL. For "rock" the length bytes are 04 00 and the whole takes 8 bytes.
std::string Value(std::uint16_t type, const std::string& text) {
    std::string v;
    v.push_back(static_cast<char>(type & 0xFF));
    v.push_back(static_cast<char>(type >> 8));
    v.push_back(static_cast<char>(text.size() & 0xFF));
    v.push_back(static_cast<char>(text.size() >> 8));
    return v + text;
}

// Runs each test twice, with the companion-only switch off and on; the results must be the same
// wherever the category is stored.
class CategoryTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        SetCategoryCompanionOnly(GetParam());
        file_ = (dir_.path() / " a1b2c3d").string();
        // Kept open for the whole test, because writing takes the descriptor as well as the name,
        // while reading goes by name alone.
        fd_ = open(file_.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        close(fd_);
        // The switch outlives the fixture. Left on, it would also govern the CategoryValue tests,
        // which look at the user attribute itself.
        SetCategoryCompanionOnly(false);
    }
    std::string Read(std::uint32_t* rc = nullptr, std::size_t room = 24) {
        char text[300];
        // Filled with x so that an empty result proves the call stored the terminating NUL itself.
        // room, not the real size of 300, is what the call is told.
        std::memset(text, 'x', sizeof text);
        std::uint32_t r = ReadCategoryAttribute(file_.c_str(), kCategoryAttribute, text, room);
        if (rc != nullptr) {
            *rc = r;
        }
        return text;
    }
    testpeers::TempDir dir_;
    std::string file_;
    int fd_ = -1;
};

TEST_P(CategoryTest, RoundTrip) {
    EXPECT_EQ(WriteCategoryAttribute(fd_, file_.c_str(), kCategoryAttribute, "rock"), 0u);
    // Starts at 1 so that the 0 expected below must come from the call.
    std::uint32_t rc = 1;
    EXPECT_EQ(Read(&rc), "rock");
    EXPECT_EQ(rc, 0u);
    // An empty text removes the category.
    EXPECT_EQ(WriteCategoryAttribute(fd_, file_.c_str(), kCategoryAttribute, ""), 0u);
    EXPECT_EQ(Read(&rc), "");
    EXPECT_EQ(rc, 0u);
}

// A new file has no category, and that counts as success with an empty text; only a missing file
// is an error, see MissingFileIsAnError.
TEST_P(CategoryTest, NoCategoryReadsEmpty) {
    std::uint32_t rc = 1;
    EXPECT_EQ(Read(&rc), "");
    EXPECT_EQ(rc, 0u);
}

TEST_P(CategoryTest, TooLongForTheRoomCopiesNothing) {
    // 40 characters need 41 bytes with the NUL: a room of 24 is refused and leaves an empty text,
    // 41 is an exact fit.
    std::string forty(40, 'c');
    ASSERT_EQ(WriteCategoryAttribute(fd_, file_.c_str(), kCategoryAttribute, forty.c_str()), 0u);
    std::uint32_t rc = 0;
    EXPECT_EQ(Read(&rc, 24), "");
    EXPECT_EQ(rc, ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(Read(&rc, 41), forty);
    EXPECT_EQ(rc, 0u);
}

// A null text is refused here, whereas the empty text in RoundTrip is a valid request to remove
// the category.
TEST_P(CategoryTest, InvalidArguments) {
    EXPECT_EQ(WriteCategoryAttribute(-1, file_.c_str(), kCategoryAttribute, "rock"),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WriteCategoryAttribute(fd_, file_.c_str(), "", "rock"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WriteCategoryAttribute(fd_, file_.c_str(), nullptr, "rock"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WriteCategoryAttribute(fd_, file_.c_str(), kCategoryAttribute, nullptr),
              ERROR_INVALID_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(AttributeOrCompanion, CategoryTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             // Puts a word into the test's name in place of the parameter's index.
                             return info.param ? std::string("Companion")
                                               : std::string("Attribute");
                         });

// The value as another writer may have stored it, read from the user attribute.
TEST(CategoryValue, StoredForms) {
    testpeers::TempDir dir;
    std::string file = (dir.path() / "record").string();
    close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    // The length field decides where the text ends, so jazz reads the same with or without eight
    // zero bytes behind it. "long" cut to 6 bytes still announces 4 characters but holds only 2,
    // and is refused as invalid data.
    struct Case {
        std::string value;
        std::uint32_t rc;
        const char* text;
    } cases[] = {
        {Value(kEaTypeText, "jazz") + std::string(8, '\0'), 0, "jazz"},
        {Value(kEaTypeText, "jazz"), 0, "jazz"},
        // The multi-value form: its header (type, code page, count), then the first entry.
        {std::string("\xDF\xFF\x00\x00\x01\x00", 6) + Value(kEaTypeText, "blues"), 0, "blues"},
        {Value(kEaTypeText, ""), ERROR_INVALID_EA_NAME, ""},
        {Value(0xFFFE, "data"), ERROR_INVALID_DATA, ""},
        {Value(kEaTypeText, "long").substr(0, 6), ERROR_INVALID_DATA, ""},  // length lies
        {std::string("\xFD", 1), ERROR_INVALID_DATA, ""},
        {std::string("\xDF\xFF\x00", 3), ERROR_INVALID_DATA, ""},
    };
    for (const Case& c : cases) {
        // Flags of 0 create the attribute or replace it, so one file serves all the cases in turn.
        ASSERT_EQ(setxattr(file.c_str(), "user.CDDBCATEGORY", c.value.data(), c.value.size(), 0),
                  0);
        char text[24];
        EXPECT_EQ(ReadCategoryAttribute(file.c_str(), kCategoryAttribute, text, sizeof text), c.rc);
        // Checked for the failing cases too: an error must leave an empty string, not old buffer
        // contents.
        EXPECT_STREQ(text, c.text);
    }
}

TEST(CategoryValue, WrittenInTheSingleValueTextForm) {
    testpeers::TempDir dir;
    std::string file = (dir.path() / "record").string();
    int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_EQ(WriteCategoryAttribute(fd, file.c_str(), kCategoryAttribute, "rock"), 0u);
    close(fd);
    char raw[64];
    // Reads the bytes past the library: 4 of header, 4 of text and 8 zero bytes, 16 in all.
    ssize_t n = getxattr(file.c_str(), "user.CDDBCATEGORY", raw, sizeof raw);
    EXPECT_EQ(std::string(raw, static_cast<std::size_t>(n)),
              Value(kEaTypeText, "rock") + std::string(8, '\0'));
}

TEST(CategoryValue, MissingFileIsAnError) {
    testpeers::TempDir dir;
    char text[24];
    EXPECT_EQ(
        ReadCategoryAttribute((dir.path() / "none").c_str(), kCategoryAttribute, text, sizeof text),
        ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(text, "");
}

TEST(PendingFile, AppearsOnlyWhenCommitted) {
    testpeers::TempDir dir;
    fs::path target = dir.path() / "record";
    {
        // The inner scope ends without a Commit, so the destructor has to clean up before the
        // directory is checked.
        PendingFile file;
        ASSERT_EQ(file.Open(target.string()), 0);
        ASSERT_EQ(file.Write("half", 4), 0);
        EXPECT_FALSE(fs::exists(target));
    }
    // Abandoned: neither the file nor its temporary is left.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // With 027 an ordinary 0666 file becomes 0640, the permissions expected below. The umask
    // belongs to the whole process, so the old one is put back.
    mode_t old = umask(027);
    PendingFile file;
    ASSERT_EQ(file.Open(target.string()), 0);
    ASSERT_EQ(file.Write("whole", 5), 0);
    EXPECT_EQ(file.Commit(false), 0);
    umask(old);
    EXPECT_EQ(testpeers::ReadFile(target), "whole");
    // An ordinary file: the umask decides its mode, not the temporary file's 0600.
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // One entry means that the temporary is gone after the commit as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The last argument permits replacing. Without it an existing target gives EEXIST and keeps its
// content; the final count shows that the refused attempt left no temporary behind.
TEST(PendingFile, NeverReplacesWithoutBeingAsked) {
    testpeers::TempDir dir;
    fs::path target = dir.path() / "record";
    ASSERT_EQ(WriteFileAtomically(target.string(), "first", 5, false), 0);
    EXPECT_EQ(WriteFileAtomically(target.string(), "second", 6, false), EEXIST);
    EXPECT_EQ(testpeers::ReadFile(target), "first");
    EXPECT_EQ(WriteFileAtomically(target.string(), "third", 5, true), 0);
    EXPECT_EQ(testpeers::ReadFile(target), "third");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PendingFile, UnwritableDirectoryFails) {
    testpeers::TempDir dir;
    // The parent directory does not exist. Only failure is required, not a particular error
    // number.
    EXPECT_NE(WriteFileAtomically((dir.path() / "missing" / "record").string(), "x", 1, false), 0);
}

}  // namespace
