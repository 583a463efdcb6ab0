/*
 * Builds one fixed metadata object through its setters and offers the picture and general bytes
 * that tests expect to find in the stored documents.
 */
#pragma once
// A recorded clip's master metadata as the clip-end tests build it: an MPEG-2 HD long-GOP clip of
// 50 frames at 25p, two channels, one picture and general metadata.

#include <array>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

#include "writer/metafiles/rec_master_meta.h"

namespace clipendtest {

// The length is given because the literal contains zero bytes, at which a plain C string would
// end.
inline const std::string kPictures("\x01\0\0\0\0\0\0\0\0\0\x01\0\0\xF0\x49\x82", 16);
inline const std::string kGeneral("\x06\x0E\x2B\x34\x02\x53\x01\x01", 8);

// Packs a 24-byte entry: marker at byte 0, size at 4, offset at 16, in the machine's byte order,
// with the rest zero.
inline std::array<std::uint8_t, 24> picture(std::uint8_t marker, std::uint32_t size, std::uint64_t offset) {
    std::array<std::uint8_t, 24> r{};
    r[0] = marker;
    std::memcpy(&r[4], &size, 4);
    std::memcpy(&r[16], &offset, 8);
    return r;
}

inline MasterMetadata::TRUVKOBMasterMetadataEx hdClip(std::uint32_t discChannels = 2) {
    MasterMetadata::TRUVKOBMasterMetadataEx meta;
    std::uint8_t umid[32];
    // Bytes run from 0x10 to 0x2F without a repeat, so shifted or shortened UMID text is
    // noticeable.
    for (int i = 0; i < 32; ++i) umid[i] = static_cast<std::uint8_t>(0x10 + i);
    meta.setMaterialPackageUID(umid);
    meta.setVideoUmid(umid);
    meta.setSubStreamUmid(umid);
    // Fills all eight slots, so discChannels can be raised to 8 without leaving a UMID unset.
    for (int k = 0; k < 8; ++k) meta.setDiscAudioUmid(umid, k);
    meta.setType(static_cast<MasterMetadata::VideoCodecType>(9));
    meta.setFps(static_cast<MasterMetadata::FpsType>(6));
    meta.setChNum(2);
    meta.setDiscChNum(discChannels);
    meta.setDiscQuantizationBits(24);
    meta.setAspectRatio({16, 9});
    meta.setDuration(50);
    meta.setCreationDate({2026, 12, 16, 5, 0, 0, 0});
    std::wcscpy(meta.targetIdText, L"C0001");
    meta.picturePointerTable.entries = {picture(1, 150000, 65536)};
    meta.setGmData(reinterpret_cast<const std::uint8_t*>(kGeneral.data()), static_cast<std::int32_t>(kGeneral.size()));
    return meta;
}

}  // namespace clipendtest
