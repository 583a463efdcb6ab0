#pragma once
// KLV layer of the header/footer engine: BER lengths, the set key table, essence container labels
// and the codec classes shared with the creation side.

#include <cstddef>
#include <cstdint>

// Set kinds of the set key table that the code names.
enum : std::int32_t {
    MXF_KIND_UNKNOWN = 1,
    MXF_KIND_HEADER_PP = 2,
    MXF_KIND_FOOTER_PP = 3,
    MXF_KIND_FILL = 4,
    MXF_KIND_PRIMER = 5,
    MXF_KIND_PREFACE = 6,
    MXF_KIND_IDENTIFICATION = 7,
    MXF_KIND_CONTENT_STORAGE = 8,
    MXF_KIND_ECD = 9,
    MXF_KIND_MATERIAL_PACKAGE = 10,
    MXF_KIND_SOURCE_PACKAGE = 11,
    MXF_KIND_TRACK = 12,
    MXF_KIND_SEQUENCE = 21,
    MXF_KIND_TIMECODE = 30,
    MXF_KIND_SOURCE_CLIP = 33,
    MXF_KIND_MULTIPLE_DESCRIPTOR = 40,
    MXF_KIND_CDCI = 41,
    MXF_KIND_MPEG2 = 42,
    MXF_KIND_GENERIC_PICTURE = 43,
    MXF_KIND_AES3 = 44,
    MXF_KIND_GENERIC_SOUND = 45,
    MXF_KIND_GENERIC_DATA = 46,
    MXF_KIND_ANC = 47,
    MXF_KIND_NRT = 48,
    MXF_KIND_INDEX = 49,
    MXF_KIND_SOUND_ELEMENT_KEY = 54,
    MXF_KIND_BODY_PP = 56,
    MXF_KIND_STATIC_TRACK = 58,
    MXF_KIND_FILL2 = 97,
    MXF_KIND_END = 98,
};

enum class MxfValueHandler : std::uint8_t { None, Pack, Primer, LocalSet, Skip };

struct MxfSetKeyEntry {
    std::int32_t kind;
    std::uint8_t key[16];
    MxfValueHandler handler;
};

// Bytes 0 to 6 and 8 to 15 equal; the version byte is not compared.
bool mxfKeyMatch(const std::uint8_t* a, const std::uint8_t* b);

// Decodes the BER length at p (at most `available` bytes read). 0 with the BER size and the length,
// or -1 for a null pointer, too few bytes or a long form whose bytes before the last four are not 0.
std::int32_t mxfBerDecode(const std::uint8_t* p, std::size_t available, std::uint32_t* berSize,
                          std::uint64_t* length);

// The length of the KLV's value and its address, or -1. `available` bounds the key and BER read.
std::int64_t mxfKlvNextLength(const std::uint8_t* klv, std::size_t available, const std::uint8_t** value);

// The engine's set key table entry of a key, or null (the kind-1 entry never matches).
const MxfSetKeyEntry* mxfFindSetKey(const std::uint8_t* key);
std::int32_t mxfSetKeyTableSize();

// Kind and reference flag from the set list's key table; kind 1 when the key is unknown.
std::int32_t mxfSetListKind(const std::uint8_t* key, std::uint8_t* refFlag);

struct MxfLabelMap {
    std::int32_t videoCodec, fps, audioKind, ecFlag;
};
// Applies one essence container label to the running values; false when no row matches.
bool mxfApplyEcLabel(const std::uint8_t* label, MxfLabelMap* map);

// Picture essence labels the codec checks compare against.
extern const std::uint8_t kMxfMpegEsLabel[16];
extern const std::uint8_t kMxfAvcEsLabel[16];
extern const std::uint8_t kMxfPrivatePictureLabel[16];

std::int32_t mxfGetCodecClassA(std::int32_t codec);
std::int32_t mxfGetCodecClassB(std::int32_t codec);
std::int32_t mxfGetCodecClassC(std::int32_t codec);
std::int32_t mxfIsRtMetaType(std::int32_t type);
std::int32_t mxfGetRtMetaClass(std::int32_t type);

inline std::uint64_t mxfBe(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}
inline bool mxfIn(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }
