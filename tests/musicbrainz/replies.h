// Replies in the shape of the MusicBrainz web service's disc id lookup, built from short specs
// for the tests. Ids are made from the release id and the track's place, so a test can name
// the ones it expects: "<release>-m<medium>-t<position>" for a track, "<release>-rec-..." for
// its recording, "artist-<name>" for an artist.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace mbtest {

// One artist of a credit list. CreditJson makes the artist id from the name, so equal names mean
// the same artist.
struct Credit {
    std::string name;
    std::string join;  // the join phrase after the name
};

struct TrackSpec {
    // Not explicit, so that push_back({"Song 3", {}, {...}}) works. The length is not a parameter;
    // a test that needs another sets lengthMs afterwards.
    TrackSpec(std::string t, std::vector<Credit> c = {}, std::vector<Credit> rc = {})
        : title(std::move(t)), credit(std::move(c)), recordingCredit(std::move(rc)) {}
    std::string title;
    std::vector<Credit> credit;           // the track's own artist credit (may be empty)
    std::vector<Credit> recordingCredit;  // the recording's
    // Three minutes, written as the length of both the track and its recording.
    unsigned lengthMs = 180000;
};

// Holds no position: ReleaseJson numbers the media by their order in the release.
struct MediumSpec {
    std::vector<std::string> discIds;
    std::vector<TrackSpec> tracks;
};

struct ReleaseSpec {
    // Takes what nearly every test varies; date, country and label keep their defaults unless set
    // afterwards.
    ReleaseSpec(std::string i, std::string t, std::vector<Credit> c, std::vector<MediumSpec> m)
        : id(std::move(i)), title(std::move(t)), credit(std::move(c)), media(std::move(m)) {}
    std::string id;
    std::string title;
    std::vector<Credit> credit;
    std::vector<MediumSpec> media;
    std::string date = "2001-05-06";
    std::string country = "GB";
    // While this is empty, "label-info" is written as an empty list.
    std::string label;
};

inline nlohmann::json CreditJson(const std::vector<Credit>& credit) {
    // Made an array from the start, because a default json value is null and would stay null for
    // an empty credit.
    nlohmann::json list = nlohmann::json::array();
    for (const Credit& c : credit) {
        // Each inner pair begins with a string, so nlohmann::json takes the braces as an object
        // and not as a list of lists.
        list.push_back(
            {{"name", c.name},
             {"joinphrase", c.join},
             {"artist", {{"id", "artist-" + c.name}, {"name", c.name}, {"sort-name", c.name}}}});
    }
    return list;
}

inline nlohmann::json ReleaseJson(const ReleaseSpec& r) {
    nlohmann::json media = nlohmann::json::array();
    for (std::size_t m = 0; m < r.media.size(); ++m) {
        nlohmann::json discs = nlohmann::json::array();
        for (const std::string& id : r.media[m].discIds) {
            discs.push_back({{"id", id}, {"sectors", 100000}});
        }
        nlohmann::json tracks = nlohmann::json::array();
        for (std::size_t t = 0; t < r.media[m].tracks.size(); ++t) {
            const TrackSpec& spec = r.media[m].tracks[t];
            // Indexes count from 0 and places from 1: m = 1, t = 0 gives "-m2-t1", so release
            // "rel-2" gets the track id "rel-2-m2-t1" and the recording id "rel-2-rec-m2-t1".
            const std::string place = "-m" + std::to_string(m + 1) + "-t" + std::to_string(t + 1);
            nlohmann::json recording = {
                {"id", r.id + "-rec" + place}, {"title", spec.title}, {"length", spec.lengthMs}};
            // Without a credit the key is left out entirely, here and for the track below, which
            // is what sends the reader on to the next credit.
            if (!spec.recordingCredit.empty()) {
                recording["artist-credit"] = CreditJson(spec.recordingCredit);
            }
            // "number" is a text and "position" a number, though both hold the same count.
            nlohmann::json track = {{"id", r.id + place},      {"number", std::to_string(t + 1)},
                                    {"position", t + 1},       {"title", spec.title},
                                    {"length", spec.lengthMs}, {"recording", recording}};
            if (!spec.credit.empty()) {
                track["artist-credit"] = CreditJson(spec.credit);
            }
            tracks.push_back(track);
        }
        media.push_back({{"position", m + 1},
                         {"format", "CD"},
                         {"discs", discs},
                         {"track-count", tracks.size()},
                         {"tracks", tracks}});
    }
    nlohmann::json labels = nlohmann::json::array();
    if (!r.label.empty()) {
        labels.push_back(
            {{"catalog-number", "CAT 1"}, {"label", {{"id", "l"}, {"name", r.label}}}});
    }
    return {{"id", r.id},
            {"title", r.title},
            {"date", r.date},
            {"country", r.country},
            {"barcode", "5012345678900"},
            {"artist-credit", CreditJson(r.credit)},
            {"label-info", labels},
            {"media", media}};
}

// The disc id is not compared with the media, so a test can build a reply with releases that do
// not hold the disc.
inline std::string DiscReply(const std::string& discId, const std::vector<ReleaseSpec>& releases) {
    nlohmann::json list = nlohmann::json::array();
    for (const ReleaseSpec& r : releases) {
        list.push_back(ReleaseJson(r));
    }
    // The offsets and sector counts are fixed and do not follow the number of tracks in the specs.
    // {150, 20000} becomes a list because its first element is not a string.
    return nlohmann::json{{"id", discId},
                          {"offset-count", 2},
                          {"sectors", 100000},
                          {"offsets", {150, 20000}},
                          {"releases", list}}
        .dump();
}

// Tracks "Song 1" to "Song n" without credits of their own.
inline std::vector<TrackSpec> Songs(int n, const std::string& prefix = "Song ") {
    std::vector<TrackSpec> tracks;
    // Counts from 1 to match the track positions; n = 0 gives an empty list.
    for (int i = 1; i <= n; ++i) {
        tracks.push_back({prefix + std::to_string(i), {}, {}});
    }
    return tracks;
}

}  // namespace mbtest
