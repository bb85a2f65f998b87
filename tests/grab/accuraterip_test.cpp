// A run's proof that its rip is right: the disc looked up in the AccurateRip database after the
// last track, each track's verdict in the rip log, in quillet-grab's output and on the status
// line, the drive's read offset corrected and found, and the verified re-read of what the
// database does not confirm. The database is lighttpd on 127.0.0.1 serving hand-made files, the
// drive an image of mkdisc.py read through the fault layer.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>

#include "accuraterip/accuraterip.h"
#include "grab/grabrun.h"
#include "grab/wavfile.h"
#include "servers.h"
#include "tests/accuraterip/artest.h"
#include "tests/grab/grab_fixture.h"
#include "tests/grab/waiting_window.h"

namespace {

constexpr std::uint32_t kSectorSamples = 588;

using artest::Entry;
using artest::TrackSum;

class RunCheck : public GrabTest {
  protected:
    // The disc, its identifiers and each audio track's true checksums, from the BIN.
    void Disc(const std::string& options) {
        bin_ = UseDisc(options);
        DiscInfo info;
        ASSERT_EQ(_CduGetDiscInfo(0, &info), CDU_OK);
        ASSERT_EQ(ArDiscOf(info, &disc_), kArOk);
        v1_.clear();
        v2_.clear();
        audio_.clear();
        for (std::uint32_t t = 0; t < info.trackCount; ++t)
            audio_.push_back(TrackBytes(bin_, t));
        for (const ArTrackRip& rip : artest::RipsOfImage(bin_, info, disc_)) {
            v1_.push_back(rip.v1);
            v2_.push_back(rip.v2);
        }
        SetText(SettingId::FilesDirectory, out_);
        SetText(SettingId::FilesFilePattern, "%n");
        SetText(SettingId::GeneralFormat, "WAV");
    }
    std::vector<TrackSum> Sums(std::uint8_t confidence, bool v2) const {
        std::vector<TrackSum> sums;
        for (std::uint32_t s : v2 ? v2_ : v1_)
            sums.push_back({confidence, s});
        return sums;
    }
    // The database: the file at the disc's address (none for a missing one) on a server of its
    // own, which the profile names.
    void Serve(const std::string* file) {
        if (file != nullptr)
            server_.AddFile("accuraterip/" + ArAddress(disc_), *file);
        ASSERT_TRUE(server_.Start()) << server_.Log();
        UseServer(server_.port());
    }
    void UseServer(std::uint16_t port) {
        SetText(SettingId::AccurateRipServer, "http://127.0.0.1:" + std::to_string(port));
        SetInt(SettingId::AccurateRipLookup, 1);
    }
    // quillet-grab with the environment given (QUILLET_FAULTS=...); standard error to *errors.
    int Tool(const std::string& args, std::string* out, std::string* errors,
             const std::string& environment = "") {
        int status = 0;
        const std::string file = (dir_ / "stderr.txt").string();
        *out = testsupport::RunCommand(environment + " " +
                                           testsupport::ShellQuote(QUILLET_GRAB_TOOL) + " " + args +
                                           " </dev/null 2>" + testsupport::ShellQuote(file),
                                       &status);
        *errors = ReadFile(file);
        return status;
    }
    std::string Log() const { return ReadFile(out_ + "/quillet-rip.log"); }
    // The BIN's bytes of an audio track (0-based on the disc).
    std::string TrackAudio(std::uint32_t track) const { return audio_.at(track); }
    std::string Wav(std::uint32_t number) const {
        const std::string file = ReadFile(out_ + "/0" + std::to_string(number) + ".WAV");
        return file.size() >= kWavHeaderBytes ? file.substr(kWavHeaderBytes) : std::string();
    }
    static bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    static std::size_t Count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1))
            ++n;
        return n;
    }

    std::string bin_;
    ArDisc disc_;
    std::vector<std::uint32_t> v1_, v2_;
    std::vector<std::string> audio_;
    testpeers::CgiWebServer server_;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Every answer the database may give, as quillet-grab and the rip log tell it.
