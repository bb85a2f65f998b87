// The reader checks the type of every field it takes before it takes it, with the non-throwing
// parse, so a reply of any shape gives either whole records or a text naming the bad field.
// Whatever throws all the same (memory running out) is caught at the one entry point.
#include "musicbrainz/release.h"

#include <cctype>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// One Reader handles one reply. Reply parses the text and walks down through Release, FindMedium,
// Track and Credit to the field getters Text, Count, Array and Object. Every step returns false on
// a bad field and its caller passes that false straight up, so the first bad field ends the whole
// read. The path strings are extended on the way down so that the error text can name the exact
// spot.
class Reader {
  public:
    explicit Reader(std::string* error) : error_(error) {}

    // Returns false in every case, so a check can end with "return Fail(...)". The text is written
    // only while *error_ is still empty: the first complaint stays, and a later, more general one
    // cannot replace it.
    bool Fail(const std::string& path, const char* what) {
        if (error_ != nullptr && error_->empty()) {
            *error_ = path + " " + what;
        }
        return false;
    }

    // The result points into the parsed document and is valid only as long as that document lives.
    // A value that is not an object gives null just like an absent key, so callers that must tell
    // the two apart call Object first.
    static const Json* Member(const Json& object, const char* key) {
        if (!object.is_object()) {
            return nullptr;
        }
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }

    // A text field. Absent or null: empty, unless required.
    bool Text(const Json& object, const char* key, const std::string& path, bool required,
              std::string* out) {
        // Cleared before any check, so neither an absent field nor a failed one leaves an earlier
        // value in *out.
        out->clear();
        const Json* value = Member(object, key);
        if (value == nullptr || value->is_null()) {
            return required ? Fail(path + "." + key, "is missing") : true;
        }
        if (!value->is_string()) {
            return Fail(path + "." + key, "is not a text");
        }
        *out = value->get_ref<const std::string&>();
        return true;
    }

