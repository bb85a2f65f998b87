// The xmcd record readers on untrusted bytes: a cache file read line by line, and a record that
// a cddbp server sends after "210" read up to its "." line. Both feed ParseRecordLine.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "cddb/cache.h"
#include "cddb/session.h"
#include "cddb/xmcd.h"
#include "fuzz/fuzz_input.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void CheckTexts(const CddbSession& session) {
    auto fits = [](const std::optional<std::string>& text) {
        return !text || text->size() <= kCddbMaxFieldText;
    };
    if (!fits(session.artist) || !fits(session.discTitle) || !fits(session.extendedDisc) ||
        !fits(session.discTitleValue)) {
        fuzzsupport::Fault("a disc text is longer than the field cap");
    }
    for (const CddbTrackText& track : session.tracks) {
        if (!fits(track.title) || !fits(track.extended)) {
            fuzzsupport::Fault("a track text is longer than the field cap");
        }
    }
    if (session.discTitleValue.has_value() != session.artist.has_value() ||
        session.discTitleValue.has_value() != session.discTitle.has_value()) {
        fuzzsupport::Fault("artist and disc title are not both split from the disc title");
    }
}

void ReadAsCacheFile(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;  // fmemopen wants at least one byte
    }
    std::string copy(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<std::FILE, FileCloser> file(fmemopen(copy.data(), copy.size(), "r"));
    if (!file) {
        return;
    }
    CddbSession session;
    session.listActive = 1;
    char line[512];
    while (CddbReadCacheLine(&session, line, file.get()) != nullptr) {
        ParseRecordLine(&session, line);
    }
    CheckTexts(session);
}

// Whether text holds a line that starts with "." (the end of a record), counting the start of
// the text as a line start.
bool HasDotLine(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '.') {
            return true;
        }
        std::size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) {
            return false;
        }
        at = lf + 1;
    }
    return false;
}

void ReadFromServer(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzsupport::kMaxSocketInput) {
        return;
    }
    fuzzsupport::InputSocket input(data, size);
    CddbSession session;
    session.connection.socket = input.Release();
    session.connection.connected = 1;
    CddbOpenList(&session);
    char line[kCddbLineSize];
    std::size_t delivered = 0;
    while (CddbReadListLine(&session, line, sizeof line) != nullptr) {
        delivered += std::strlen(line);
        ParseRecordLine(&session, line);
    }
    CheckTexts(session);
    // The reader drops NUL bytes from a line before it looks at it.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::erase(text, '\0');
    if (session.listEnd == CddbListEnd::Terminated && !HasDotLine(text)) {
        fuzzsupport::Fault("a record without a \".\" line was taken as whole");
    }
    if (session.listEnd == CddbListEnd::Open) {
        fuzzsupport::Fault("the record reader stopped without saying how the record ended");
    }
    if (delivered > size) {
        fuzzsupport::Fault("the record reader delivered more bytes than arrived");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReadAsCacheFile(data, size);
    ReadFromServer(data, size);
    return 0;
}
