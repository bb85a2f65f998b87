/*
 * Exercises the profile store through its public calls, from the byte form of single values up to
 * writers that compete or are killed. Most tests write through a handle and then check the result
 * twice, by querying it and by looking at the text of the file. Others place a hand-written file
 * first and check what is read from it and what survives a rewrite. The concurrent tests rely on
 * distinct keys or rising numbers, so a lost or undone update shows as a missing key or a smaller
 * value. All of them use the current directory, which the fixture makes fresh for each test.
 */
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "profile_dir.h"
#include "settings/keys.h"
#include "settings/profile.h"

namespace {

using namespace std::string_literals;

using ProfileStore = ProfileDir;

// Asks for raw bytes with the last argument 0. A stored value of another size also gives
// "<absent>", so callers pass the exact size they expect. The 0x55 filling makes bytes that the
// query did not write show up in a comparison.
std::string RawQuery(HINI hini, const char* app, const char* key, std::uint32_t size) {
    std::string buffer(size, '\x55');
    std::uint32_t n = QuerySetting(hini, app, key, buffer.data(), size, 0);
    return n == size ? buffer : "<absent>";
}

// The bytes are a std::string because its length is explicit: zeros inside or at the end are part
// of the value.
struct RoundTripCase {
    const char* app;
    const char* key;
    std::string bytes;
};

// The values are written through one handle and read through another opened later, so each has to
// survive being turned into text and back.
TEST_F(ProfileStore, EveryValueRoundTripsByteForByte) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // The length alone does not tell the kind of a value: "WAV" with its terminator is four bytes,
    // as an integer is. Whichever written form is chosen, the same bytes must come back.
    const RoundTripCase cases[] = {
        {"General", "CD-ROM", "\x00\x00\x00\x00"s},
        {"General", "Minus", "\xff\xff\xff\xff"s},
        {"General", "Min", "\x00\x00\x00\x80"s},
        {"Position", "state", "\x00\x08\x00\x00"s},
        {"General", "Format", "WAV\0"s},  // a 4-byte text key of the table
        {"Other", "Short", "MP3\0"s},     // 4 bytes outside the table
        {"Other", "ZeroTail", "ab\0\0"s},
        {"General", "UserName", "anonymous\0"s},
        {"General", "Empty", "\0"s},
        {"General", "Quotes", "say \"hi\" \\ back\\\0"s},
        {"General", "Controls", "line\nnext\r\ttab\x01\x7f\0"s},
        {"General", "Inner", "a\0b\0"s},
        {"General", "Latin1", "Mot\xf6rhead\0"s},
        {"General", "Utf8", "Mot\xc3\xb6rhead \xe2\x82\xac\0"s},
        {"General", "TwoBytes", "\x01\x02"s},
        {"General", "EightBytes", "\x01\x00\x00\x00\x00\x00\x00\x00"s},
        {"General", "OneByte", "\x07"s},
        {"General", "NoTerminator", "text without zero"s},
        {"General", "AllBytes", all},
        {"Odd Name-1", "Key with spaces", "x\0"s},
    };
    {
        HINI hini = OpenSettings(kProfileName);
        ASSERT_NE(hini, 0u);
        for (const auto& c : cases) {
            ASSERT_TRUE(WriteSetting(hini, c.app, c.key, c.bytes.data(),
                                     static_cast<std::uint32_t>(c.bytes.size())))
                << c.key;
        }
        CloseSettings(hini);
    }
    HINI hini = OpenSettings(kProfileName);
    for (const auto& c : cases) {
        auto size = static_cast<std::uint32_t>(c.bytes.size());
        EXPECT_EQ(RawQuery(hini, c.app, c.key, size), c.bytes) << c.key;
        // A raw query must name the exact size; one byte more finds nothing instead of returning a
        // shorter value.
        EXPECT_EQ(RawQuery(hini, c.app, c.key, size + 1), "<absent>") << c.key;
    }
    CloseSettings(hini);
    // The file stays a text a person can edit: no control byte but the line ends.
    for (char ch : ReadFile()) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the comparison, so
        // they are made unsigned first. A carriage return fails too, so the one in the "Controls"
        // value has to be written as an escape.
        auto b = static_cast<unsigned char>(ch);
        EXPECT_TRUE(b == '\n' || b >= 0x20) << static_cast<int>(b);
    }
}

