// The tags beyond ID3v1, written through TagLib into files that other projects' encoders made
// (lame, flac, oggenc, opusenc), read back with other projects' readers (mutagen, metaflac), and
// the ways a tag fails to be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "grab/runfiles.h"
#include "grab/tags.h"
#include "grab/tagstream.h"
#include "grab/trackgrab.h"
#include "grab/wavfile.h"
#include "services/fileio.h"
#include "tests/grab/grab_fixture.h"
#include "tests/grab/tagcheck.h"
#include "tests/support/filefaults.h"

namespace {

using tagtest::LongAccentedTitle;

TrackTags SampleTags() {
    TrackTags t;
    t.title = LongAccentedTitle();
    t.artist = "Ôrchestre Ñandú";
    t.album = "Été à Évora";
    t.albumArtist = "Les Ômes de Bâle";
    t.date = "1999";
    t.genre = "Rock";
    t.comment = "encoded using Quillet! ✓";
    t.trackNumber = 3;
    t.trackTotal = 12;
    t.discNumber = 2;
    t.musicBrainzAlbumId = "0b1f7c6e-1111-4a2b-9c3d-000000000001";
    t.musicBrainzReleaseTrackId = "0b1f7c6e-1111-4a2b-9c3d-000000000002";
    t.musicBrainzArtistId = "0b1f7c6e-1111-4a2b-9c3d-000000000003";
    t.musicBrainzDiscId = "lwHl8fGzJyLXQR33ug60E8jhf4k-";
    t.trackGain = {true, -4.07, 0.291652};
    t.albumGain = {true, -1.44, 0.5};
    return t;
}

enum class Reader { Mutagen, Metaflac };

// The fields as another project's reader sees them, one "NAME=VALUE" line each.
std::vector<std::string> ReadBack(const std::string& path, Reader reader = Reader::Mutagen) {
    return reader == Reader::Metaflac ? tagtest::CommandLines("metaflac --export-tags-to=- " +
                                                              testsupport::ShellQuote(path))
                                      : tagtest::ReadTags(path);
}

// The Vorbis comments the grab writes for t, as "NAME=VALUE".
std::vector<std::string> VorbisLines(const TrackTags& t, bool opus) {
    std::vector<std::string> lines = {
        "TITLE=" + t.title,
        "ARTIST=" + t.artist,
        "ALBUM=" + t.album,
        "ALBUMARTIST=" + t.albumArtist,
        "TRACKNUMBER=3",
        "TRACKTOTAL=12",
        "DISCNUMBER=2",
        "DATE=1999",
        "GENRE=Rock",
        "COMMENT=" + t.comment,
        "MUSICBRAINZ_ALBUMID=" + t.musicBrainzAlbumId,
        "MUSICBRAINZ_RELEASETRACKID=" + t.musicBrainzReleaseTrackId,
        "MUSICBRAINZ_ARTISTID=" + t.musicBrainzArtistId,
        "MUSICBRAINZ_DISCID=" + t.musicBrainzDiscId,
    };
    if (opus) {
        // -4.07 dB to -18 LUFS is -9.07 dB to -23 LUFS, in 1/256 dB.
        lines.push_back("R128_TRACK_GAIN=" + std::to_string(R128Gain(t.trackGain.gain)));
        lines.push_back("R128_ALBUM_GAIN=" + std::to_string(R128Gain(t.albumGain.gain)));
    } else {
        lines.push_back("REPLAYGAIN_TRACK_GAIN=" + GainText(t.trackGain.gain));
        lines.push_back("REPLAYGAIN_TRACK_PEAK=" + PeakText(t.trackGain.peak));
        lines.push_back("REPLAYGAIN_ALBUM_GAIN=" + GainText(t.albumGain.gain));
        lines.push_back("REPLAYGAIN_ALBUM_PEAK=" + PeakText(t.albumGain.peak));
    }
    return lines;
}

std::vector<std::string> Id3v2Lines(const TrackTags& t) {
    return {
        "ID3v2=2.4.0",
        "TIT2=" + t.title,
        "TPE1=" + t.artist,
        "TALB=" + t.album,
        "TPE2=" + t.albumArtist,
        "TRCK=3/12",
        "TPOS=2",
        "TDRC=1999",
        "TCON=Rock",
        "COMM:XXX:=" + t.comment,
        "TXXX:MusicBrainz Album Id=" + t.musicBrainzAlbumId,
        "TXXX:MusicBrainz Release Track Id=" + t.musicBrainzReleaseTrackId,
        "TXXX:MusicBrainz Artist Id=" + t.musicBrainzArtistId,
        "TXXX:MusicBrainz Disc Id=" + t.musicBrainzDiscId,
        "TXXX:REPLAYGAIN_TRACK_GAIN=" + GainText(t.trackGain.gain),
        "TXXX:REPLAYGAIN_TRACK_PEAK=" + PeakText(t.trackGain.peak),
        "TXXX:REPLAYGAIN_ALBUM_GAIN=" + GainText(t.albumGain.gain),
        "TXXX:REPLAYGAIN_ALBUM_PEAK=" + PeakText(t.albumGain.peak),
    };
}

// Every wanted line is there exactly once, and no other line names one of their fields.
void ExpectFields(const std::vector<std::string>& got, const std::vector<std::string>& wanted,
                  const std::vector<std::string>& ownedNames, const std::string& what) {
    for (const std::string& line : wanted)
        EXPECT_EQ(std::count(got.begin(), got.end(), line), 1) << what << ": " << line;
    for (const std::string& line : got) {
        const std::string name = line.substr(0, line.find('='));
        const bool owned =
            std::find(ownedNames.begin(), ownedNames.end(), name) != ownedNames.end();
        if (owned) {
            EXPECT_NE(std::find(wanted.begin(), wanted.end(), line), wanted.end())
                << what << ": " << line;
        }
    }
}

std::vector<std::string> Names(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines)
        names.push_back(line.substr(0, line.find('=')));
    return names;
}

