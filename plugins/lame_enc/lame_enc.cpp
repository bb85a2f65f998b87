// lame_enc.so: the MP3 encoder plug-in over libmp3lame, with the entry points and records of
// lame_enc_abi.h. Every stream has its own encoder; the only shared state is the table that maps
// handles to streams and keeps the VBR header frames of finished streams until
// beWriteVBRHeader asks for them.
// What the library exports is set by its link (a version script), so the test builds that lack
// an entry point come from this same source.

#include <fcntl.h>
#include <lame/lame.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plugins/lame_enc/lame_enc_abi.h"
#include "services/fileio.h"

#define LAME_ENC_EXPORT extern "C" __attribute__((visibility("default")))

using namespace beenc;

namespace {

// Open streams a process may hold at once; beInitStream answers "no more handles" beyond.
constexpr std::size_t kMaxStreams = 64;
// Finished streams whose VBR header frame waits for beWriteVBRHeader.
constexpr std::size_t kMaxPendingHeaders = 32;

struct Setup {
    int inRate = 44100;
    int outRate = 44100;
    MPEG_mode mode = JOINT_STEREO;
    int bitrate = 128;   // CBR bit rate, or the VBR minimum (0: none)
    int maxBitrate = 0;  // VBR maximum (0: none)
    bool vbr = false;
    vbr_mode vbrMode = vbr_off;
    int vbrQuality = 4;
    int abrKbps = 0;
    int quality = -1;  // -1: the encoder's default
    int emphasis = 0;
    bool privateBit = false;
    bool crc = false;
    bool copyright = false;
    bool original = false;
    bool writeHeader = false;
    bool noReservoir = false;
};

struct Stream {
    std::mutex lock;  // one call at a time on a stream
    lame_global_flags* gf = nullptr;
    DWORD samplesPerChunk = 0;
    DWORD bufferSize = 0;
    bool writeHeader = false;
    bool flushed = false;
    std::uint64_t bytesOut = 0;
    std::vector<unsigned char> headerFrame;

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        if (gf != nullptr) {
            lame_close(gf);
        }
    }
};

// The VBR header frame of a finished stream. beWriteVBRHeader is given only a path, so it takes
// the newest frame finished on the calling thread (the thread that ran the stream) and writes it
// only over the frame the encoder reserved at the file's start (blank after its header).
struct PendingHeader {
    std::thread::id thread;
    std::vector<unsigned char> frame;
    std::uint64_t bytes = 0;  // what the stream produced: the file's size before any tag
};

struct Registry {
    std::mutex lock;
    std::map<HBE_STREAM, std::shared_ptr<Stream>> streams;
    HBE_STREAM nextHandle = 1;  // handles are never reused, so a stale one stays invalid
    std::deque<PendingHeader> headers;
};

// Destroyed when the library is unloaded, which also closes streams a caller left open.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

std::shared_ptr<Stream> FindStream(HBE_STREAM handle) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.streams.find(handle);
    return it == r.streams.end() ? nullptr : it->second;
}

bool IsMpeg1Rate(int rate) {
    return rate == 32000 || rate == 44100 || rate == 48000;
}

bool IsMpegRate(int rate) {
    static constexpr int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// Bit rates a frame header can carry at an output rate.
bool IsLegalBitrate(int kbps, int outRate) {
    static constexpr int kMpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kMpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    if (IsMpeg1Rate(outRate)) {
        return std::find(std::begin(kMpeg1), std::end(kMpeg1), kbps) != std::end(kMpeg1);
    }
    return std::find(std::begin(kMpeg2), std::end(kMpeg2), kbps) != std::end(kMpeg2);
}

bool ReadMode(LONG value, MPEG_mode& mode) {
    switch (value) {
        case BE_MP3_MODE_STEREO:
            mode = STEREO;
            return true;
        case BE_MP3_MODE_JSTEREO:
            mode = JOINT_STEREO;
            return true;
        case BE_MP3_MODE_DUALCHANNEL:
            mode = DUAL_CHANNEL;
            return true;
        case BE_MP3_MODE_MONO:
            mode = MONO;
            return true;
        default:
            return false;
    }
}

BE_ERR ReadMp3Form(const BeConfigMp3& c, Setup& s) {
    s.inRate = static_cast<int>(c.sampleRate);
    s.outRate = s.inRate;
    if (!IsMpegRate(s.inRate) || !ReadMode(c.mode, s.mode)) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    s.bitrate = c.bitrate;
    if (!IsLegalBitrate(s.bitrate, s.outRate)) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    s.privateBit = c.privateBit != 0;
    s.crc = c.crc != 0;
    s.copyright = c.copyright != 0;
    s.original = c.original != 0;
    return BE_ERR_SUCCESSFUL;
}

// The named quality presets of the LAME form; any other value keeps the encoder's default.
int PresetQuality(LONG preset) {
    switch (preset) {
        case 1:
            return 7;  // low quality
        case 2:
            return 2;  // high quality
        case 5:
            return 0;  // very high quality
        default:
            return -1;
    }
}

BE_ERR ReadLameForm(const BeConfigLame& c, Setup& s) {
    if (c.structVersion < kLameConfigVersion ||
        c.structSize < offsetof(BeConfigLame, reserved) + 4 || c.structSize > kConfigSize) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    s.inRate = static_cast<int>(c.sampleRate);
    if (s.inRate <= 0 || c.sampleRate > 192000 || !ReadMode(c.mode, s.mode) || c.mpegVersion > 1 ||
        c.emphasis > 3) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    if (c.resampleRate != 0) {
        s.outRate = static_cast<int>(c.resampleRate);
    } else if (c.mpegVersion == 1) {
        s.outRate = s.inRate;
    } else {
        s.outRate = IsMpeg1Rate(s.inRate) ? s.inRate / 2 : s.inRate;
    }
    if (!IsMpegRate(s.outRate) || IsMpeg1Rate(s.outRate) != (c.mpegVersion == 1)) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    s.bitrate = static_cast<int>(c.bitrate);
    s.maxBitrate = static_cast<int>(c.maxBitrate);
    s.vbr = c.enableVbr != 0;
    if (s.vbr) {
        if (c.vbrQuality < 0 || c.vbrQuality > 9) {
            return BE_ERR_INVALID_FORMAT_PARAMETERS;
        }
        s.vbrQuality = c.vbrQuality;
        if (c.abrBitrate != 0) {
            if (c.abrBitrate < 8000 || c.abrBitrate > 320000) {
                return BE_ERR_INVALID_FORMAT_PARAMETERS;
            }
            s.vbrMode = vbr_abr;
            s.abrKbps = static_cast<int>(c.abrBitrate / 1000);
        } else {
            switch (c.vbrMethod) {
                case VBR_METHOD_OLD:
                    s.vbrMode = vbr_rh;
                    break;
                case VBR_METHOD_NONE:
                case VBR_METHOD_DEFAULT:
                case VBR_METHOD_NEW:
                case VBR_METHOD_MTRH:
                case VBR_METHOD_ABR:
                    s.vbrMode = vbr_mtrh;
                    break;
                default:
                    return BE_ERR_INVALID_FORMAT_PARAMETERS;
            }
        }
        if ((s.bitrate != 0 && !IsLegalBitrate(s.bitrate, s.outRate)) ||
            (s.maxBitrate != 0 && !IsLegalBitrate(s.maxBitrate, s.outRate)) ||
            (s.bitrate != 0 && s.maxBitrate != 0 && s.bitrate > s.maxBitrate)) {
            return BE_ERR_INVALID_FORMAT_PARAMETERS;
        }
    } else if (!IsLegalBitrate(s.bitrate, s.outRate)) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    s.quality = PresetQuality(c.preset);
    s.emphasis = static_cast<int>(c.emphasis);
    s.privateBit = c.privateBit != 0;
    s.crc = c.crc != 0;
    s.copyright = c.copyright != 0;
    s.original = c.original != 0;
    s.writeHeader = c.writeVbrHeader != 0;
    s.noReservoir = c.noBitReservoir != 0;
    return BE_ERR_SUCCESSFUL;
}

BE_ERR ReadConfig(const BeConfig& config, Setup& s) {
    switch (config.form) {
        case BE_CONFIG_MP3:
            return ReadMp3Form(config.format.mp3, s);
        case BE_CONFIG_LAME:
            return ReadLameForm(config.format.lame, s);
        default:
            return BE_ERR_INVALID_FORMAT;
    }
}

// The input is always interleaved 16-bit stereo; a mono stream is mixed down by the encoder.
bool Configure(lame_global_flags* gf, const Setup& s) {
    int bad = 0;
    bad |= lame_set_num_channels(gf, 2);
    bad |= lame_set_in_samplerate(gf, s.inRate);
    bad |= lame_set_out_samplerate(gf, s.outRate);
    bad |= lame_set_mode(gf, s.mode);
    bad |= lame_set_emphasis(gf, s.emphasis);
    bad |= lame_set_extension(gf, s.privateBit ? 1 : 0);
    bad |= lame_set_error_protection(gf, s.crc ? 1 : 0);
    bad |= lame_set_copyright(gf, s.copyright ? 1 : 0);
    bad |= lame_set_original(gf, s.original ? 1 : 0);
    bad |= lame_set_bWriteVbrTag(gf, s.writeHeader ? 1 : 0);
    bad |= lame_set_disable_reservoir(gf, s.noReservoir ? 1 : 0);
    if (s.quality >= 0) {
        bad |= lame_set_quality(gf, s.quality);
    }
    if (s.vbr) {
        bad |= lame_set_VBR(gf, s.vbrMode);
        if (s.vbrMode == vbr_abr) {
            bad |= lame_set_VBR_mean_bitrate_kbps(gf, s.abrKbps);
        } else {
            bad |= lame_set_VBR_q(gf, s.vbrQuality);
        }
        if (s.bitrate != 0) {
            bad |= lame_set_VBR_min_bitrate_kbps(gf, s.bitrate);
        }
        if (s.maxBitrate != 0) {
            bad |= lame_set_VBR_max_bitrate_kbps(gf, s.maxBitrate);
        }
    } else {
        bad |= lame_set_VBR(gf, vbr_off);
        bad |= lame_set_brate(gf, s.bitrate);
    }
    return bad == 0 && lame_init_params(gf) >= 0;
}

// Keeps the header frame of a finished stream for beWriteVBRHeader.
void KeepHeader(std::vector<unsigned char> frame, std::uint64_t bytes) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    if (r.headers.size() >= kMaxPendingHeaders) {
        r.headers.pop_front();
    }
    r.headers.push_back({std::this_thread::get_id(), std::move(frame), bytes});
}