    // A whole number from 0 up, kept when it fits 32 bits. Absent or null: fallback.
    bool Count(const Json& object, const char* key, const std::string& path, std::uint32_t fallback,
               std::uint32_t* out) {
        *out = fallback;
        const Json* value = Member(object, key);
        if (value == nullptr || value->is_null()) {
            return true;
        }
        // The parser stores whole numbers without a minus sign as unsigned, so this is the branch
        // a parsed count takes. 4294967295 passes; 4294967296 fits 64 bits but not the limit and
        // drops through to the Fail below, as do -1 and 3.0. After a failure *out still holds the
        // fallback.
        if (value->is_number_unsigned()) {
            const auto n = value->get<std::uint64_t>();
            if (n <= std::numeric_limits<std::uint32_t>::max()) {
                *out = static_cast<std::uint32_t>(n);
                return true;
            }
        } else if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
            const auto n = value->get<std::int64_t>();
            if (n <= std::numeric_limits<std::uint32_t>::max()) {
                *out = static_cast<std::uint32_t>(n);
                return true;
            }
        }
        return Fail(path + "." + key, "is not a whole number from 0 to 4294967295");
    }

    // An array field; null when absent (or null), which is fine unless required.
    bool Array(const Json& object, const char* key, const std::string& path, bool required,
               const Json** out) {
        *out = nullptr;
        // *out is set to a place inside the document, not to a copy. With required false, a true
        // result can still leave it null, so the caller has to test it before use.
        const Json* value = Member(object, key);
        if (value == nullptr || value->is_null()) {
            return required ? Fail(path + "." + key, "is missing") : true;
        }
        if (!value->is_array()) {
            return Fail(path + "." + key, "is not a list");
        }
        *out = value;
        return true;
    }

    bool Object(const Json& value, const std::string& path) {
        return value.is_object() ? true : Fail(path, "is not an object");
    }

    // "artist-credit": each name followed by its join phrase; the first artist's id.
    bool Credit(const Json& object, const std::string& path, bool* present, std::string* name,
                std::string* artistId) {
        *present = false;
        const Json* list = nullptr;
        if (!Array(object, "artist-credit", path, false, &list)) {
            return false;
        }
        // An empty list counts as no credit at all: *present stays false and the name and id are
        // left untouched, which lets Track go on to its next source.
        if (list == nullptr || list->empty()) {
            return true;
        }
        // The credit is gathered in locals and handed over only after the last part was read, so a
        // bad part in the middle leaves no half-built name behind.
        std::string text;
        std::string firstId;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const Json& part = (*list)[i];
            const std::string where = path + ".artist-credit[" + std::to_string(i) + "]";
            std::string partName;
            std::string join;
            if (!Object(part, where) || !Text(part, "name", where, true, &partName) ||
                !Text(part, "joinphrase", where, false, &join)) {
                return false;
            }
            // A part without an artist object is accepted: its name still joins the text, it just
            // gives no id.
            if (const Json* artist = Member(part, "artist");
                artist != nullptr && !artist->is_null()) {
                std::string id;
                if (!Object(*artist, where + ".artist") ||
                    !Text(*artist, "id", where + ".artist", false, &id)) {
                    return false;
                }
                // Only the first part may give the id. If it has none, the id stays empty instead
                // of being taken from a second artist.
                if (i == 0) {
                    firstId = id;
                }
            }
            // The join phrase carries its own spaces, so nothing is added between parts: "A" with
            // " & ", then "B" with an empty phrase, gives "A & B".
            text += partName + join;
        }
        *present = true;
        *name = text;
        *artistId = firstId;
        return true;
    }

    // Fills one track. The artist comes from the first source that has a credit: the track, its
    // recording, then the release, so release.artist and release.artistId must be set before this
    // is called. index counts from 0 and stands in for a missing position, so the first track gets
    // 1.
    bool Track(const Json& value, std::size_t index, const std::string& path,
               const MbRelease& release, MbTrack* track) {
        if (!Object(value, path) || !Text(value, "id", path, true, &track->trackId) ||
            !Text(value, "title", path, true, &track->title) ||
            !Text(value, "number", path, false, &track->number) ||
            !Count(value, "position", path, static_cast<std::uint32_t>(index + 1),
                   &track->position) ||
            !Count(value, "length", path, 0, &track->lengthMs)) {
            return false;
        }
        bool credited = false;
        if (!Credit(value, path, &credited, &track->artist, &track->artistId)) {
            return false;
        }
        // The recording is optional, but when it is there its fields are checked in full, even
        // those the track already has; a badly typed recording length fails the reply although the
        // track's own length would be used.
        if (const Json* recording = Member(value, "recording");
            recording != nullptr && !recording->is_null()) {
            const std::string where = path + ".recording";
            std::uint32_t length = 0;
            bool recordingCredited = false;
            std::string recordingArtist;
            std::string recordingArtistId;
            if (!Object(*recording, where) ||
                !Text(*recording, "id", where, false, &track->recordingId) ||
                !Count(*recording, "length", where, 0, &length) ||
                !Credit(*recording, where, &recordingCredited, &recordingArtist,
                        &recordingArtistId)) {
                return false;
            }
            // 0 stands for unknown, so the recording's length fills in both for an absent track
            // length and for one given as 0.
            if (track->lengthMs == 0) {
                track->lengthMs = length;
            }
            // Name and id are taken over together, so the id always belongs to the credit that
            // supplied the name.
            if (!credited && recordingCredited) {
                credited = true;
                track->artist = recordingArtist;
                track->artistId = recordingArtistId;
            }
        }
        if (!credited) {
            track->artist = release.artist;
            track->artistId = release.artistId;
        }
        return true;
    }

    // The index of the medium whose disc list holds discId, or -1.
    bool FindMedium(const Json& media, const std::string& path, const std::string& discId,
                    long* found) {
        *found = -1;
        // The loop does not stop at a match. The remaining media are still checked for shape, and
        // the test for *found < 0 below keeps the first match when the disc id is listed more than
        // once.
        for (std::size_t m = 0; m < media.size(); ++m) {
            const std::string where = path + ".media[" + std::to_string(m) + "]";
            const Json* discs = nullptr;
            if (!Object(media[m], where) || !Array(media[m], "discs", where, false, &discs)) {
                return false;
            }
            if (discs == nullptr) {
                continue;
            }
            for (std::size_t d = 0; d < discs->size(); ++d) {
                const std::string at = where + ".discs[" + std::to_string(d) + "]";
                std::string id;
                if (!Object((*discs)[d], at) || !Text((*discs)[d], "id", at, true, &id)) {
                    return false;
                }
                if (id == discId && *found < 0) {
                    *found = static_cast<long>(m);
                }
            }
        }
        return true;
    }

    // False on a bad field; *holds false when no medium of the release holds the disc.
    bool Release(const Json& value, const std::string& path, const std::string& discId,
                 MbRelease* release, bool* holds) {
        *holds = false;
        bool credited = false;
        if (!Object(value, path) || !Text(value, "id", path, true, &release->releaseId) ||
            !Text(value, "title", path, true, &release->title) ||
            !Text(value, "date", path, false, &release->date) ||
            !Text(value, "country", path, false, &release->country) ||
            !Text(value, "barcode", path, false, &release->barcode) ||
            !Credit(value, path, &credited, &release->artist, &release->artistId)) {
            return false;
        }
        // The label list, and the label inside an entry, may be absent or null. The loop condition
        // covers the absent list, and an entry without a label is skipped.
        const Json* labels = nullptr;
        if (!Array(value, "label-info", path, false, &labels)) {
            return false;
        }
        for (std::size_t i = 0; labels != nullptr && i < labels->size(); ++i) {
            const std::string where = path + ".label-info[" + std::to_string(i) + "]";
            if (!Object((*labels)[i], where)) {
                return false;
            }
            const Json* label = Member((*labels)[i], "label");
            if (label == nullptr || label->is_null()) {
                continue;
            }
            std::string name;
            if (!Object(*label, where + ".label") ||
                !Text(*label, "name", where + ".label", false, &name)) {
                return false;
            }
            // The first name that is not empty wins; later entries are still checked for shape.
            if (release->label.empty()) {
                release->label = name;
            }
        }
        const std::string& date = release->date;
        if (date.size() >= 4 && std::isdigit(static_cast<unsigned char>(date[0])) &&
            std::isdigit(static_cast<unsigned char>(date[1])) &&
            std::isdigit(static_cast<unsigned char>(date[2])) &&
            std::isdigit(static_cast<unsigned char>(date[3]))) {
            release->year =
                static_cast<std::uint32_t>((date[0] - '0') * 1000 + (date[1] - '0') * 100 +
                                           (date[2] - '0') * 10 + (date[3] - '0'));
        }
        const Json* media = nullptr;
        long chosen = -1;
        if (!Array(value, "media", path, true, &media) ||
            !FindMedium(*media, path, discId, &chosen)) {
            return false;
        }
        // Not an error: *holds stays false and Reply drops the release. Its tracks are never
        // looked at, so a bad field among them does not fail the reply.
        if (chosen < 0) {
            return true;
        }
        const Json& medium = (*media)[static_cast<std::size_t>(chosen)];
        const std::string where = path + ".media[" + std::to_string(chosen) + "]";
        const Json* tracks = nullptr;
        // Without a position the medium's place in the list is used, counted from 1: index 1
        // becomes disc 2.
        if (!Count(medium, "position", where, static_cast<std::uint32_t>(chosen + 1),
                   &release->discNumber) ||
            !Text(medium, "format", where, false, &release->format) ||
            !Array(medium, "tracks", where, true, &tracks)) {
            return false;
        }
        // Counts every entry of the media list, including those that have no disc list.
        release->discCount = static_cast<std::uint32_t>(media->size());
        release->discId = discId;
        // *release is passed on for its artist, which was read at the top of this method. *holds
        // is set only after the last track, so a release is never reported as holding the disc
        // with part of its tracks.
        for (std::size_t t = 0; t < tracks->size(); ++t) {
            MbTrack track;
            if (!Track((*tracks)[t], t, where + ".tracks[" + std::to_string(t) + "]", *release,
                       &track)) {
                return false;
            }
            release->tracks.push_back(std::move(track));
        }
        *holds = true;
        return true;
    }

    int Reply(std::string_view body, const std::string& discId, std::vector<MbRelease>* out) {
        // The null is the unused parser callback, and false turns exceptions off: bad text gives a
        // discarded value, which must be tested for before root is used.
        const Json root = Json::parse(body.begin(), body.end(), nullptr, false);
        if (root.is_discarded()) {
            Fail("the reply", "is not JSON, or it was cut off");
            return kMbReplyNotJson;
        }
        if (!Object(root, "the reply")) {
            return kMbReplyWrongShape;
        }
        const Json* releases = nullptr;
        if (!Array(root, "releases", "the reply", false, &releases)) {
            return kMbReplyWrongShape;
        }
        if (releases == nullptr) {
            // A CD stub (a disc entered without a release) names no release; anything else
            // without a list is no disc reply.
            const Json* tracks = nullptr;
            // When "tracks" is there but is no list, Array has already recorded its text, and the
            // general one below does not replace it. A stub that passes gives success with no
            // releases.
            if (Member(root, "id") != nullptr && Member(root, "tracks") != nullptr &&
                Array(root, "tracks", "the reply", true, &tracks)) {
                return kMbReplyOk;
            }
            Fail("the reply", "holds no list of releases");
            return kMbReplyWrongShape;
        }
        // One bad release fails the whole reply, even when the earlier ones were read well and are
        // already in *out; MbReadDiscReply clears those.
        for (std::size_t r = 0; r < releases->size(); ++r) {
            MbRelease release;
            bool holds = false;
            if (!Release((*releases)[r], "releases[" + std::to_string(r) + "]", discId, &release,
                         &holds)) {
                return kMbReplyWrongShape;
            }
            if (holds) {
                out->push_back(std::move(release));
            }
        }
        return kMbReplyOk;
    }

  private:
    // Not owned; it may be null. The text it points to must start out empty, or Fail records
    // nothing.
    std::string* error_;
};

}  // namespace

