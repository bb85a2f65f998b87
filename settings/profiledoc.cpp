/*
 * Holds the profile as a list of lines, each with its raw text and, for headers and entries, the
 * parsed names and value. ParseProfile builds the list, FindProfileEntry and ApplyProfileChange
 * work on the parsed fields, and SerializeProfile writes the raw text alone. Lines that are not
 * understood thus pass through a change as they were. Whoever builds or alters a line must keep
 * its raw text and its parsed fields in step, or the file will say something else than the list.
 */
#include "settings/profiledoc.h"

#include "settings/profilecodec.h"

namespace {

// The line is built anew, so the spacing of an entry it replaces is not kept. For a key outside
// the table, the bytes 01 02 00 00 under Count give "Count = 513".
ProfileLine MakeEntry(const std::string& app, const std::string& key, const std::string& value) {
    ProfileLine line;
    line.kind = ProfileLineKind::Entry;
    line.app = app;
    line.key = key;
    line.value = value;
    line.raw = key + " = " + EncodeProfileValue(app, key, value);
    return line;
}

// kind keeps its default, so lookups for entries and sections pass over the line.
ProfileLine MakeOther(std::string raw) {
    ProfileLine line;
    line.raw = std::move(raw);
    return line;
}

}  // namespace

ProfileDocument ParseProfile(const std::string& content) {
    ProfileDocument doc;
    std::string current;
    bool inSection = false;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        ProfileLine line;
        line.raw = content.substr(pos, end - pos);
        // Steps over the line break. A break at the very end starts no further line, so "a\n" is
        // one line and writing it back adds no blank one.
        pos = end + 1;
        // text is a view into line.raw: the names must be copied out of it before line is moved
        // into doc.
        std::string_view text = line.raw;
        if (text.ends_with('\r'))
            text.remove_suffix(1);  // a file saved by a DOS-style editor
        text = TrimBlanks(text);
        if (text.empty() || text.front() == '#' || text.front() == ';') {
            doc.push_back(std::move(line));
            continue;
        }
        if (text.front() == '[') {
            // The bracket must be the last character: "[ Grab ]" names Grab, while "[Grab] x" and
            // "[]" do not parse. The npos test also keeps close - 1 from being computed without a
            // bracket.
            std::size_t close = text.rfind(']');
            std::string_view name = close == std::string_view::npos
                                        ? std::string_view()
                                        : TrimBlanks(text.substr(1, close - 1));
            // After a header that does not parse, entries belong to no application until the
            // next good header, so they cannot land in the wrong one.
            inSection =
                close != std::string_view::npos && close == text.size() - 1 && !name.empty();
            if (inSection) {
                line.kind = ProfileLineKind::Section;
                line.app = std::string(name);
                current = line.app;
            }
            doc.push_back(std::move(line));
            continue;
        }
        // The first '=' divides the line, so a value may contain more of them but a key cannot.
        std::size_t eq = text.find('=');
        if (inSection && eq != std::string_view::npos) {
            std::string_view key = TrimBlanks(text.substr(0, eq));
            std::optional<std::string> value = DecodeProfileValue(TrimBlanks(text.substr(eq + 1)));
            // An entry that does not decode, such as "Count = 12x", stays in the list as plain
            // text: lookups do not see it, and writing the file keeps it.
            if (!key.empty() && value) {
                line.kind = ProfileLineKind::Entry;
                line.app = current;
                line.key = std::string(key);
                line.value = std::move(*value);
            }
        }
        doc.push_back(std::move(line));
    }
    return doc;
}

