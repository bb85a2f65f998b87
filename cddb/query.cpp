#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cddb/session.h"
#include "resources/texts.h"
#include "services/prompt.h"
#include "services/textencoding.h"
#include "services/textstore.h"

namespace {

constexpr std::size_t kCategoryMax = 19;  // a server's category fills at most 19 characters

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// CDDB's eleven fixed categories, in the order of their catalogue messages.
constexpr const char* kCategories[] = {"blues", "classical", "country", "data", "folk",      "jazz",
                                       "misc",  "newage",    "reggae",  "rock", "soundtrack"};

}  // namespace

std::size_t CddbParseMatchLine(const char* text, CddbMatch* match) {
    const char* p = text;
    while (IsBlank(*p)) {
        ++p;
    }
    const char* word = p;
    while (*p != '\0' && !IsBlank(*p)) {
        ++p;
    }
    if (p == word) {
        return std::strlen(text);
    }
    std::size_t n = std::min(static_cast<std::size_t>(p - word), kCategoryMax);
    std::memcpy(match->category, word, n);
    match->category[n] = '\0';

    while (IsBlank(*p)) {
        ++p;
    }
    std::uint32_t id = 0;
    int digits = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)) != 0; ++p, ++digits) {
        int c = std::tolower(static_cast<unsigned char>(*p));
        id = (id << 4) | static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (digits == 0) {
        return std::strlen(text);
    }
    match->discId = id;

    while (IsBlank(*p)) {
        ++p;
    }
    std::size_t t = std::min(std::strcspn(p, "\r\n"), sizeof match->title - 1);
    if (t > 0) {
        std::memcpy(match->title, p, t);
        match->title[t] = '\0';
    }
    return static_cast<std::size_t>(p - text);
}

std::int32_t CddbCategoryMessage(const char* category) {
    for (std::size_t i = 0; i < std::size(kCategories); ++i) {
        if (category != nullptr && strcasecmp(category, kCategories[i]) == 0)
            return kMsgFirstCddbCategory + static_cast<std::int32_t>(i);
    }
    return 0;
}

namespace {

// Reads the list of inexact matches to its end and lets the user pick one. The chosen line stays
// empty when the list has no entry, when the user declined the choice (matchDeclined), or when
// the lookup was cancelled: guessing a match for a lookup nobody watches would store that guess
// in the cache under the disc's own identifier. False when the list did not arrive whole:
// nothing is offered and nothing chosen.
bool ChooseMatch(CddbSession* session) {
    ChoiceRequest request;
    request.owner = session->owner;
    request.dialogId = kInexactMatchDialogId;
    request.caption = ProgramMessage(kMsgInexactCaption);
    // The lines as they came, for the match; shown in UTF-8 (a server at a level below 6 sends
    // ISO-8859-1).
    std::vector<std::string> received;
    char line[kCddbChoiceLineSize];
    while (CddbReadListLine(session, line, sizeof line) != nullptr) {
        std::size_t n = std::strlen(line);
        if (n > 0 && line[n - 1] == '\n') {
            line[n - 1] = '\0';
        }
        received.emplace_back(line);
        request.lines.push_back(Utf8FromUtf8OrLatin1(received.back()));
    }
    std::memset(session->chosenLine, 0, sizeof session->chosenLine);
    if (session->listEnd != CddbListEnd::Terminated) {
        // Offering part of the list as if it were all of it could hide the right match.
        CddbReportIncompleteList(session, CddbListKind::Matches);
        return false;
    }
    if (request.lines.empty() || session->cancelled.load() || session->unattended) {
        return true;
    }
    int answer = PromptChoice(request);
    if (answer < 0) {
        session->matchDeclined = true;
        return true;
    }
    if (static_cast<std::size_t>(answer) >= request.lines.size()) {
        answer = 0;
    }
    const std::string& chosen = received[static_cast<std::size_t>(answer)];
    std::size_t n = std::min(chosen.size(), sizeof session->chosenLine - 1);
    std::memcpy(session->chosenLine, chosen.data(), n);
    return true;
}

}  // namespace

std::int32_t CddbQuery(CddbSession* session, std::uint32_t drive, CddbMatch* match) {
    session->listActive = 0;
    CddbDiscValues disc;
    if (CddbFetchDiscValues(drive, &disc) != 0 || disc.queryLine.empty()) {
        return -1;  // no disc, or no audio on it: nothing to find
    }
    session->trackCount = disc.trackCount;
    session->discId = disc.discId;
    if (CddbSendCommand(session, disc.queryLine.c_str(),
                        static_cast<std::int32_t>(disc.queryLine.size())) < 1) {
        return 0;
    }
    char line[kCddbLineSize];
    if (CddbReadReply(session, line, sizeof line) == nullptr) {
        return 0;
    }
    std::size_t length = std::strlen(line);
    if (std::strncmp(line, "200", 3) == 0) {
        CddbParseMatchLine(length > 4 ? line + 4 : "", match);
        return 1;
    }
    if (std::strncmp(line, "202", 3) == 0) {
        return -1;
    }
    if (length >= 2 && line[0] == '2' && line[1] == '1') {
        // 211 inexact matches, 210 several exact ones: the user picks.
        CddbOpenList(session);
        if (!ChooseMatch(session)) {
            return 0;
        }
        if (session->chosenLine[0] == '\0') {
            return -1;  // nothing to read: a record read of an empty category finds nothing
        }
        CddbParseMatchLine(session->chosenLine, match);
        return 1;
    }
    if (length >= 3 && line[0] == '4' && (line[2] == '3' || line[2] == '9')) {
        return 0;  // 403 database entry corrupt, 409 no handshake
    }
    return CddbReplyClass(session, line);
}
