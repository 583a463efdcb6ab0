#pragma once
// The MPEG-2 long-GOP picture parser: checks the GOP structure of each access unit and fills the
// clip's picture pointer table in display order.

#include <array>
#include <cstdint>
#include <vector>
#include "writer/base/Util.h"
#include "writer/metafiles/pict_manager.h"

namespace MasterMetadata {
class TRUVKOBMasterMetadataEx;
}

namespace NorlWriter {

// One picture pointer entry as it is stored: 24 bytes.
struct PicturePointerEntry {
    std::uint8_t gopStart = 0;
    std::uint32_t accessUnitSize = 0;
    std::uint8_t typeCode = 0;  // 0 I, 1 B of a closed GOP before its I, 2 P, 3 B
    std::uint64_t position = 0;

    std::array<std::uint8_t, 24> toBytes() const;
    static PicturePointerEntry fromBytes(const std::array<std::uint8_t, 24>& bytes);
};

inline constexpr std::uint8_t kPictureI = 0, kPictureClosedB = 1, kPictureP = 2, kPictureB = 3;

class CParseMpeg {
public:
    static constexpr int kSlots = 15;

    CParseMpeg() { reset(); }
    CParseMpeg(const CParseMpeg&) = delete;
    CParseMpeg& operator=(const CParseMpeg&) = delete;

    void reset();

    // typeCode keeps the caller's value when no picture header is found.
    bool GetPicturePointerData(const std::uint8_t* data, std::uint64_t length,
                               MasterMetadata::TRUVKOBMasterMetadataEx& meta, std::uint8_t& typeCode,
                               std::uint16_t& temporalReference, bool& firstOfGop);
    bool SetPicturePointerData(const std::uint8_t* data, std::uint64_t length,
                               MasterMetadata::TRUVKOBMasterMetadataEx& meta, std::uint64_t position,
                               Util::Event* const* event);
    bool FlushPicturePointerData(std::vector<std::array<std::uint8_t, 24>>& table,
                                 MasterMetadata::TRUVKOBMasterMetadataEx& meta, Util::Event* const* event);

    struct SequenceHeader {
        std::uint16_t horizontalSize = 0, verticalSize = 0;
        std::uint8_t aspectRatio = 0, frameRate = 0;
        std::uint32_t bitRate = 0;
        bool read = false;
    };
    const SequenceHeader& sequenceHeader() const { return m_seq; }
    std::int32_t maxPCount() const { return m_maxP; }
    std::int64_t bBeforeI() const { return m_bBeforeI; }

private:
    struct Slot {
        PicturePointerEntry entry;
        bool present = false;
    };
    struct Walk {
        bool record = false;  // error points and logs
        bool ok = true;
        bool pictureFound = false;
        std::uint64_t position = 0;
        Util::Event* const* event = nullptr;
    };

    void walk(const std::uint8_t* data, std::uint64_t length, MasterMetadata::TRUVKOBMasterMetadataEx& meta, Walk& w);
    void violate(Walk& w, std::uint8_t number);
    bool picture(const std::uint8_t* p, std::uint64_t rest, std::uint64_t length, Walk& w);
    std::uint64_t sequenceHeaderLength(const std::uint8_t* p, std::uint64_t rest);
    void gopHeader(const std::uint8_t* p, Walk& w);
    bool flushGop();
    bool settleBBeforeI(MasterMetadata::TRUVKOBMasterMetadataEx& meta, Util::Event* const* event, bool record);

    PicturePointerEntry m_current;
    SequenceHeader m_seq;
    struct Gop {
        std::uint8_t dropFrame = 0, hours = 0, minutes = 0, seconds = 0, pictures = 0;
        bool closed = false, brokenLink = false;
        std::int32_t iCount = 0, pCount = 0, consecutiveB = 0, pictureCount = 0;
    } m_gop;
    std::array<Slot, kSlots> m_slots{};
    std::array<PicturePointerEntry, kSlots> m_staging{};
    std::uint16_t m_temporalReference = 0;
    std::uint8_t m_codingType = 0;
    std::vector<std::array<std::uint8_t, 24>>* m_table = nullptr;
    bool m_gopSeen = false, m_firstGopPending = true, m_firstGopClosed = false, m_bCountPending = true;
    bool m_maxPSet = false;
    std::int64_t m_bBeforeI = 0;
    std::int32_t m_maxP = -1;
};

// The parser as the picture manager classifies pictures with it, over the manager's copy of the clip's record.
class MpegPictureClassifier : public PicturePointerParser {
public:
    bool getPicturePointerData(const std::uint8_t* data, std::uint64_t length, std::int32_t mode,
                               MasterMetadata::TRUVKOBMasterMetadataEx& master, std::uint8_t& pictureType,
                               std::uint32_t& temporalReference, bool& firstOfGop) override;

private:
    CParseMpeg m_parser;
};

}  // namespace NorlWriter