TEST_F(ProfileStore, IntegersAndTextsAreWrittenInTheirOwnForms) {
    HINI hini = OpenSettings(kProfileName);
    ASSERT_TRUE(WriteIntValue(hini, "General", "CD-ROM", -1));
    // Length 0 with a text that is not empty means that the text runs to its terminator. The next
    // call counts the terminator itself, and both end up quoted without it.
    ASSERT_TRUE(WriteSetting(hini, "General", "UserName", "anonymous", 0));
    ASSERT_TRUE(WriteSetting(hini, "General", "Format", "MP3", 4));
    ASSERT_TRUE(WriteSetting(hini, "MP3", "Odd", "\x01\x02", 2));
    CloseSettings(hini);
    std::string file = ReadFile();
    // One unbroken match also fixes the order: keys of an application stay under a single header
    // in the order they were written.
    EXPECT_NE(file.find("[General]\nCD-ROM = -1\nUserName = \"anonymous\"\nFormat = \"MP3\"\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("[MP3]\nOdd = hex:01 02\n"), std::string::npos) << file;
}

// An integer must be stored in exactly four bytes. The eight-byte value begins with the bytes of a
// valid 5, yet it must not be shortened to one; the typed readers fall back to their defaults.
TEST_F(ProfileStore, WrongSizeIntegerReadsAsAbsent) {
    HINI hini = OpenSettings(kProfileName);
    ASSERT_TRUE(WriteSetting(hini, "Advanced", "SecBurst", "\x05\x00", 2));
    ASSERT_TRUE(WriteSetting(hini, "Advanced", "SecRetry", "\x05\0\0\0\0\0\0\0", 8));
    std::int32_t value = 77;
    EXPECT_FALSE(QueryIntValue(hini, "Advanced", "SecBurst", value));
    EXPECT_FALSE(QueryIntValue(hini, "Advanced", "SecRetry", value));
    EXPECT_EQ(value, 77);  // untouched
    EXPECT_EQ(ReadIntSetting(hini, SettingId::AdvancedSecBurst), 27);
    EXPECT_EQ(ReadIntSetting(hini, SettingId::AdvancedSecRetry), 20);
    // The value is still stored, and a raw query of the right size returns it.
    EXPECT_EQ(RawQuery(hini, "Advanced", "SecBurst", 2), "\x05\x00"s);
    CloseSettings(hini);
}

TEST_F(ProfileStore, TextQueriesCutDeleteAndReportEmpty) {
    HINI hini = OpenSettings(kProfileName);
    ASSERT_TRUE(WriteSetting(hini, "CDDB", "Server", "freedb.example.org", 0));
    char buffer[8];
    // With the last argument 1 the text is cut to fit and terminated. Eight bytes hold seven
    // characters, and the returned count leaves the terminator out.
    EXPECT_EQ(QuerySetting(hini, "CDDB", "Server", buffer, sizeof buffer, 1), 7u);
    EXPECT_STREQ(buffer, "freedb.");
    // An emptied entry field is stored as a lone terminator and reads as 0 characters.
    ASSERT_TRUE(WriteSetting(hini, "CDDB", "Server", "", 1));
    // Length 1 stores the terminator, so the key exists, unlike after the deletion further down.
    EXPECT_EQ(RawQuery(hini, "CDDB", "Server", 1), "\0"s);
    // Old content in the buffer shows that a count of 0 still leaves an empty, terminated text
    // behind.
    std::strcpy(buffer, "junk");
    EXPECT_EQ(QuerySetting(hini, "CDDB", "Server", buffer, sizeof buffer, 1), 0u);
    EXPECT_STREQ(buffer, "");
    // Length 0 with an empty or null text deletes the key.
    ASSERT_TRUE(WriteSetting(hini, "CDDB", "Server", "x", 0));
    ASSERT_TRUE(WriteSetting(hini, "CDDB", "Server", "", 0));
    // Size 1 would match if the empty text had been stored instead of the key being deleted.
    EXPECT_EQ(RawQuery(hini, "CDDB", "Server", 1), "<absent>");
    ASSERT_TRUE(WriteSetting(hini, "CDDB", "Port", "x", 0));
    ASSERT_TRUE(WriteSetting(hini, "CDDB", "Port", nullptr, 0));
    // The text "x" takes two bytes with its terminator, so this size would find it if it were
    // still there.
    EXPECT_EQ(RawQuery(hini, "CDDB", "Port", 2), "<absent>");
    CloseSettings(hini);
    // The application went with its last key.
    EXPECT_EQ(ReadFile().find("[CDDB]"), std::string::npos) << ReadFile();
}

TEST_F(ProfileStore, NamesThatCannotBeWrittenAreRefused) {
    HINI hini = OpenSettings(kProfileName);
    // Each name would read back differently from the line it produced: "]" ends a header early,
    // "=" splits the key, "#" starts a comment, a leading blank is trimmed and a line feed breaks
    // the line. Empty names are refused as well.
    for (auto [app, key] : {std::pair{"Ge]n", "k"},
                            {"A", "k=v"},
                            {"A", "#k"},
                            {"A", ""},
                            {"", "k"},
                            {"A", " k"},
                            {"A", "k\n"}}) {
        EXPECT_FALSE(WriteIntValue(hini, app, key, 1)) << app << "/" << key;
    }
    CloseSettings(hini);
}

// Reading passes over what it cannot parse without giving up on the rest of the file, and
// rewriting carries those lines along unchanged.
TEST_F(ProfileStore, MalformedLinesAreSkippedAndKept) {
    // The sample mixes both line endings and has one line for each way to fail, such as a number
    // with letters after it, one too large for 32 bits and a lone hex digit. Valid entries stand
    // before, between and after them.
    const std::string hand =
        "# my settings\r\n"
        "Orphan = 5\n"
        "[General]\n"
        "UserName = \"hand edit\"\r\n"
        "just some words\n"
        "Broken = \"unterminated\n"
        "BadEscape = \"a\\qb\"\n"
        "Trailing = \"a\" b\n"
        "NotNumber = 12abc\n"
        "TooBig = 99999999999\n"
        "OddHex = hex:0\n"
        " = 5\n"
        "  CD-ROM   =   3   \n"
        "[Broken\n"
        "Lost = 1\n"
        "[Advanced]\n"
        "SecBurst = 9\n";
    WriteFile(hand);
    HINI hini = OpenSettings(kProfileName);
    ASSERT_NE(hini, 0u);
    char text[64];
    // Nine is the length of "hand edit"; the carriage return after the closing quote is not part
    // of the value.
    EXPECT_EQ(QuerySetting(hini, "General", "UserName", text, sizeof text, 1), 9u);
    EXPECT_STREQ(text, "hand edit");
    EXPECT_EQ(ReadIntSetting(hini, SettingId::GeneralCdRom), 3);
    EXPECT_EQ(ReadIntSetting(hini, SettingId::AdvancedSecBurst), 9);
    for (const char* key : {"Broken", "BadEscape", "Trailing", "NotNumber", "TooBig", "OddHex"}) {
        EXPECT_EQ(QuerySetting(hini, "General", key, text, sizeof text, 1), 0u) << key;
    }
    std::int32_t v = 0;
    // The key is sought under the application that follows and under the name in the broken
    // header; neither may claim it.
    EXPECT_FALSE(QueryIntValue(hini, "Advanced", "Lost", v));  // under the broken header
    EXPECT_FALSE(QueryIntValue(hini, "Broken", "Lost", v));
    // A change rewrites the file; every line the store could not read is still there.
    ASSERT_TRUE(WriteIntValue(hini, "General", "CD-ROM", 1));
    ASSERT_TRUE(WriteIntValue(hini, "Advanced", "SecRetry", 5));
    CloseSettings(hini);
    std::string after = ReadFile();
    // Only the changed entry is written anew, so CD-ROM loses its odd spacing while UserName keeps
    // its carriage return. The new SecRetry goes to the end of its application's lines.
    for (const char* line :
         {"# my settings\r\n", "Orphan = 5\n", "just some words\n", "Broken = \"unterminated\n",
          "BadEscape = \"a\\qb\"\n", "Trailing = \"a\" b\n", "NotNumber = 12abc\n",
          "TooBig = 99999999999\n", "OddHex = hex:0\n", " = 5\n", "[Broken\nLost = 1\n",
          "UserName = \"hand edit\"\r\n", "CD-ROM = 1\n", "SecBurst = 9\nSecRetry = 5\n"}) {
        EXPECT_NE(after.find(line), std::string::npos) << line << "\n---\n" << after;
    }
}

// A later duplicate must not come back to life once the first is replaced, so reading and writing
// have to agree on which entry counts.
TEST_F(ProfileStore, FirstOfDuplicateKeysIsReadAndReplaced) {
    WriteFile("[A]\nk = 1\n[B]\nx = 0\n[A]\nk = 2\n");
    HINI hini = OpenSettings(kProfileName);
    std::int32_t v = 0;
    ASSERT_TRUE(QueryIntValue(hini, "A", "k", v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(WriteIntValue(hini, "A", "k", 7));
    ASSERT_TRUE(QueryIntValue(hini, "A", "k", v));
    EXPECT_EQ(v, 7);
    CloseSettings(hini);
    // The write put 7 in the first entry and dropped the later "k = 2". The second [A] header
    // stays, now with nothing under it.
    EXPECT_EQ(ReadFile(), "[A]\nk = 7\n[B]\nx = 0\n[A]\n");
}

// The listing shows each key once, the entry that counts, in file order; the same key name in
// another application is another key.
TEST_F(ProfileStore, ListingAndLookupShowTheEntryThatCounts) {
    // In file order, the second k of A and the second k of B are hidden by earlier entries, while
    // j counts although it stands under a repeated header.
    WriteFile("[A]\nk = 1\n[B]\nk = 5\n[A]\nk = 2\nj = \"t\"\n[B]\nk = 6\n");
    HINI hini = OpenSettings(kProfileName);
    std::vector<std::string> listed;
    // The lambda captures nothing, so it can be passed as a plain function pointer; the vector
    // reaches it through the untyped argument.
    ASSERT_TRUE(ListSettings(
        hini,
        [](const StoredValue& v, void* out) {
            static_cast<std::vector<std::string>*>(out)->push_back(v.app + "/" + v.key + "=" +
                                                                   FormatStoredValue(v));
        },
        &listed));
    EXPECT_EQ(listed, (std::vector<std::string>{"A/k=1", "B/k=5", "A/j=\"t\""}));
    StoredValue value;
    ASSERT_TRUE(QueryStoredValue(hini, "B", "k", value));
    EXPECT_EQ(FormatStoredValue(value), "5");
    // Set to an error beforehand, so the 0 below proves that the query cleared it. Callers need
    // this to tell an absent key from a profile that could not be read.
    errno = EINVAL;
    EXPECT_FALSE(QueryStoredValue(hini, "B", "j", value));
    EXPECT_EQ(errno, 0);  // absent, not unreadable
    CloseSettings(hini);
}

// Handles opened before each other's writes must not put back an old copy of the file: a write has
// to start from what the file holds at that moment.
TEST_F(ProfileStore, HandlesOpenedTogetherLoseNoUpdate) {
    HINI a = OpenSettings(kProfileName);
    HINI b = OpenSettings(kProfileName);
    ASSERT_TRUE(WriteIntValue(a, "General", "One", 1));
    ASSERT_TRUE(WriteIntValue(b, "General", "Two", 2));
    ASSERT_TRUE(WriteIntValue(a, "Other", "Three", 3));
    std::int32_t v = 0;
    // Handle a was opened before b wrote this key, so reading must also notice changes made
    // through other handles.
    EXPECT_TRUE(QueryIntValue(a, "General", "Two", v));
    EXPECT_EQ(v, 2);
    CloseSettings(a);
    CloseSettings(b);

    // Threads, each with its own handle, writing at once.
    std::vector<std::thread> threads;
    // Four threads write 40 keys each, all with different names, so one lost update among the 160
    // leaves a key missing.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            HINI h = OpenSettings(kProfileName);
            for (int i = 0; i < 40; ++i) {
                std::string key = "t" + std::to_string(t) + "k" + std::to_string(i);
                EXPECT_TRUE(WriteIntValue(h, "Threads", key.c_str(), i));
            }
            CloseSettings(h);
        });
    }
    for (auto& t : threads)
        t.join();
    HINI h = OpenSettings(kProfileName);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 40; ++i) {
            std::string key = "t" + std::to_string(t) + "k" + std::to_string(i);
            ASSERT_TRUE(QueryIntValue(h, "Threads", key.c_str(), v)) << key;
            EXPECT_EQ(v, i);
        }
    }
    // A key from before the threads started must have survived all their rewrites.
    EXPECT_TRUE(QueryIntValue(h, "General", "One", v));
    CloseSettings(h);
}

// Threads share one process, so locking inside it could be enough for them. Separate processes
// have to be kept apart by something both can see.
TEST_F(ProfileStore, TwoProcessesLoseNoUpdate) {
    constexpr int kKeys = 60;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            // A failed test assertion in the child would not reach the parent, so failures are
            // counted and passed on as the exit status. Leaving by _exit also keeps the child from
            // running the fixture's clean-up, which would remove the directory its sibling is
            // still using.
            int failures = 0;
            for (int i = 0; i < kKeys; ++i) {
                HINI h = OpenSettings(kProfileName);
                std::string key = "p" + std::to_string(p) + "k" + std::to_string(i);
                if (!WriteIntValue(h, "Processes", key.c_str(), i))
                    ++failures;
                CloseSettings(h);
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit status to look at, so a normal exit is required
        // first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    HINI h = OpenSettings(kProfileName);
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < kKeys; ++i) {
            std::string key = "p" + std::to_string(p) + "k" + std::to_string(i);
            std::int32_t v = -1;
            ASSERT_TRUE(QueryIntValue(h, "Processes", key.c_str(), v)) << key;
            EXPECT_EQ(v, i);
        }
    }
    CloseSettings(h);
    // No temporary file is left beside the profile.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        (void)entry;
        ++files;
    }
    // The one entry is the profile, so a lock file left in the directory would fail this as well.
    EXPECT_EQ(files, 1);
}