TEST_F(RunCheck, EachTrackIsJudgedByTheDatabasesFile) {
    Disc("--lengths 300,400,350 --seed 4");
    _CduTerm();
    using S = std::vector<TrackSum>;
    struct Case {
        const char* name;
        // The file at the disc's address (none: 404; "down": no server at all).
        std::function<std::string(const ArDisc&, const S& v1, const S& v2)> file;
        bool down;
        int exit;
        std::vector<std::string> lines;  // PORT for the server's port
        const char* after;               // quillet-grab's last word on it
    };
    const Case cases[] = {
        {"RealChecksums",
         [](const ArDisc& d, const S& v1, const S&) { return Entry(d, v1); },
         false,
         0,
         {"AccurateRip: found (1 entry)", "Track 1: Accurately ripped (confidence 7, v1)",
          "Track 2: Accurately ripped (confidence 7, v1)",
          "Track 3: Accurately ripped (confidence 7, v1)", "AccurateRip: every track accurate"},
         nullptr},
        {"OneEntryV1AnotherV2",
         [](const ArDisc& d, const S& v1, const S& v2) {
             S low = v1;
             for (TrackSum& t : low)
                 t.confidence = 3;
             low[0].confidence = 12;
             S high = v2;
             for (TrackSum& t : high)
                 t.confidence = 9;
             return Entry(d, low) + Entry(d, high);
         },
         false,
         0,
         {"AccurateRip: found (2 entries)", "Track 1: Accurately ripped (confidence 12, v1)",
          "Track 2: Accurately ripped (confidence 9, v2)",
          "Track 3: Accurately ripped (confidence 9, v2)", "AccurateRip: every track accurate"},
         nullptr},
        {"WrongChecksumForTrack2",
         [](const ArDisc& d, const S& v1, const S&) {
             S wrong = v1;
             for (TrackSum& t : wrong)
                 t.confidence = 6;
             wrong[1].checksum ^= 0x100;
             return Entry(d, wrong);
         },
         false,
         4,
         {"Track 1: Accurately ripped (confidence 6, v1)",
          "Track 2: Not accurate (6 submissions, none match)",
          "Track 3: Accurately ripped (confidence 6, v1)",
          "AccurateRip: 2 of 3 tracks accurate; not accurate: track 2"},
         "quillet-grab: a track does not match the AccurateRip database"},
        {"NotInTheDatabase",
         nullptr,
         false,
         0,
         {"AccurateRip: not in the database", "Track 1: Not in the database",
          "Track 3: Not in the database", "AccurateRip: not in the database"},
         "which is no failure"},
        {"HtmlBody",
         [](const ArDisc&, const S&, const S&) {
             return std::string("<html><body><p>This domain is parked.</p></body></html>\n");
         },
         false,
         0,
         {"Track 2: Not in the database",
          "AccurateRip: not in the database (the reply from 127.0.0.1 port PORT is not a list "
          "of entries)"},
         "which is no failure"},
        {"CutBody",
         [](const ArDisc& d, const S& v1, const S&) {
             const std::string whole = Entry(d, v1);
             return whole.substr(0, whole.size() - 3);
         },
         false,
         0,
         {"Track 2: Not in the database",
          "AccurateRip: not in the database (the reply from 127.0.0.1 port PORT is not a list "
          "of entries)"},
         "which is no failure"},
        {"ServerDown",
         nullptr,
         true,
         0,
         {"Track 1: Not checked", "Track 2: Not checked", "Track 3: Not checked",
          "AccurateRip: not checked (Connection refused: 127.0.0.1 port PORT)"},
         "which is no failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
        testpeers::CgiWebServer server;
        std::uint16_t port = 0;
        if (c.down) {
            port = testpeers::FreeTcpPort();
            UseServer(port);
        } else {
            if (c.file)
                server.AddFile("accuraterip/" + ArAddress(disc_),
                               c.file(disc_, Sums(7, false), Sums(9, true)));
            ASSERT_TRUE(server.Start()) << server.Log();
            port = server.port();
            UseServer(port);
        }
        std::string out, errors;
        EXPECT_EQ(Tool("", &out, &errors), c.exit) << out << errors;
        const std::string log = Log();
        for (const std::string& line : c.lines) {
            const std::string want = Replace(line, "PORT", std::to_string(port)) + "\n";
            EXPECT_TRUE(Has(out, "\n" + want)) << want << out;
            EXPECT_TRUE(Has(log, "\n" + want)) << want << log;
        }
        // The run's line is the status line's last word too (standard error for the tool), with
        // its reason.
        const std::string summary = Replace(c.lines.back(), "PORT", std::to_string(port));
        EXPECT_TRUE(Has(errors, summary + "\n")) << errors;
        // Standard output says it once, also when the lookup's own line is the same text (no
        // answer, not in the database); the log keeps the lookup's line before the verdicts.
        EXPECT_EQ(Count("\n" + out, "\n" + summary + "\n"), 1u) << out;
        const std::size_t asked = log.find("\nAccurateRip lookup: ");
        ASSERT_NE(asked, std::string::npos) << log;
        EXPECT_EQ(log.compare(log.find('\n', asked + 1) + 1, 13, "AccurateRip: "), 0) << log;
        if (c.after != nullptr) {
            EXPECT_TRUE(Has(out, c.after)) << out;
        }
        // The tracks were written whatever the database said.
        EXPECT_TRUE(Wav(2) == TrackAudio(1));
    }
}

// A run of chosen tracks is checked for those tracks; one that did not read to its end is not
// compared, and the run's line says so.
TEST_F(RunCheck, ChosenTracksAloneAreCompared) {
    Disc("--lengths 300,400,350 --seed 4");
    _CduTerm();
    const std::string file = Entry(disc_, Sums(2, false));
    Serve(&file);
    std::string out, errors;
    EXPECT_EQ(Tool("1 3", &out, &errors), 0) << out << errors;
    EXPECT_TRUE(Has(out, "\nTrack 1: Accurately ripped (confidence 2, v1)\n")) << out;
    EXPECT_TRUE(Has(out, "\nTrack 3: Accurately ripped (confidence 2, v1)\n")) << out;
    EXPECT_FALSE(Has(out, "Track 2:")) << out;
    EXPECT_TRUE(Has(out, "\nAccurateRip: every track accurate\n")) << out;

    // Track 2 ends in a sector that never reads: its file is partial, its checksums are not the
    // track's.
    EXPECT_EQ(Tool("-f 2 3", &out, &errors, "QUILLET_FAULTS='readlong:650:8;nowait'"), 3)
        << out << errors;
    EXPECT_TRUE(Has(out, "\nTrack 2: Not compared (not read to its end)\n")) << out;
    EXPECT_TRUE(Has(out, "\nAccurateRip: every track accurate; not compared: track 2\n")) << out;
}

// The drive delivers its audio 30 samples late. Corrected by the read offset the rip matches;
// uncorrected it does not, and the log names the offset at which it would; --find-offset finds
// it, writing no file.
TEST_F(RunCheck, ReadOffsetCorrectsTheDriveAndTheSearchFindsIt) {
    Disc("--lengths 300,400,350 --seed 6");
    _CduTerm();
    const std::string file = Entry(disc_, Sums(7, false)) + Entry(disc_, Sums(3, true));
    Serve(&file);
    const std::string late = "QUILLET_FAULTS=offset=30";
    std::string out, errors;

    SetInt(SettingId::AdvancedReadOffset, 30);
    EXPECT_EQ(Tool("", &out, &errors, late), 0) << out << errors;
    EXPECT_TRUE(Has(out, "\nAccurateRip: every track accurate\n")) << out;
    EXPECT_TRUE(Has(Log(), "Read offset: +30 samples")) << Log();
    EXPECT_TRUE(Wav(1) == TrackAudio(0));
    EXPECT_TRUE(Wav(2) == TrackAudio(1));
    // The disc's last 30 samples came after the lead-out, where no drive reads: silence.
    const std::string last = TrackAudio(2);
    EXPECT_TRUE(Wav(3) == last.substr(0, last.size() - 120) + std::string(120, '\0'));

    SetInt(SettingId::AdvancedReadOffset, 0);
    EXPECT_EQ(Tool("-f", &out, &errors, late), 4) << out << errors;
    const std::string named =
        "The rip matches the database at offset +30 (tracks 1, 2, 3, confidence 7): the "
        "drive's read offset may be wrong\n";
    EXPECT_TRUE(Has(out, named)) << out;
    EXPECT_TRUE(Has(Log(), named)) << Log();
    EXPECT_TRUE(Has(out, "\nTrack 2: Not accurate (10 submissions, none match)\n")) << out;

    // Set too far, it is named as the whole offset the drive needs.
    SetInt(SettingId::AdvancedReadOffset, 100);
    EXPECT_EQ(Tool("-f", &out, &errors, late), 4) << out << errors;
    EXPECT_TRUE(Has(out,
                    "The rip matches the database at offset +30 (tracks 1, 2, 3, confidence 7): "
                    "the drive's read offset may be wrong (Advanced ReadOffset is +100)\n"))
        << out;

    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    for (const auto& [drive, found] :
         {std::pair{"offset=30", "+30"}, std::pair{"offset=-667", "-667"},
          std::pair{"nowait", "+0"}}) {
        SCOPED_TRACE(drive);
        EXPECT_EQ(Tool("--find-offset", &out, &errors, std::string("QUILLET_FAULTS=") + drive), 0)
            << out << errors;
        // v1 matches with confidence 7, v2 (looked at where v1 matched) with 3.
        EXPECT_EQ(out, std::string("AccurateRip: found (2 entries)\noffset ") + found +
                           ": tracks 1, 2, 3, confidence 7\nread offset: " + found +
                           " samples (Advanced ReadOffset is +100)\n");
        EXPECT_TRUE(std::filesystem::is_empty(out_));
    }
    EXPECT_EQ(Tool("--find-offset 2", &out, &errors), 2);
}

// The sectors of each read-long request in a fault log: how often each sector of the disc was
// read.
std::vector<std::uint32_t> ReadsPerSector(const std::string& log, std::size_t sectors) {
    std::vector<std::uint32_t> reads(sectors, 0);
    std::istringstream lines(log);
    for (std::string kind, drive; lines >> kind;) {
        std::uint32_t sector = 0, count = 0, result = 0;
        lines >> sector >> count >> result >> drive;
        for (std::uint32_t s = sector; kind == "readlong" && s < sector + count; ++s)
            ++reads.at(s);
    }
    return reads;
}

// What the offset search needs beside each track comes from the tracks read before and after
// it: a run of the whole disc reads each sector once, one of tracks 1 and 3 only the five
// sectors of track 2 on either side of it; either way the search finds the drive's offset.
TEST_F(RunCheck, TheRunReadsNoSectorTwiceForTheSearch) {
    Disc("--lengths 300,400,350 --seed 6");
    _CduTerm();
    const std::string file = Entry(disc_, Sums(7, false));
    Serve(&file);
    const std::string requests = (dir_ / "requests.log").string();
    const std::string env = "QUILLET_FAULTS=offset=-100 QUILLET_FAULTS_LOG=" + requests;
    std::string out, errors;
    EXPECT_EQ(Tool("", &out, &errors, env), 4) << out << errors;
    EXPECT_TRUE(Has(out, "The rip matches the database at offset -100 (tracks 1, 2, 3")) << out;
    std::vector<std::uint32_t> reads = ReadsPerSector(ReadFile(requests), 1050);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 1u), 1050);

    std::filesystem::remove(requests);
    EXPECT_EQ(Tool("-f 1 3", &out, &errors, env), 4) << out << errors;
    EXPECT_TRUE(Has(out, "The rip matches the database at offset -100 (tracks 1, 3")) << out;
    reads = ReadsPerSector(ReadFile(requests), 1050);
    for (std::uint32_t s = 0; s < 1050; ++s) {
        const bool wanted = s < 305 || s >= 695;
        EXPECT_EQ(reads[s], wanted ? 1u : 0u) << s;
    }

    // Corrected by the read offset, the requests move with it: each of the drive's sectors
    // once, but for the one two tracks share (the end of one, the start of the next), which
    // each track reads; none outside the disc.
    std::filesystem::remove(requests);
    SetInt(SettingId::AdvancedReadOffset, -100);
    EXPECT_EQ(Tool("-f", &out, &errors, env), 0) << out << errors;
    EXPECT_TRUE(Has(out, "\nAccurateRip: every track accurate\n")) << out;
    reads = ReadsPerSector(ReadFile(requests), 1050);
    for (std::uint32_t s = 0; s < 1050; ++s)
        EXPECT_EQ(reads[s], s == 299 || s == 699 ? 2u : 1u) << s;
}

