#pragma once
// Format rules of the disc: frame-rate families, codec groups, channel counts, video lines, and
// the small code utilities the checks share.

#include <cstdint>

std::int32_t idxChkFpsMixed(std::int32_t fps, std::int32_t referenceFps);
// 1 same family, 2 different, 0 when a lies outside 2..8.
std::int32_t metaIsSameFpsFamily(std::int32_t a, std::int32_t b);
// 0 same group, META_MIX_FORMAT different groups, META_FAIL a codec outside every group.
std::int32_t idxChkVideoCodecGroup(std::int32_t codec, std::int32_t referenceCodec);
// 0, META_MIX_FORMAT or META_FAIL for clip channels c against reference channels r.
std::int32_t idxChkChannelMix(std::int32_t channels, std::int32_t referenceChannels, std::int32_t codec);

std::int32_t metaGetVHLine(std::int32_t codec, std::int32_t fps, std::int32_t* pixels, std::int32_t* lines);
std::int32_t metaGetLineClass(std::int32_t codec, std::int32_t fps);

// 0, or -1 when a character is not hexadecimal (it then counts as 0).
std::int32_t metaHexStrToBin(const char* text, std::int32_t byteCount, std::uint8_t* out);
// Four digits and a terminator, the number capped at 9999; -1 when it was above.
std::int32_t metaNumTo4Digits(std::uint32_t number, char out[5]);

// Acceptance of the two TESK formats: 1 off, 2 on; other values are refused and ignored.
void idxSetTESK19201080Enable(std::int32_t value);
void idxSetTESK1280720Enable(std::int32_t value);
std::int32_t idxGetTESK19201080Enable();
std::int32_t idxGetTESK1280720Enable();

// Reference-id bit map: 14 bytes and a count. Ids 1..99 and 10000..10003 are valid.
struct MetaReferIdMap {
    std::uint8_t* bits;
    std::uint16_t* count;
};
std::int32_t metaReferIdOn(MetaReferIdMap map, std::int32_t id);
std::int32_t metaReferIdExist(const std::uint8_t* bits, std::int32_t id);