// Everything in the profile's directory but the profile itself.
std::vector<std::string> OtherFiles() {
    // The names come in no fixed order, which does not matter as long as callers expect one at
    // most.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename() != kProfileName)
            names.push_back(entry.path().filename().string());
    return names;
}

// Writers killed at random points, and right after one made its temporary file: the profile is
// always a whole file that never goes back to an older value, and what a killed writer leaves
// beside it is removed by the next writer, so nothing piles up.
TEST_F(ProfileStore, KilledWritersLeaveNoTornFileAndNoLitter) {
    const std::string pad(32 * 1024, 'x');  // long enough that a kill often lands in the write
    // The long value stands between the number and the last entry, so a file cut short anywhere in
    // it lacks the ending that the pattern below requires.
    WriteFile("[Kill]\nn = 0\npad = \"" + pad + "\"\n[Z]\nEnd = 1\n");
    const std::regex whole("\\[Kill\\]\nn = ([0-9]+)\npad = \"x{" + std::to_string(pad.size()) +
                           "}\"\n\\[Z\\]\nEnd = 1\n");
    // Every other kill waits for a writer's temporary file to appear, so kills inside the window
    // between that file and its rename are certain, however the timing of the machine or of a
    // thread checker spreads the random ones.
    const int created = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(created, 0);
    // The watch starts before the first child is forked, so no temporary file can appear unseen.
    ASSERT_GE(::inotify_add_watch(created, ".", IN_CREATE), 0);
    // Returns true once a temporary file of the profile has been created, and false if ten seconds
    // pass without an event or the wait itself fails.
    auto awaitTemporaryFile = [created] {
        // The events are read in place through a pointer to their structure, so the buffer needs
        // its alignment.
        alignas(inotify_event) char events[4096];
        for (;;) {
            pollfd p{created, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1)
                return false;
            const ssize_t got = ::read(created, events, sizeof events);
            // One read can deliver several events of different sizes: a fixed head and then len
            // bytes of name, padding included. A failed read gives -1, which skips this loop and
            // goes back to waiting.
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                // The prefix is 13 characters long. An event with length 0 carries no name to
                // compare.
                if (e->len > 0 && std::strncmp(e->name, ".QUILLET.INI.", 13) == 0)
                    return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    };
    auto drain = [created] {
        char events[4096];
        // The descriptor does not block, so the read fails once the queue is empty, and that ends
        // the loop.
        while (::read(created, events, sizeof events) > 0) {
        }
    };
    // A fixed seed gives the same delays in each run, though not the same points of interruption.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    // The number found after the latest kill: the next child counts on from it, and no later file
    // may show less.
    long last = 0;
    int kills = 0, littered = 0;
    // At least 200 kills, and on until 10 of them were caught with a temporary file, so the
    // clean-up is shown to happen (a few seconds in all).
    for (; kills < 200 || (littered < 10 && kills < 3000); ++kills) {
        // The child says when its first write is done, so the kill lands among its writes
        // however slowly a process starts (under a thread checker, many milliseconds).
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The loop has no end of its own; the child writes rising numbers until it is killed.
            for (std::int32_t i = static_cast<std::int32_t>(last) + 1;; ++i) {
                HINI h = OpenSettings(kProfileName);
                WriteIntValue(h, "Kill", "n", i);
                CloseSettings(h);
                if (ready[1] >= 0) {
                    const char byte = 1;
                    (void)!::write(ready[1], &byte, 1);
                    ::close(ready[1]);
                    // Marks the report as made, so that later rounds neither write to the closed
                    // pipe nor close it again.
                    ready[1] = -1;
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent's own write end is closed by now, so if the child died early this would
        // return 0 instead of waiting forever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        if (kills % 2 == 1) {
            // Events from writes already finished are thrown away, so the wait ends on a temporary
            // file made from here on.
            drain();
            EXPECT_TRUE(awaitTemporaryFile()) << "kill " << kills;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure the child is gone before its file is examined; sending the signal
        // alone does not.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        std::smatch match;
        const std::string content = ReadFile();
        // The whole content must match, so neither a cut file nor one with extra bytes passes.
        ASSERT_TRUE(std::regex_match(content, match, whole)) << "after kill " << kills;
        long n = std::stol(match[1]);
        // If the last number was 40, the child starts at 41. Killed while writing 45, it may leave
        // 44 or 45, depending on whether the rename was done, but nothing below 40.
        ASSERT_GE(n, last) << "after kill " << kills;
        last = n;
        std::vector<std::string> others = OtherFiles();
        // Each child removes what the one before it left, so leftovers never add up to two. The
        // message is evaluated only on failure, when there is a first name to print.
        ASSERT_LE(others.size(), 1u) << "after kill " << kills << ": " << others.front();
        if (!others.empty()) {
            EXPECT_EQ(others.front().rfind(".QUILLET.INI.", 0), 0u) << others.front();
            ++littered;
        }
    }
    ::close(created);
    EXPECT_GE(littered, 10) << "kills: " << kills;
    HINI h = OpenSettings(kProfileName);
    // The order of values no longer matters here; one completed write is needed to clear what the
    // last killed child may have left.
    ASSERT_TRUE(WriteIntValue(h, "Kill", "n", 0));
    CloseSettings(h);
    EXPECT_EQ(OtherFiles(), std::vector<std::string>{});
}

// Only the temporary names of this profile are removed: other files of similar names stay.
TEST_F(ProfileStore, WriterRemovesOnlyTheProfilesOwnTemporaryFiles) {
    // The name that is removed below has six letters and digits after the prefix. These differ by
    // a missing leading dot, too few or too many characters, a hyphen among the six, or another
    // profile's name.
    const char* const kept[] = {
        "QUILLET.INI.backup",  // the user's own copy
        ".QUILLET.INI.ab",     // not the temporary form
        ".QUILLET.INI.abc-ef", ".OTHER.INI.abcdef", ".QUILLET.INI.abcdefg",
    };
    for (const char* name : kept)
        WriteFile("keep", name);
    WriteFile("left", ".QUILLET.INI.Ab3dE9");
    // The name fits the temporary form, so only the check of the file type can spare it.
    std::filesystem::create_directory(".QUILLET.INI.dirdir");  // a directory is never removed
    HINI h = OpenSettings(kProfileName);
    ASSERT_TRUE(WriteIntValue(h, "General", "CD-ROM", 1));
    CloseSettings(h);
    EXPECT_FALSE(std::filesystem::exists(".QUILLET.INI.Ab3dE9"));
    for (const char* name : kept)
        EXPECT_EQ(ReadFile(name), "keep") << name;
    EXPECT_TRUE(std::filesystem::is_directory(".QUILLET.INI.dirdir"));
}

TEST_F(ProfileStore, ProfileThatCannotBeReadGivesDefaults) {
    // A directory in the profile's place cannot be opened: every reader gets its defaults.
    std::filesystem::create_directory(kProfileName);
    HINI hini = OpenSettings(kProfileName);
    // An unreadable profile gives handle 0, while a missing one gives a usable handle. The calls
    // below must all accept the 0.
    EXPECT_EQ(hini, 0u);
    EXPECT_EQ(ReadIntSetting(hini, SettingId::AdvancedSecBurst), 27);
    EXPECT_EQ(ReadTextSetting(hini, SettingId::GeneralUserName, 256), "anonymous");
    EXPECT_FALSE(WriteIntValue(hini, "General", "CD-ROM", 1));
    EXPECT_EQ(QueryDriveIndex(kProfileName), 0);
    // The directory has to go before a file of the same name can be written.
    std::filesystem::remove(kProfileName);

    // A file far too large to be a profile reads as empty and is not overwritten.
    std::string big(5 * 1024 * 1024, 'x');
    // The valid entry at the start shows that the file is ignored as a whole: reading just its
    // beginning would give 3, not the default 27.
    WriteFile("[Advanced]\nSecBurst = 3\n" + big);
    hini = OpenSettings(kProfileName);
    EXPECT_EQ(ReadIntSetting(hini, SettingId::AdvancedSecBurst), 27);
    EXPECT_FALSE(WriteIntValue(hini, "Advanced", "SecBurst", 4));
    CloseSettings(hini);
    // The two lines before the filling are 24 bytes long: 11 for the header and 13 for the entry,
    // line feeds included.
    EXPECT_EQ(std::filesystem::file_size(kProfileName), big.size() + 24);

    if (::geteuid() != 0) {  // permissions do not stop the superuser
        WriteFile("[Advanced]\nSecBurst = 3\n");
        ::chmod(kProfileName, 0);
        hini = OpenSettings(kProfileName);
        EXPECT_EQ(ReadIntSetting(hini, SettingId::AdvancedSecBurst), 27);
        CloseSettings(hini);
    }
}

// Putting a new file in place by renaming needs write permission for the directory only, so the
// refusal has to come from a look at the profile itself. This test has no exception for the
// superuser, so it must hold there too.
TEST_F(ProfileStore, ReadOnlyProfileIsReadButNotReplaced) {
    const std::string content = "[Advanced]\nSecBurst = 3\n";
    WriteFile(content);
    ::chmod(kProfileName, 0444);
    HINI hini = OpenSettings(kProfileName);
    ASSERT_NE(hini, 0u);
    EXPECT_EQ(ReadIntSetting(hini, SettingId::AdvancedSecBurst), 3);
    // Cleared first, so the EACCES below can only come from this write.
    errno = 0;
    EXPECT_FALSE(WriteIntValue(hini, "Advanced", "SecBurst", 4));
    EXPECT_EQ(errno, EACCES);
    // Deleting a key that exists changes the file and is refused in the same way; deleting an
    // absent one succeeds because no write is needed.
    EXPECT_FALSE(WriteSetting(hini, "Advanced", "SecBurst", nullptr, 0));
    EXPECT_TRUE(WriteSetting(hini, "Advanced", "Absent", nullptr, 0));  // nothing to change
    CloseSettings(hini);
    EXPECT_EQ(ReadFile(), content);
    struct stat st {};
    ASSERT_EQ(::stat(kProfileName, &st), 0);
    // The mask drops the bits for the file type and leaves the permissions, which must be as they
    // were set above.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// Renaming a new file onto the link's own name would replace the link, so the write has to go to
// the place it points to, even though nothing is there yet.
TEST_F(ProfileStore, LinkToAFileNotYetMadeKeepsTheLink) {
    std::filesystem::create_directory("real");
    std::filesystem::create_symlink("real/profile.ini", kProfileName);
    HINI hini = OpenSettings(kProfileName);
    // A link without a target counts as a missing profile, not as an unreadable one, so the handle
    // is usable.
    ASSERT_NE(hini, 0u);
    EXPECT_TRUE(WriteIntValue(hini, "Advanced", "SecBurst", 5));
    EXPECT_EQ(ReadIntSetting(hini, SettingId::AdvancedSecBurst), 5);
    CloseSettings(hini);
    EXPECT_TRUE(std::filesystem::is_symlink(kProfileName));
    EXPECT_NE(ReadFile("real/profile.ini").find("SecBurst = 5"), std::string::npos);
}

TEST_F(ProfileStore, MissingProfileIsEmptyAndCreatedByTheFirstWrite) {
    HINI hini = OpenSettings(kProfileName);
    ASSERT_NE(hini, 0u);
    EXPECT_EQ(RawQuery(hini, "General", "CD-ROM", 4), "<absent>");
    EXPECT_TRUE(WriteSetting(hini, "General", "Nothing", nullptr, 0));  // deleting: no file made
    // Asking for a value and deleting an absent key both leave the directory as it was.
    EXPECT_FALSE(std::filesystem::exists(kProfileName));
    EXPECT_TRUE(WriteIntValue(hini, "General", "CD-ROM", 2));
    CloseSettings(hini);
    EXPECT_EQ(QueryDriveIndex(kProfileName), 2);
}

// The profile name is relative, so the directory current at the time of opening decides which file
// is meant.
TEST_F(ProfileStore, ProfileIsFoundInTheCurrentDirectoryAtEachOpen) {
    HINI first = OpenSettings(kProfileName);
    ASSERT_TRUE(WriteIntValue(first, "General", "CD-ROM", 1));
    CloseSettings(first);
    std::filesystem::create_directory("sub");
    std::filesystem::current_path("sub");
    // The new directory has no profile, so the default 0 is read instead of the 1 stored one level
    // up.
    EXPECT_EQ(QueryDriveIndex(kProfileName), 0);
    std::filesystem::current_path("..");
    // Back in the first directory the same name gives 1 again, so the empty result from the other
    // directory was not kept under that name.
    EXPECT_EQ(QueryDriveIndex(kProfileName), 1);
}

}  // namespace