// The search reads each audio sector once, and needs the database: without the disc there it
// reads nothing; with one track matching it finds no offset.
TEST_F(RunCheck, FindOffsetReadsEachSectorOnceAndNeedsTwoTracks) {
    Disc("--lengths 300,400,350 --seed 6");
    _CduTerm();
    const std::string requests = (dir_ / "requests.log").string();
    const std::string env = "QUILLET_FAULTS=offset=-30 QUILLET_FAULTS_LOG=" + requests;
    std::vector<TrackSum> one = Sums(5, false);
    one[0].checksum ^= 1;
    one[2].checksum ^= 1;
    const std::string file = Entry(disc_, one);
    Serve(&file);
    std::string out, errors;
    EXPECT_EQ(Tool("--find-offset", &out, &errors, env), 1) << out << errors;
    EXPECT_EQ(out,
              "AccurateRip: found (1 entry)\noffset -30: track 2, confidence 5\nno offset "
              "matches on two or more tracks\n");
    const std::vector<std::uint32_t> reads = ReadsPerSector(ReadFile(requests), 1050);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 1u), 1050);

    std::filesystem::remove(requests);
    server_.Stop();
    testpeers::CgiWebServer empty;
    ASSERT_TRUE(empty.Start());
    UseServer(empty.port());
    EXPECT_EQ(Tool("--find-offset", &out, &errors, env), 1) << out << errors;
    EXPECT_EQ(out, "AccurateRip: not in the database\n");
    EXPECT_TRUE(Has(errors, "the read offset can not be found with this disc")) << errors;
    EXPECT_EQ(ReadFile(requests).find("readlong"), std::string::npos);
}

