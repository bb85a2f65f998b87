// Binary interface of an MP3 encoder plug-in: the packed little-endian records and the entry
// points it exports by name with the C calling convention. Shared by the plug-in and by the
// program's loader, so both sides see one layout.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace beenc {

using DWORD = std::uint32_t;
using BOOL = std::uint32_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using HBE_STREAM = unsigned long;  // pointer size
using BE_ERR = std::uint32_t;

inline constexpr BE_ERR BE_ERR_SUCCESSFUL = 0;
// Returned for an unknown form; a bad value inside a known form gives the next code instead.
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT = 1;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 2;
// The plug-in also answers this when lame_init gives no encoder.
inline constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 3;
// beEncodeChunk also returns this once beDeinitStream has flushed the stream, although the handle
// stays open until beCloseStream.
inline constexpr BE_ERR BE_ERR_INVALID_HANDLE = 4;
inline constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 5;

inline constexpr DWORD BE_CONFIG_MP3 = 0;
inline constexpr DWORD BE_CONFIG_LAME = 256;

// Channel modes of both configuration forms.
inline constexpr LONG BE_MP3_MODE_STEREO = 0;
inline constexpr LONG BE_MP3_MODE_JSTEREO = 1;
inline constexpr LONG BE_MP3_MODE_DUALCHANNEL = 2;
// The caller still passes interleaved stereo in this mode, since the encoder is always set up with
// two input channels.
inline constexpr LONG BE_MP3_MODE_MONO = 3;

// VBR methods of the LAME form.
inline constexpr INT VBR_METHOD_NONE = -1;
inline constexpr INT VBR_METHOD_DEFAULT = 0;
// The only method that selects vbr_rh; the other five all select vbr_mtrh.
inline constexpr INT VBR_METHOD_OLD = 1;
inline constexpr INT VBR_METHOD_NEW = 2;
inline constexpr INT VBR_METHOD_MTRH = 3;
// This value alone does not give an average bit rate: a nonzero abrBitrate does, whatever the
// method says.
inline constexpr INT VBR_METHOD_ABR = 4;

inline constexpr DWORD kLameConfigVersion = 1;
// The 4-byte form plus the 327-byte LAME form, the larger member of the union.
inline constexpr DWORD kConfigSize = 331;
inline constexpr DWORD kVersionSize = 265;
inline constexpr DWORD kPortInfoSize = 588;

#pragma pack(push, 1)

// Packing puts the two-byte bitrate right after the one-byte mode, at an odd offset, so read
// fields through the record and not through ordinary pointers to them.
struct BeConfigMp3 {   // form 0: constant bit rate
    DWORD sampleRate;  // 44100 or 48000 (or 32000)
    BYTE mode;         // BE_MP3_MODE_*
    WORD bitrate;      // kbit/s
    BOOL privateBit;
    BOOL crc;
    BOOL copyright;
    BOOL original;
};

struct BeConfigLame {     // form 256: LHV1
    DWORD structVersion;  // 1
    // The plug-in accepts 88 (the fields before reserved, plus 4 for the form) up to 331, and
    // refuses other sizes.
    DWORD structSize;     // 331
    DWORD sampleRate;
    // At 0 the plug-in keeps the input rate for MPEG-1 and halves an MPEG-1 input rate for MPEG-2,
    // so 44100 becomes 22050. A nonzero rate must belong to the version in mpegVersion.
    DWORD resampleRate;  // 0: the encoder decides
    LONG mode;           // BE_MP3_MODE_*
    // Zero means no minimum under VBR but is refused for a constant bit rate.
    DWORD bitrate;       // CBR bit rate, or the VBR minimum
    DWORD maxBitrate;    // VBR maximum
    // Only 1, 2 and 5 set a quality in the plug-in; other values leave the encoder's default.
    LONG preset;
    DWORD mpegVersion;  // 1: MPEG-1, 0: MPEG-2
    DWORD psyModel;
    DWORD emphasis;
    BOOL privateBit;
    BOOL crc;
    BOOL copyright;
    BOOL original;
    BOOL writeVbrHeader;
    BOOL enableVbr;
    // Checked whenever enableVbr is set, so it must be in range even if abrBitrate takes over.
    INT vbrQuality;    // 0 (best) to 9
    // Accepted from 8000 to 320000 and cut to whole kbit/s: 128500 becomes 128.
    DWORD abrBitrate;  // bit/s; 0: use the VBR quality
    INT vbrMethod;     // VBR_METHOD_*
    BOOL noBitReservoir;
    BYTE reserved[243];
};

// form tells which union member is valid. The record has its full size with either form, so a
// short MP3 form leaves the rest of the union unused.
struct BeConfig {
    DWORD form;  // BE_CONFIG_MP3 or BE_CONFIG_LAME
    union {
        BeConfigMp3 mp3;
        BeConfigLame lame;
    } format;
};

struct BeVersion {
    BYTE dllMajor;
    BYTE dllMinor;
    BYTE engineMajor;
    BYTE engineMinor;
    BYTE day;
    BYTE month;
    WORD year;
    // Holds at most 128 characters and the terminator; the plug-in cuts longer text to fit.
    char homepage[129];
    BYTE alphaLevel;
    BYTE betaLevel;
    // beVersion clears the whole record and does not set this, so it reads 0.
    BYTE mmxEnabled;
    BYTE reserved[125];
};