// Works on locals and fills the caller's outputs only at the end, on success and on failure alike.
// Either output may be null when the caller does not want it.
int MbReadDiscReply(std::string_view body, const std::string& discId,
                    std::vector<MbRelease>* releases, std::string* error) {
    std::vector<MbRelease> found;
    std::string why;
    int rc = kMbReplyNotJson;
    try {
        rc = Reader(&why).Reply(body, discId, &found);
    } catch (const std::exception& e) {
        rc = kMbReplyNotJson;
        why = std::string("the reply could not be read: ") + e.what();
    }
    // Keeps the result whole or empty: if releases[0] was read and releases[1] is bad, the caller
    // gets neither.
    if (rc != kMbReplyOk) {
        found.clear();
    }
    if (releases != nullptr) {
        *releases = std::move(found);
    }
    if (error != nullptr) {
        *error = rc == kMbReplyOk ? std::string() : why;
    }
    return rc;
}

// For artist "A", title "T", date "1997" and disc 1 of 2, with nothing else known, this gives "A -
// T (1997, disc 1 of 2)". With no details at all the brackets are left out too.
std::string MbReleaseSummary(const MbRelease& release) {
    std::string line =
        release.artist.empty() ? release.title : release.artist + " - " + release.title;
    std::string details;
    // Skips empty parts and puts the comma before every part but the first, so unknown fields
    // leave no stray separators.
    auto add = [&details](const std::string& part) {
        if (!part.empty()) {
            details += (details.empty() ? "" : ", ") + part;
        }
    };
    add(release.date);
    add(release.country);
    // The disc number helps the choice only when the release has several media, so a single disc
    // does not mention it.
    if (release.discCount > 1) {
        add("disc " + std::to_string(release.discNumber) + " of " +
            std::to_string(release.discCount));
    }
    add(release.label);
    add(release.barcode);
    return details.empty() ? line : line + " (" + details + ")";
}