// Burst first: every track at full speed; only the one whose burst read was damaged (and so
// does not match) is read again verified, and that read's file is kept.
TEST_F(RunCheck, SecureModeTwoReadsAgainOnlyTheTrackThatDoesNotMatch) {
    Disc("--lengths 300,400,350 --seed 8");
    _CduTerm();
    const std::string file = Entry(disc_, Sums(4, false));
    Serve(&file);
    SetInt(SettingId::AdvancedSecureMode, 2);
    const std::string requests = (dir_ / "requests.log").string();
    // Sector 500 is track 2's; its first read is damaged.
    const std::string env = "QUILLET_FAULTS='readlong:500:damage:1' QUILLET_FAULTS_LOG=" + requests;
    std::string out, errors;
    EXPECT_EQ(Tool("", &out, &errors, env), 0) << out << errors;
    EXPECT_TRUE(Has(out,
                    "\nTrack 2, verified re-read: Accurately ripped (confidence 4, v1); "
                    "its file is kept (it matches the database)\n"))
        << out;
    EXPECT_TRUE(Has(out, "\nTrack 2: Accurately ripped (confidence 4, v1)\n")) << out;
    EXPECT_TRUE(Has(out,
                    "\nFiles: tracks 1, 3 from the first read (burst); track 2 from the "
                    "verified re-read\n"))
        << out;
    EXPECT_TRUE(Has(out, "\nAccurateRip: every track accurate\n")) << out;
    EXPECT_TRUE(Wav(2) == TrackAudio(1));
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "Read mode: burst first")) << log;
    EXPECT_TRUE(Has(log, "\nTrack  2, verified re-read\n")) << log;
    EXPECT_TRUE(Has(log, "  Read: secure, 400 of 400 sectors written\n")) << log;
    EXPECT_TRUE(log.ends_with("\nAll 3 tracks were read without uncorrected errors.\n")) << log;
    // Only track 2 was read again: one re-read, and after the first pass (which reads the disc in
    // order to its end) no read starts before the lead paranoia takes before track 2 (it reads
    // on past a track's end as it likes).
    std::size_t rereads = 0;
    for (std::size_t at = out.find("verified re-read:"); at != std::string::npos;
         at = out.find("verified re-read:", at + 1))
        ++rereads;
    EXPECT_EQ(rereads, 1u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
    std::istringstream lines(ReadFile(requests));
    for (std::string kind, drive; lines >> kind;) {
        std::uint32_t sector = 0, count = 0, result = 0;
        lines >> sector >> count >> result >> drive;
        if (kind == "readlong")
            reads.emplace_back(sector, count);
    }
    const auto firstPass = std::find_if(reads.begin(), reads.end(),
                                        [](const auto& r) { return r.first + r.second == 1050; });
    ASSERT_NE(firstPass, reads.end());
    ASSERT_NE(firstPass + 1, reads.end());
    for (auto r = firstPass + 1; r != reads.end(); ++r)
        EXPECT_GE(r->first, 300u - 2 * kSecureLeadSectors) << r->first;
}