// The size of the ID3v2 tag at the start of bytes (header included), 0 when there is none.
std::size_t Id3v2Size(const std::string& bytes) {
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0)
        return 0;
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i)
        size = size << 7 | (static_cast<unsigned char>(bytes[i]) & 0x7F);
    return 10 + size;
}

struct Format {
    const char* name;
    TagFormat format;
    const char* extension;
    const char* encode;  // IN and OUT are replaced by the files
    const char* check;   // decodes FILE whole, or fails
};

const Format kFormats[] = {
    {"MP3", TagFormat::Id3v2, ".mp3", "lame --quiet -b 128 IN OUT", "mpg123 -q -t FILE"},
    {"FLAC", TagFormat::Flac, ".flac", "flac --silent -o OUT IN", "flac --test --silent FILE"},
    {"Ogg Vorbis", TagFormat::OggVorbis, ".ogg", "oggenc -Q -o OUT IN",
     "oggdec --quiet -o /dev/null FILE"},
    {"Opus", TagFormat::Opus, ".opus", "opusenc --quiet IN OUT", "opusdec --quiet FILE /dev/null"},
};

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.replace(at, what.size(), with), at += with.size();
    return text;
}

class TagWriter : public GrabTest {
  protected:
    void SetUp() override {
        GrabTest::SetUp();
        const std::string bin = UseDisc("--lengths 150");
        wav_ = (dir_ / "track.wav").string();
        const auto header = BuildWavHeader(150);
        cdtest::WriteFile(wav_, std::string(header.begin(), header.end()) + TrackBytes(bin, 0));
    }
    // The track encoded by the format's own encoder.
    std::string Encode(const Format& f, const std::string& name = "encoded") {
        const std::string out = (dir_ / (name + f.extension)).string();
        std::string command = Replace(f.encode, "IN", testsupport::ShellQuote(wav_));
        command = Replace(command, "OUT", testsupport::ShellQuote(out));
        int status = 0;
        testsupport::RunCommand(command + " 2>&1", &status);
        EXPECT_EQ(status, 0) << command;
        return out;
    }
    static bool Decodes(const Format& f, const std::string& path) {
        int status = 0;
        testsupport::RunCommand(
            Replace(f.check, "FILE", testsupport::ShellQuote(path)) + " >/dev/null 2>&1", &status);
        return status == 0;
    }
    // WriteTrackTags on the file opened for reading and writing; the error, *why its reason.
    static int Tag(const std::string& path, TagFormat format, const TrackTags& tags,
                   std::string* why = nullptr, int flags = O_RDWR) {
        FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
        EXPECT_TRUE(fd.valid()) << path;
        std::string reason;
        const int error = WriteTrackTags(fd.get(), path, format, tags, &reason);
        if (why != nullptr)
            *why = reason;
        return error;
    }
    std::string wav_;
};