// The plug-in copies out the full record without reading size first, so the caller must provide
// all 588 bytes.
struct BePortInformation {
    DWORD size;  // 588
    BOOL vbrSupported;
    char name[65];
    char homepage[257];
    char author[258];
};

#pragma pack(pop)

// Fields cross between program and plug-in as raw memory with no byte swapping, so a big-endian
// build has to stop here.
static_assert(std::endian::native == std::endian::little, "the records are little-endian");
static_assert(sizeof(BeConfig) == kConfigSize);
static_assert(offsetof(BeConfig, format) == 4);
static_assert(offsetof(BeConfig, format.mp3.sampleRate) == 4);
static_assert(offsetof(BeConfig, format.mp3.mode) == 8);
// Without packing this would be 10, and privateBit would follow at 12. Offsets here count from the
// start of BeConfig, 4 more than within the form itself.
static_assert(offsetof(BeConfig, format.mp3.bitrate) == 9);
static_assert(offsetof(BeConfig, format.mp3.privateBit) == 11);
static_assert(offsetof(BeConfig, format.mp3.crc) == 15);
static_assert(offsetof(BeConfig, format.mp3.copyright) == 19);
static_assert(offsetof(BeConfig, format.mp3.original) == 23);
static_assert(offsetof(BeConfig, format.lame.structVersion) == 4);
static_assert(offsetof(BeConfig, format.lame.structSize) == 8);
static_assert(offsetof(BeConfig, format.lame.sampleRate) == 12);
static_assert(offsetof(BeConfig, format.lame.resampleRate) == 16);
static_assert(offsetof(BeConfig, format.lame.mode) == 20);
static_assert(offsetof(BeConfig, format.lame.bitrate) == 24);
static_assert(offsetof(BeConfig, format.lame.maxBitrate) == 28);
static_assert(offsetof(BeConfig, format.lame.preset) == 32);
static_assert(offsetof(BeConfig, format.lame.mpegVersion) == 36);
static_assert(offsetof(BeConfig, format.lame.psyModel) == 40);
static_assert(offsetof(BeConfig, format.lame.emphasis) == 44);
static_assert(offsetof(BeConfig, format.lame.privateBit) == 48);
static_assert(offsetof(BeConfig, format.lame.crc) == 52);
static_assert(offsetof(BeConfig, format.lame.copyright) == 56);
static_assert(offsetof(BeConfig, format.lame.original) == 60);
static_assert(offsetof(BeConfig, format.lame.writeVbrHeader) == 64);
static_assert(offsetof(BeConfig, format.lame.enableVbr) == 68);
static_assert(offsetof(BeConfig, format.lame.vbrQuality) == 72);
static_assert(offsetof(BeConfig, format.lame.abrBitrate) == 76);
static_assert(offsetof(BeConfig, format.lame.vbrMethod) == 80);
static_assert(offsetof(BeConfig, format.lame.noBitReservoir) == 84);
// Twenty-one 4-byte fields lie between the form and this point: 4 + 21 x 4 = 88.
static_assert(offsetof(BeConfig, format.lame.reserved) == 88);

// 140 + 125 = 265, an odd size that only packing allows, as the WORD would otherwise round it up
// to 266.
static_assert(sizeof(BeVersion) == kVersionSize);
static_assert(offsetof(BeVersion, year) == 6);
static_assert(offsetof(BeVersion, homepage) == 8);
static_assert(offsetof(BeVersion, alphaLevel) == 137);
static_assert(offsetof(BeVersion, betaLevel) == 138);
static_assert(offsetof(BeVersion, mmxEnabled) == 139);
static_assert(offsetof(BeVersion, reserved) == 140);

static_assert(sizeof(BePortInformation) == kPortInfoSize);
static_assert(offsetof(BePortInformation, vbrSupported) == 4);
static_assert(offsetof(BePortInformation, name) == 8);
static_assert(offsetof(BePortInformation, homepage) == 73);
// Each text starts where the one before ends: 8 + 65 = 73, then 73 + 257 = 330. Resizing one moves
// all that follow and breaks the layout for plug-ins already built.
static_assert(offsetof(BePortInformation, author) == 330);

// The entry points, as the loader resolves them.
using BeInitStreamFn = BE_ERR (*)(BeConfig* config, DWORD* samples, DWORD* bufferSize,
                                  HBE_STREAM* stream);
using BeEncodeChunkFn = BE_ERR (*)(HBE_STREAM stream, DWORD samples, const std::int16_t* pcm,
                                   BYTE* output, DWORD* written);
using BeDeinitStreamFn = BE_ERR (*)(HBE_STREAM stream, BYTE* output, DWORD* written);
using BeCloseStreamFn = BE_ERR (*)(HBE_STREAM stream);
using BeVersionFn = void (*)(BeVersion* version);
using BeWriteVBRHeaderFn = BE_ERR (*)(const char* mp3Path);
using BePortInformationFn = void (*)(BePortInformation* info);

}  // namespace beenc