// Build date from the compiler, as day, month and year.
void BuildDate(BeVersion& v) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* date = __DATE__;  // "Mmm dd yyyy"
    for (int m = 0; m < 12; ++m) {
        if (std::strncmp(date, kMonths[m], 3) == 0) {
            v.month = static_cast<BYTE>(m + 1);
        }
    }
    int day = 0;
    int year = 0;
    if (std::sscanf(date + 3, "%d %d", &day, &year) == 2) {
        v.day = static_cast<BYTE>(day);
        v.year = static_cast<WORD>(year);
    }
}

void CopyText(char* field, std::size_t size, const char* text) {
    std::snprintf(field, size, "%s", text);
}

}  // namespace

LAME_ENC_EXPORT BE_ERR beInitStream(BeConfig* config, DWORD* samples, DWORD* bufferSize,
                                    HBE_STREAM* stream) {
    if (config == nullptr || samples == nullptr || bufferSize == nullptr || stream == nullptr) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    Setup setup;
    if (BE_ERR err = ReadConfig(*config, setup); err != BE_ERR_SUCCESSFUL) {
        return err;
    }
    auto s = std::make_shared<Stream>();
    s->gf = lame_init();
    if (s->gf == nullptr) {
        return BE_ERR_NO_MORE_HANDLES;
    }
    if (!Configure(s->gf, setup)) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    const int frameSize = lame_get_framesize(s->gf);  // samples per channel in one frame
    s->samplesPerChunk = static_cast<DWORD>(frameSize * 2);
    // The encoder's worst case for one chunk, which also holds the final flush.
    s->bufferSize = static_cast<DWORD>(frameSize + frameSize / 4 + 7200);
    s->writeHeader = setup.writeHeader;

    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    if (r.streams.size() >= kMaxStreams) {
        return BE_ERR_NO_MORE_HANDLES;
    }
    const HBE_STREAM handle = r.nextHandle++;
    r.streams.emplace(handle, std::move(s));
    *samples = r.streams[handle]->samplesPerChunk;
    *bufferSize = r.streams[handle]->bufferSize;
    *stream = handle;
    return BE_ERR_SUCCESSFUL;
}