// An MP3 run reads again the same way: the re-read is encoded anew, and its file, tag and all,
// takes the first one's place; nothing of the first is left beside it.
TEST_F(RunCheck, SecureModeTwoReencodesTheTrackItReadsAgain) {
    Disc("--lengths 300,400 --seed 8");
    _CduTerm();
    const std::string file = Entry(disc_, Sums(4, false));
    Serve(&file);
    SetInt(SettingId::AdvancedSecureMode, 2);
    SetText(SettingId::GeneralFormat, "MP3");
    SetText(SettingId::Mp3Plugin, QUILLET_LAME_ENC);
    std::string out, errors;
    EXPECT_EQ(Tool("--title Disc", &out, &errors, "QUILLET_FAULTS='readlong:500:damage:1'"), 0)
        << out << errors;
    EXPECT_TRUE(Has(out,
                    "\nTrack 2, verified re-read: Accurately ripped (confidence 4, v1); "
                    "its file is kept (it matches the database)\n"))
        << out;
    EXPECT_TRUE(Has(out, "\nAccurateRip: every track accurate\n")) << out;
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"01.MP3", "02.MP3", "Unknown - Disc.cue",
                                                       "Unknown - Disc.m3u8", "quillet-rip.log"}));
    const std::string mp3 = ReadFile(out_ + "/02.MP3");
    ASSERT_GT(mp3.size(), 128u);
    EXPECT_EQ(mp3.substr(mp3.size() - 128, 3), "TAG");
    EXPECT_NE(mp3.find("Disc", mp3.size() - 128), std::string::npos);
}

// Not in the database, every track is read again verified; the verified read that gives the
// same audio leaves the first file, and one that differs from a damaged burst read replaces it.
TEST_F(RunCheck, SecureModeTwoWithoutTheDiscInTheDatabaseVerifiesEveryTrack) {
    Disc("--lengths 300,400 --seed 9");
    _CduTerm();
    Serve(nullptr);
    SetInt(SettingId::AdvancedSecureMode, 2);
    std::string out, errors;
    EXPECT_EQ(Tool("", &out, &errors, "QUILLET_FAULTS='readlong:100:damage:1'"), 0)
        << out << errors;
    EXPECT_TRUE(Has(out,
                    "\nTrack 1, verified re-read: Not in the database; its file is kept "
                    "(the first read's audio differs from the verified read's)\n"))
        << out;
    EXPECT_TRUE(Has(out,
                    "\nTrack 2, verified re-read: Not in the database; the first read's "
                    "file is kept (the verified read gave the same audio)\n"))
        << out;
    EXPECT_TRUE(Has(out,
                    "\nFiles: track 2 from the first read (burst); track 1 from the "
                    "verified re-read\n"))
        << out;
    EXPECT_TRUE(Wav(1) == TrackAudio(0));
    EXPECT_TRUE(Wav(2) == TrackAudio(1));
    EXPECT_TRUE(Has(out, "which is no failure")) << out;
}

