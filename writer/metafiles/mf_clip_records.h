#pragma once
// The flat records the clip and component documents are written from, filled from the master
// metadata of a recording or a component.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/rec_master_meta.h"

namespace NorlWriter {

// A metadata entry of the clip: its type code and, for code 0, its own type text.
struct ClipMetaEntry {
    std::int32_t type = 0;
    wchar_t unknownType[32] = {};
};

struct StructTRUVKOBMasterMetadataEx {
    std::uint8_t major[2] = {};
    std::uint8_t minor[2] = {};
    std::uint8_t dropFrame = 0;
    std::uint8_t materialUmid[33] = {};  // the material package UMID, 32 bytes used
    char16_t companyName[4] = {};
    char16_t productName[4] = {};
    char16_t versionString[4] = {};
    MasterMetadata::MXFTimestamp creationDate;
    MasterMetadata::MXFTimestamp modifiedDate;
    std::int64_t duration = 0;
    std::int32_t playable = 0;
    std::uint8_t videoUmid[32] = {};
    std::int32_t videoType = 0;  // master metadata video type
    std::int32_t fps = 0;        // FpsType
    std::int32_t aspectRatio[2] = {};
    std::int64_t videoClipBegin = 0;
    std::int64_t videoClipEnd = 0;
    std::uint8_t singleSequence = 0, constantBFrames = 0, lowDelay = 0, closedGOP = 0, identicalGOP = 0;
    std::uint16_t maxGOP = 0;
    std::uint16_t bPictureCount = 0;
    std::uint8_t profileAndLevel = 0;
    std::uint8_t halfVerticalResolution = 0;
    std::int32_t discAudioSamplingRate[2] = {};
    std::uint32_t discChNum = 0;
    std::int32_t quantizationBits = 0;
    std::uint8_t fixedChannelStatus[8][24] = {};
    std::uint8_t audioUmid[8][32] = {};
    std::int32_t audioType[8] = {};     // audio codec type per channel
    std::int32_t audioRecPort[8] = {};  // 7 "MXF" for recorded channels, 8 "OTHERS" for the rest
    std::uint8_t subStreamUmid[32] = {};
    std::int64_t subStreamClipBegin = 0;
    std::int32_t metaNumber = 0;
    ClipMetaEntry meta[3];
    std::int32_t rtMetaType = 0;
    wchar_t rtMetaUnknownType[86] = {};
    std::int64_t startTimecode = 0;
    std::uint8_t modelName[32] = {};
    std::uint8_t serialNo[64] = {};
    std::uint8_t norlVersion[32] = {};
    // The recording's tables and the clip id, as the master metadata keeps them.
    wchar_t clipId[6] = {};
    std::vector<std::array<std::uint8_t, 16>> ltcChanges;
    MasterMetadata::MasterMetadataExLists bodyUmidTables;
    std::vector<std::array<std::uint8_t, 264>> klvPackets;
    TimecodeValue videoIn, videoOut, subStreamIn, subStreamOut;
};

struct ClipRecordResult {
    bool halved = false;
    bool dropFrame = false;
};

// Copies the clip's master metadata into the record, with the timecodes of its documents.
ClipRecordResult toClipInfoRecord(MasterMetadata::TRUVKOBMasterMetadataEx& meta, StructTRUVKOBMasterMetadataEx& out);

}  // namespace NorlWriter