TEST_F(TagWriter, EveryFormatReadsBackTheFullTextsWithAnotherReader) {
    const TrackTags tags = SampleTags();
    ASSERT_GT(LongAccentedTitle().size(), 120u);  // the accents take two bytes or more each
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string path = Encode(f);
        ASSERT_EQ(Tag(path, f.format, tags), 0);
        const std::vector<std::string> got = ReadBack(path);
        if (f.format == TagFormat::Id3v2) {
            const std::vector<std::string> wanted = Id3v2Lines(tags);
            ExpectFields(got, wanted, Names(wanted), f.name);
        } else {
            const bool opus = f.format == TagFormat::Opus;
            std::vector<std::string> owned = Names(VorbisLines(tags, !opus));
            for (const std::string& name : Names(VorbisLines(tags, opus)))
                owned.push_back(name);
            ExpectFields(got, VorbisLines(tags, opus), owned, f.name);
        }
        if (f.format == TagFormat::Flac)
            ExpectFields(ReadBack(path, Reader::Metaflac), VorbisLines(tags, false),
                         Names(VorbisLines(tags, false)), "metaflac");
        // The audio is untouched: each decodes whole (FLAC against its own MD5 signature).
        EXPECT_TRUE(Decodes(f, path));
    }
}

// The release's front image goes into every format's own picture field, and another reader
// finds it byte for byte with its type and kind (a front cover).
TEST_F(TagWriter, FrontCoverIsEmbeddedInEveryFormat) {
    TrackTags tags = SampleTags();
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300, 'j');
    tags.cover = std::make_shared<const std::vector<unsigned char>>(jpeg.begin(), jpeg.end());
    tags.coverMimeType = "image/jpeg";
    const std::string script = (dir_ / "cover.py").string();
    cdtest::WriteFile(script, R"(import base64, sys
import mutagen, mutagen.flac, mutagen.id3
f = mutagen.File(sys.argv[1])
if isinstance(f.tags, mutagen.id3.ID3):
    pics = [(p.mime, p.type, p.data) for p in f.tags.getall("APIC")]
elif isinstance(f, mutagen.flac.FLAC):
    pics = [(p.mime, p.type, p.data) for p in f.pictures]
else:
    pics = []
    for b in f.tags.get("metadata_block_picture", []):
        p = mutagen.flac.Picture(base64.b64decode(b))
        pics.append((p.mime, p.type, p.data))
for mime, kind, data in pics:
    print(mime, int(kind), len(data), data[:4].hex())
)");
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string path = Encode(f);
        ASSERT_EQ(Tag(path, f.format, tags), 0);
        int status = 0;
        const std::string got = testsupport::RunCommand(std::string(QUILLET_DEBIAN_PYTHON) + " " +
                                                            testsupport::ShellQuote(script) + " " +
                                                            testsupport::ShellQuote(path),
                                                        &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(got, "image/jpeg 3 304 ffd8ffe0\n");
        EXPECT_TRUE(Decodes(f, path));
    }
}

// The album's values come in a second write: every field the grab owns stays single, and
// fields of others (the encoder's own, one a user added) stay as they were.
TEST_F(TagWriter, WritingAgainReplacesTheGrabsFieldsAndKeepsOthers) {
    TrackTags first = SampleTags();
    first.albumGain = {};
    first.comment.clear();
    TrackTags second = SampleTags();
    second.title = "Zweiter Titel";
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string path = Encode(f);
        if (f.format == TagFormat::Flac) {
            testsupport::RunCommand("metaflac --set-tag=MOOD=ruhig " +
                                    testsupport::ShellQuote(path));
        }
        const std::vector<std::string> before = ReadBack(path);
        ASSERT_EQ(Tag(path, f.format, first), 0);
        // Without the album's values the file has no album fields yet.
        for (const std::string& line : ReadBack(path))
            EXPECT_EQ(line.find("ALBUM_GAIN"), std::string::npos) << line;
        ASSERT_EQ(Tag(path, f.format, second), 0);
        const std::vector<std::string> got = ReadBack(path);
        const std::vector<std::string> wanted =
            f.format == TagFormat::Id3v2 ? Id3v2Lines(second)
                                         : VorbisLines(second, f.format == TagFormat::Opus);
        ExpectFields(got, wanted, Names(wanted), f.name);
        EXPECT_EQ(std::count(got.begin(), got.end(), "TITLE=" + first.title), 0);
        // What was there before the grab's first write is there still.
        for (const std::string& line : before) {
            if (line.starts_with("ID3v2="))
                continue;
            EXPECT_EQ(std::count(got.begin(), got.end(), line), 1) << line;
        }
        EXPECT_TRUE(Decodes(f, path));
    }
}

// The tag goes before the audio; every byte after it is the file as the encoder and the ID3v1
// tag left it, on the first write and on the rewrite with the album's values.
TEST_F(TagWriter, Mp3KeepsItsAudioAndId3v1ByteForByte) {
    const std::string path = Encode(kFormats[0]);
    Id3v1Tag id3;
    FillId3Tag(&id3, Id3Settings{1216, 1219, 1222, 0, "", "", "", ""}, "Ça été", "Ôrchestre", "Été",
               1999, 17);
    {
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_EQ(AppendId3Tag(fd.get(), &id3), 0);
    }
    const std::string original = ReadFile(path);
    ASSERT_EQ(Id3v2Size(original), 0u);
    TrackTags tags = SampleTags();
    tags.albumGain = {};
    ASSERT_EQ(Tag(path, TagFormat::Id3v2, tags), 0);
    const std::string once = ReadFile(path);
    ASSERT_GT(Id3v2Size(once), 10u);
    EXPECT_EQ(once.substr(Id3v2Size(once)), original);
    EXPECT_EQ(once.substr(once.size() - 128),
              std::string(reinterpret_cast<const char*>(id3.image), 128));

    // The album's values, as the end of a run writes them: a copy tagged and moved over it.
    tags.albumGain = {true, -2.5, 0.75};
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(RewriteTrackTags(path, kGrabMp3, tags));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
    const std::string twice = ReadFile(path);
    EXPECT_EQ(twice.substr(Id3v2Size(twice)), original);
    const std::vector<std::string> got = ReadBack(path);
    EXPECT_EQ(std::count(got.begin(), got.end(), "TXXX:REPLAYGAIN_ALBUM_GAIN=-2.50 dB"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "TXXX:REPLAYGAIN_ALBUM_PEAK=0.750000"), 1);
    // Nothing is left beside it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.starts_with(".encoded"); }),
              0);
}