// A burst read that fails leaves a partial file; the verified re-read that reads it whole
// replaces it, and the track counts as good.
TEST_F(RunCheck, SecureModeTwoMendsATrackTheBurstReadCouldNotRead) {
    Disc("--lengths 300,400 --seed 9");
    _CduTerm();
    const std::string file = Entry(disc_, Sums(3, false));
    Serve(&file);
    SetInt(SettingId::AdvancedSecureMode, 2);
    SetInt(SettingId::AdvancedSecRetry, 0);
    std::string out, errors;
    EXPECT_EQ(Tool("", &out, &errors, "QUILLET_FAULTS='readlong:350:8:1;nowait'"), 0)
        << out << errors;
    // Its first read said so on the way; the file kept is whole and matches.
    EXPECT_TRUE(Has(errors, "quillet-grab: track 2: partial:")) << errors;
    EXPECT_TRUE(Has(out, "\nTrack 2: Accurately ripped (confidence 3, v1)\n")) << out;
    EXPECT_TRUE(Has(out,
                    "\nTrack 2, verified re-read: Accurately ripped (confidence 3, v1); its "
                    "file is kept (it matches the database)\n"))
        << out;
    EXPECT_TRUE(Wav(2) == TrackAudio(1));
    EXPECT_FALSE(std::filesystem::exists(out_ + "/02.partial.WAV"));
    EXPECT_TRUE(Log().ends_with("\nAll 2 tracks were read without uncorrected errors.\n")) << Log();
}

// SecureMode 1 verifies every track whatever JitterOpts says; 2 reads the first time at full
// speed even with JitterOpts 1.
TEST_F(RunCheck, SecureModeOverridesJitterOpts) {
    Disc("--lengths 300 --seed 2");
    _CduTerm();
    std::string out, errors;
    SetInt(SettingId::AdvancedSecureMode, 1);
    SetInt(SettingId::AdvancedJitterOpts, 0);
    EXPECT_EQ(Tool("", &out, &errors), 0) << errors;
    EXPECT_TRUE(Has(Log(), "Read mode: secure")) << Log();
    EXPECT_TRUE(Has(Log(), "  Read: secure, 300 of 300 sectors written")) << Log();
    std::filesystem::remove(out_ + "/quillet-rip.log");
    SetInt(SettingId::AdvancedSecureMode, 2);
    SetInt(SettingId::AdvancedJitterOpts, 1);
    EXPECT_EQ(Tool("-f", &out, &errors), 0) << errors;
    EXPECT_TRUE(Has(Log(), "Read mode: burst first")) << Log();
    EXPECT_TRUE(Has(Log(), "  Read: burst, 300 of 300 sectors written")) << Log();
}

// In the program's own run: the database asked from the run's thread before its last message
// (a report says so while it is), the run's line on the status line, and the lookup turned
// off says so in the log alone.
TEST_F(RunCheck, TheRunAsksBeforeItsLastMessage) {
    Disc("--lengths 300,400 --seed 3");
    const std::string file = Entry(disc_, Sums(5, true));
    Serve(&file);
    WaitingWindow window;
    GrabRunParams params;
    params.window = window.hwnd;
    params.directory = out_;
    params.settings = ReadRunSettings();
    GrabRun run;
    ASSERT_EQ(run.Build(params, {{0, "a"}, {1, "b"}}), GrabRunBuild::Ready);
    ASSERT_TRUE(run.Start());
    std::vector<GrabProgress> reports;
    ASSERT_TRUE(window.WaitForEnd(nullptr, &reports));
    run.Finished();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().check, 1);
    EXPECT_TRUE(run.ArAsked());
    EXPECT_EQ(run.ArSummary(), "AccurateRip: every track accurate");
    EXPECT_EQ(run.Check(1).text, "Track 2: Accurately ripped (confidence 5, v2)");
    EXPECT_FALSE(run.ArNotAccurate());
    // The run's last word: what was written where, and the database's word.
    EXPECT_TRUE(status_.Last().ends_with("; AccurateRip: every track accurate")) << status_.Last();

    status_.Clear();
    SetInt(SettingId::AccurateRipLookup, 0);
    params.settings = ReadRunSettings();
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    GrabRun off;
    ASSERT_EQ(off.Build(params, {{0, "a"}}), GrabRunBuild::Ready);
    ASSERT_TRUE(off.Start());
    reports.clear();
    ASSERT_TRUE(window.WaitForEnd(nullptr, &reports));
    off.Finished();
    EXPECT_FALSE(off.ArAsked());
    for (const GrabProgress& p : reports)
        EXPECT_EQ(p.check, 0);
    for (const std::string& text : status_.Texts())
        EXPECT_EQ(text.find("AccurateRip"), std::string::npos) << text;
    EXPECT_TRUE(Has(Log(), "\nAccurateRip: not checked (turned off: AccurateRip Lookup is 0)\n"))
        << Log();
}

}  // namespace
