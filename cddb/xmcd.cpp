#include "cddb/xmcd.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cddb/http.h"

namespace {

constexpr std::size_t kKeyMax = 15;
constexpr std::size_t kValueMax = 511;

// Continuation lines (the same key again) join with one blank.
void AddText(std::optional<std::string>& text, const std::string& value) {
    if (!text) {
        text = value.substr(0, kCddbMaxFieldText);
        return;
    }
    if (text->size() >= kCddbMaxFieldText) {
        return;
    }
    text->push_back(' ');
    text->append(value, 0, kCddbMaxFieldText - text->size());
}

std::string Trimmed(std::string text) {
    TrimValue(text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The disc title is "artist / title". A long one continues over several lines, so the pieces
// are joined first and the whole value is split at its first slash.
void AddDiscTitle(CddbSession* session, const std::string& value) {
    AddText(session->discTitleValue, value);
    const std::string& whole = *session->discTitleValue;
    std::string left;
    std::string right;
    if (!whole.empty() && whole[0] != '/') {
        std::size_t slash = whole.find('/');
        left = whole.substr(0, slash);
        if (slash != std::string::npos) {
            right = whole.substr(slash + 1);
        }
        if (right.empty()) {
            right = left;
        }
    }
    session->artist = Trimmed(left);
    session->discTitle = Trimmed(right);
}

// The number after a key prefix as a decimal, -1 when there is none.
long KeyNumber(const char* digits) {
    char* end = nullptr;
    long n = std::strtol(digits, &end, 10);
    return end == digits ? -1 : n;
}

}  // namespace

char* StripComment(char* line) {
    bool quoted = false;
    for (char* p = line; *p != '\0'; ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (*p == '#' && !quoted) {
            *p = '\0';
            break;
        }
    }
    return line;
}

void ParseRecordLine(CddbSession* session, char* line) {
    if (session == nullptr || line == nullptr) {
        return;
    }
    StripComment(line);

    // key: at most 15 characters up to the first "="; value: at most 511 up to the line end.
    std::size_t keyLength = std::strcspn(line, "=");
    if (keyLength == 0 || keyLength > kKeyMax || line[keyLength] != '=') {
        return;  // no key, no "=", or a key longer than any the record knows
    }
    std::string key(line, keyLength);
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const char* valueStart = line + keyLength + 1;
    std::string value(valueStart, std::min(std::strcspn(valueStart, "\r\n"), kValueMax));

    if (key == "dtitle") {
        AddDiscTitle(session, value);
    } else if (key == "extd") {
        AddText(session->extendedDisc, value);
    } else if (key.rfind("ttitle", 0) == 0) {
        long n = KeyNumber(key.c_str() + 6);
        if (n >= 0 && n < kCddbTrackTexts) {
            AddText(session->tracks[static_cast<std::size_t>(n)].title, value);
        }
    } else if (key.rfind("extt", 0) == 0) {
        long n = KeyNumber(key.c_str() + 4);
        if (n >= 0 && n < kCddbTrackTexts) {
            AddText(session->tracks[static_cast<std::size_t>(n)].extended, value);
        }
    }
}