TEST_F(TagWriter, FailuresSayWhy) {
    const std::string flac = Encode(kFormats[1]);
    const std::string ogg = Encode(kFormats[2]);
    const std::string mp3 = Encode(kFormats[0]);
    const TrackTags tags = SampleTags();
    struct Case {
        const char* what;
        std::string path;
        TagFormat format;
        int flags;
        bool limited;  // no file may grow: as on a full disk
        int error;
        std::string why;
    };
    const Case cases[] = {
        {"a WAV file as FLAC", wav_, TagFormat::Flac, O_RDWR, false, EINVAL,
         "it is no FLAC file the tag library can read"},
        {"an Ogg Vorbis file as Opus", ogg, TagFormat::Opus, O_RDWR, false, EINVAL,
         "it is no Opus file the tag library can read"},
        {"a file that cannot grow", mp3, TagFormat::Id3v2, O_RDWR, true, EFBIG,
         std::strerror(EFBIG)},
        {"a file open for reading only", flac, TagFormat::Flac, O_RDONLY, false, EBADF,
         std::strerror(EBADF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        int error = 0;
        if (c.limited) {
            testfiles::FileSizeLimit limit(std::filesystem::file_size(c.path));
            ASSERT_TRUE(limit.Active());
            error = Tag(c.path, c.format, tags, &why, c.flags);
        } else {
            error = Tag(c.path, c.format, tags, &why, c.flags);
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(why, c.why);
    }
    // A kind without tags writes none and needs no file of a format.
    std::string why;
    EXPECT_EQ(Tag(wav_, TagFormat::None, tags, &why), 0);
    EXPECT_EQ(why, "");
}

// A track whose tag cannot be written is a write failure: the status line names the file, and
// the file never takes the name of a good, tagged copy.
TEST_F(TagWriter, TagThatFailsMakesTheTrackAWriteFailure) {
    const std::string encoded = ReadFile(Encode(kFormats[0]));
    const std::string path = out_ + "/t.MP3";
    PendingFile file;
    ASSERT_EQ(file.Open(path), 0);
    ASSERT_EQ(file.Write(encoded.data(), encoded.size()), 0);
    Id3v1Tag id3;
    FillId3Tag(&id3, Id3Settings{}, "t", "a", "d", 0, -1);
    TrackTags tags = SampleTags();
    TrackReport rep;
    rep.verdict = TrackVerdict::Good;
    rep.sectors = rep.sectorsWritten = 150;
    {
        // Room for the ID3v1 tag, none for the ID3v2 tag before the audio.
        testfiles::FileSizeLimit limit(encoded.size() + 128 + 16);
        ASSERT_TRUE(limit.Active());
        CommitTrackFile(file, kGrabMp3, &id3, &tags, true, path, rep);
    }
    EXPECT_EQ(rep.verdict, TrackVerdict::WriteFailed);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(rep.file, PartialOutputName(path));
    EXPECT_TRUE(OutputIsPartial(rep));
    EXPECT_EQ(status_.Texts(), std::vector<std::string>{"Can not write the tags of file " + path +
                                                        " (" + std::strerror(EFBIG) + ")"});
}

// The stream the library writes through: a block put in, replaced or taken out moves what
// follows it, in the chunks the stream moves, the same as a string would.
TEST(DescriptorStream, InsertAndRemoveMoveWhatFollowsAsAStringWould) {
    testfiles::ScratchDir dir("quillet-tagstream");
    const std::string path = (dir.path() / "f").string();
    std::string model;
    for (std::size_t i = 0; i < 700 * 1024; ++i)
        model += static_cast<char>('a' + (i * 7 + i / 251) % 26);
    cdtest::WriteFile(path, model);
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    DescriptorStream stream(fd.get(), path);
    struct Step {
        bool remove;
        std::size_t start, length;  // insert: bytes replaced; remove: bytes taken out
        std::size_t size;           // insert: the new block's size
    };
    const Step steps[] = {
        {false, 0, 0, 10},            // a tag put before everything
        {false, 0, 10, 3000},         // replaced by a larger one
        {false, 0, 3000, 3000},       // by one of the same size
        {false, 5, 2990, 1},          // by a smaller one
        {false, 300000, 0, 600000},   // a block larger than a chunk, in the middle
        {true, 100, 450000, 0},       // taken out across chunks
        {false, model.size(), 0, 7},  // appended (the model's size is the first one's; clamped)
        {true, 0, 1, 0},
    };
    char fill = 'A';
    for (const Step& s : steps) {
        const std::size_t start = std::min(s.start, model.size());
        if (s.remove) {
            stream.removeBlock(start, s.length);
            model.erase(start, s.length);
        } else {
            const std::string block(s.size, fill++);
            stream.insert(TagLib::ByteVector(block.data(), static_cast<unsigned>(block.size())),
                          start, s.length);
            model.replace(start, s.length, block);
        }
        ASSERT_EQ(stream.Error(), 0);
        EXPECT_EQ(stream.length(), static_cast<long>(model.size()));
        EXPECT_EQ(testfiles::ReadFile(path), model) << s.start << " " << s.length << " " << s.size;
    }
    stream.seek(-4, TagLib::IOStream::End);
    EXPECT_EQ(std::string(stream.readBlock(100).data(), 4), model.substr(model.size() - 4));
    EXPECT_EQ(stream.readBlock(10).size(), 0u);
}

TEST(TrackTagsFill, TheId3PagesChoicesDecideEachText) {
    const Id3Settings disc{1216, 1219, 1222, 0, "", "", "", ""};
    const Id3Settings patterns{1217, 1220, 1223, 1226, "Titel", "Künstler", "Album", "Kommentar"};
    const Id3Settings none{1218, 1221, 1224, 1225, "x", "y", "z", "w"};
    const std::string song = LongAccentedTitle();
    const struct {
        const char* what;
        Id3Settings settings;
        const char* trackArtist;
        TrackTags want;
    } cases[] = {
        {"disc texts", disc, nullptr,
         [&] {
             TrackTags t;
             t.title = song, t.artist = "Band", t.album = "Été", t.albumArtist = "Band";
             return t;
         }()},
        {"a track's own artist", disc, "Gast",
         [&] {
             TrackTags t;
             t.title = song, t.artist = "Gast", t.album = "Été", t.albumArtist = "Band";
             return t;
         }()},
        {"patterns", patterns, nullptr,
         [] {
             TrackTags t;
             t.title = "Titel", t.artist = "Künstler", t.album = "Album";
             t.albumArtist = "Künstler", t.comment = "Kommentar";
             return t;
         }()},
        {"none", none, nullptr, TrackTags{}},
    };
    for (const auto& c : cases) {
        TrackTags got;
        FillTrackTags(&got, c.settings, song.c_str(), c.trackArtist, "Band", "Été", 0, -1);
        EXPECT_EQ(got.title, c.want.title) << c.what;
        EXPECT_EQ(got.artist, c.want.artist) << c.what;
        EXPECT_EQ(got.album, c.want.album) << c.what;
        EXPECT_EQ(got.albumArtist, c.want.albumArtist) << c.what;
        EXPECT_EQ(got.comment, c.want.comment) << c.what;
        EXPECT_EQ(got.date, "") << c.what;
        EXPECT_EQ(got.genre, "") << c.what;
    }
    TrackTags dated;
    FillTrackTags(&dated, disc, "s", nullptr, "a", "t", 1999, 17);
    EXPECT_EQ(dated.date, "1999");
    EXPECT_EQ(dated.genre, "Rock");
    EXPECT_EQ(TagFormatOfKind(kGrabMp3), TagFormat::Id3v2);
    EXPECT_EQ(TagFormatOfKind(kGrabWav), TagFormat::None);
    EXPECT_EQ(TagFormatOfKind(kGrabRaw), TagFormat::None);
}

}  // namespace