// Each line gets a line break, so a last line that had none gains one.
std::string SerializeProfile(const ProfileDocument& doc) {
    std::string out;
    for (const ProfileLine& line : doc) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

// Names are compared exactly, case included. The result points into doc, so it must not be used
// once doc is changed or gone.
const ProfileLine* FindProfileEntry(const ProfileDocument& doc, std::string_view app,
                                    std::string_view key) {
    for (const ProfileLine& line : doc) {
        if (line.kind == ProfileLineKind::Entry && line.app == app && line.key == key)
            return &line;
    }
    return nullptr;
}

// The first stored occurrence of a key is the one read; later duplicates are dropped when the key
// changes.
void ApplyProfileChange(ProfileDocument& doc, const std::string& app, const std::string& key,
                        const std::optional<std::string>& value) {
    bool placed = false;
    for (std::size_t i = 0; i < doc.size();) {
        ProfileLine& line = doc[i];
        if (line.kind == ProfileLineKind::Entry && line.app == app && line.key == key) {
            if (value && !placed) {
                line = MakeEntry(app, key, *value);
                placed = true;
                ++i;
            } else {
                // The next line slides into position i, so i is not advanced. line must not be
                // used after this. Without a value, every occurrence is removed here.
                doc.erase(doc.begin() + static_cast<std::ptrdiff_t>(i));
            }
            continue;
        }
        ++i;
    }
    if (value && !placed) {
        // Into the first section of that name, after its last entry; else a new section.
        std::size_t header = doc.size();
        for (std::size_t i = 0; i < doc.size(); ++i) {
            if (doc[i].kind == ProfileLineKind::Section && doc[i].app == app) {
                header = i;
                break;
            }
        }
        if (header < doc.size()) {
            // Starts right below the header, for a section without entries. With the header at 4,
            // entries at 5 and 6 and a blank line at 7, at ends as 7: the new entry follows the
            // others and the blank line still separates the next section.
            std::size_t at = header + 1;
            for (std::size_t i = header + 1;
                 i < doc.size() && doc[i].kind != ProfileLineKind::Section; ++i) {
                if (doc[i].kind == ProfileLineKind::Entry)
                    at = i + 1;
            }
            doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at), MakeEntry(app, key, *value));
        } else {
            // Only a file with no lines at all gets the explanatory heading; it also ensures that
            // doc.back() below has a line to look at.
            if (doc.empty()) {
                doc.push_back(
                    MakeOther("# Quillet settings: edit by hand or with quillet-settings."));
                doc.push_back(MakeOther("#   Key = 123        a 4-byte integer"));
                doc.push_back(MakeOther(
                    "#   Key = \"text\"     a text; escapes \\\\ \\\" \\n \\r \\t \\xHH"));
                doc.push_back(MakeOther("#   Key = hex:01 02  any other bytes"));
            }
            if (!TrimBlanks(doc.back().raw).empty())
                doc.push_back(MakeOther(""));
            ProfileLine section;
            section.kind = ProfileLineKind::Section;
            section.app = app;
            // The name has to read back as the same app. WriteSetting refuses names with ']' or
            // outer blanks before a change gets this far.
            section.raw = "[" + app + "]";
            doc.push_back(std::move(section));
            doc.push_back(MakeEntry(app, key, *value));
        }
        return;
    }
    // The key was replaced in place, so no section can have become empty.
    if (value)
        return;
    // A section left with nothing but blank lines goes too.
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (doc[i].kind != ProfileLineKind::Section || doc[i].app != app)
            continue;
        std::size_t end = i + 1;
        bool empty = true;
        for (; end < doc.size() && doc[end].kind != ProfileLineKind::Section; ++end) {
            // A comment or an entry that did not decode counts as content and keeps the section.
            if (!TrimBlanks(doc[end].raw).empty())
                empty = false;
        }
        if (empty) {
            doc.erase(doc.begin() + static_cast<std::ptrdiff_t>(i),
                      doc.begin() + static_cast<std::ptrdiff_t>(end));
            // Blank lines left at the end of the file go as well, so adding and deleting a section
            // repeatedly does not pile them up.
            while (!doc.empty() && TrimBlanks(doc.back().raw).empty())
                doc.pop_back();
            // The line after the erased range now stands at i and must be looked at too. At 0 the
            // unsigned index wraps round, and the loop's ++i brings it back to 0.
            --i;
        }
    }
}