LAME_ENC_EXPORT BE_ERR beEncodeChunk(HBE_STREAM stream, DWORD samples, const std::int16_t* pcm,
                                     BYTE* output, DWORD* written) {
    std::shared_ptr<Stream> s = FindStream(stream);
    if (s == nullptr) {
        return BE_ERR_INVALID_HANDLE;
    }
    if (written != nullptr) {
        *written = 0;
    }
    if (output == nullptr || written == nullptr || (pcm == nullptr && samples != 0)) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    std::lock_guard guard(s->lock);
    if (s->flushed) {
        return BE_ERR_INVALID_HANDLE;
    }
    if (samples > s->samplesPerChunk) {
        return BE_ERR_BUFFER_TOO_SMALL;  // the output buffer is sized for one chunk
    }
    // A stray last sample is half a stereo pair and cannot be encoded.
    const int pairs = static_cast<int>(samples / 2);
    if (pairs == 0) {
        return BE_ERR_SUCCESSFUL;
    }
    // The encoder copies the samples; its parameter is not const for historical reasons.
    int n = lame_encode_buffer_interleaved(s->gf, const_cast<short*>(pcm), pairs, output,
                                           static_cast<int>(s->bufferSize));
    if (n < 0) {
        return n == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    s->bytesOut += static_cast<std::uint64_t>(n);
    *written = static_cast<DWORD>(n);
    return BE_ERR_SUCCESSFUL;
}

LAME_ENC_EXPORT BE_ERR beDeinitStream(HBE_STREAM stream, BYTE* output, DWORD* written) {
    std::shared_ptr<Stream> s = FindStream(stream);
    if (s == nullptr) {
        return BE_ERR_INVALID_HANDLE;
    }
    if (output == nullptr || written == nullptr) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    *written = 0;
    std::lock_guard guard(s->lock);
    if (s->flushed) {
        return BE_ERR_SUCCESSFUL;
    }
    int n = lame_encode_flush(s->gf, output, static_cast<int>(s->bufferSize));
    if (n < 0) {
        return n == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    s->flushed = true;
    s->bytesOut += static_cast<std::uint64_t>(n);
    *written = static_cast<DWORD>(n);
    if (s->writeHeader) {
        std::size_t size = lame_get_lametag_frame(s->gf, nullptr, 0);
        s->headerFrame.resize(size);
        if (size == 0 || lame_get_lametag_frame(s->gf, s->headerFrame.data(), size) != size) {
            s->headerFrame.clear();
        }
    }
    return BE_ERR_SUCCESSFUL;
}

LAME_ENC_EXPORT BE_ERR beCloseStream(HBE_STREAM stream) {
    std::shared_ptr<Stream> s;
    {
        Registry& r = TheRegistry();
        std::lock_guard guard(r.lock);
        auto it = r.streams.find(stream);
        if (it == r.streams.end()) {
            return BE_ERR_INVALID_HANDLE;
        }
        s = std::move(it->second);
        r.streams.erase(it);
    }
    std::lock_guard guard(s->lock);
    if (!s->headerFrame.empty()) {
        KeepHeader(std::move(s->headerFrame), s->bytesOut);
    }
    return BE_ERR_SUCCESSFUL;
}

LAME_ENC_EXPORT void beVersion(BeVersion* version) {
    if (version == nullptr) {
        return;
    }
    BeVersion v;
    std::memset(&v, 0, sizeof v);
    v.dllMajor = QUILLET_VERSION_MAJOR;
    v.dllMinor = QUILLET_VERSION_MINOR;
    lame_version_t engine;
    get_lame_version_numerical(&engine);
    v.engineMajor = static_cast<BYTE>(engine.major);
    v.engineMinor = static_cast<BYTE>(engine.minor);
    v.alphaLevel = static_cast<BYTE>(engine.alpha);
    v.betaLevel = static_cast<BYTE>(engine.beta);
    BuildDate(v);
    CopyText(v.homepage, sizeof v.homepage, get_lame_url());
    std::memcpy(version, &v, sizeof v);
}

LAME_ENC_EXPORT BE_ERR beWriteVBRHeader(const char* mp3Path) {
    if (mp3Path == nullptr) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    const std::thread::id self = std::this_thread::get_id();
    if (std::none_of(r.headers.begin(), r.headers.end(),
                     [&](const PendingHeader& h) { return h.thread == self; })) {
        return BE_ERR_SUCCESSFUL;  // the stream asked for no header
    }
    FileDescriptor file(::open(mp3Path, O_RDWR | O_CLOEXEC));
    struct stat info;
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    // The newest frame of this thread whose reserved space the file still begins with (a frame
    // of the same size, zero after its 4-byte header); a stream that produced exactly the
    // file's bytes is taken first.
    auto fits = [&](const PendingHeader& h) {
        if (h.thread != self || h.frame.size() < 4 || h.frame.size() > fileSize) {
            return false;
        }
        std::vector<unsigned char> head(h.frame.size());
        return ReadAllAt(file.get(), head.data(), head.size(), 0) &&
               std::equal(head.begin(), head.begin() + 3, h.frame.begin()) &&
               std::all_of(head.begin() + 4, head.end(), [](unsigned char b) { return b == 0; });
    };
    auto chosen = r.headers.end();
    for (auto it = r.headers.rbegin(); it != r.headers.rend(); ++it) {
        if (fits(*it) && (chosen == r.headers.end() || it->bytes == fileSize)) {
            chosen = std::prev(it.base());
            if (it->bytes == fileSize) {
                break;
            }
        }
    }
    if (chosen == r.headers.end()) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    const bool ok = WriteAllAt(file.get(), chosen->frame.data(), chosen->frame.size(), 0);
    r.headers.erase(chosen);
    return ok ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_FORMAT_PARAMETERS;
}

LAME_ENC_EXPORT void bePortInformation(BePortInformation* info) {
    if (info == nullptr) {
        return;
    }
    BePortInformation p;
    std::memset(&p, 0, sizeof p);
    p.size = kPortInfoSize;
    p.vbrSupported = 1;
    CopyText(p.name, sizeof p.name, "LAME MP3 encoder");
    CopyText(p.homepage, sizeof p.homepage, "built with Quillet (plugins/lame_enc)");
    CopyText(p.author, sizeof p.author, "The Quillet project");
    std::memcpy(info, &p, sizeof p);
}
