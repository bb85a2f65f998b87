// The end of an Ogg stream cut short: its last whole page marked as the last (in the formats
// module, with libogg).
#include <ogg/ogg.h>

#include <cstring>
#include <vector>

#include "grab/audioencoder.h"
#include "services/fileio.h"

bool EncodedOutput::EndOggStream() {
    constexpr std::size_t kHeaderBytes = 27;  // before the segment table
    constexpr std::uint8_t kEndOfStream = 0x04;
    if (fd_ < 0 || wholeBytes_ <= lastUnitAt_ || wholeBytes_ - lastUnitAt_ > (1u << 17))
        return false;
    std::vector<std::uint8_t> page(static_cast<std::size_t>(wholeBytes_ - lastUnitAt_));
    if (!ReadAllAt(fd_, page.data(), page.size(), static_cast<off_t>(lastUnitAt_)) ||
        page.size() < kHeaderBytes || std::memcmp(page.data(), "OggS", 4) != 0)
        return false;
    const std::size_t header = kHeaderBytes + page[26];
    if (page.size() < header)
        return false;
    page[5] |= kEndOfStream;
    ogg_page og{};
    og.header = page.data();
    og.header_len = static_cast<long>(header);
    og.body = page.data() + header;
    og.body_len = static_cast<long>(page.size() - header);
    ogg_page_checksum_set(&og);
    return WriteAllAt(fd_, page.data(), header, static_cast<off_t>(lastUnitAt_));
}
