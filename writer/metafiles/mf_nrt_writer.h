#pragma once
// A clip's non-real-time metadata document (M01.XML): built from the recording's master metadata,
// either over the record the source clip brought or from scratch, and read back for its duration,
// UMID, LTC change table and typical user bits.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writer/metafiles/mf_clip_info_writer.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_nrt_meta_base.h"
#include "writer/metafiles/mf_stream_writer.h"
#include "writer/metafiles/rec_master_meta.h"

namespace NorlWriter {

// Change points as the master metadata keeps them (little-endian, native widths):
// LTC 16 bytes {frame count int64, packed LTC uint32, status int32};
// basic UMID 48 bytes {frame count int64, value 32, status int32 at 40};
// when 24 bytes {frame count int64, value 8, status int32 at 16};
// where and who 24 bytes {frame count int64, value 12, status int32 at 20};
// KLV 264 bytes {frame count int32, key 16, length byte at 20, value at 21 (at most 236), status int32 at 260}.
struct NrtLtcPoint {
    std::uint64_t frameCount = 0;
    std::uint32_t value = 0;
    std::int32_t status = 0;
};
struct NrtUmidPoint {
    std::uint64_t frameCount = 0;
    std::vector<std::uint8_t> value;
    std::int32_t status = 0;
};
struct NrtKlvPoint {
    std::uint64_t frameCount = 0;
    std::uint8_t key[16] = {};
    std::vector<std::uint8_t> value;
    std::int32_t status = 0;
};

// The flat clip record of the clip-information document and what this document adds to it.
struct ClipNrtRecord {
    StructTRUVKOBMasterMetadataEx clip;
    MasterMetadata::MXFTimestamp creationDate;
    std::uint64_t duration = 0;
    std::uint32_t aspectNumerator = 0, aspectDenominator = 0;
    std::int32_t audioPort[8] = {};
    std::string modelName, serialNo, softwareVersion;
    std::vector<NrtLtcPoint> ltc;
    std::uint8_t typicalUbit[8] = {};
    std::vector<NrtUmidPoint> basic, when, where, who;
    std::vector<NrtKlvPoint> klv;
};

std::uint32_t fillClipNrtRecord(MasterMetadata::TRUVKOBMasterMetadataEx& meta, ClipNrtRecord& out);

class ClipNRTMetaStreamWriterImpl : public NRTMetaImplBase {
public:
    std::uint32_t init(MasterMetadata::TRUVKOBMasterMetadataEx& meta);
    // Entries in the master metadata's 16-byte LTC layout.
    std::uint32_t getLtcChangeTable(std::vector<std::array<std::uint8_t, 16>>& out) const;
    std::uint32_t getTypicalUbit(std::uint8_t out[8]) const;

private:
    void buildFromSource(const ClipNrtRecord& record, const MasterMetadata::_NrtMetaData& source,
                         std::int32_t umidMode);
    void buildNew(const ClipNrtRecord& record);
};

class ClipNRTMetaStreamWriter : public NRTMetaDocStreamWriter {
public:
    ClipNRTMetaStreamWriter()
        : NRTMetaDocStreamWriter(kClipNrtMetaWriter, std::make_unique<ClipNRTMetaStreamWriterImpl>()) {}
    std::uint32_t init(MasterMetadata::TRUVKOBMasterMetadataEx& meta) { return recordResult(impl().init(meta)); }
    std::uint32_t getLtcChangeTable(std::vector<std::array<std::uint8_t, 16>>& out) {
        return recordResult(impl().getLtcChangeTable(out));
    }
    std::uint32_t getTypicalUbit(std::uint8_t out[8]) { return recordResult(impl().getTypicalUbit(out)); }
    ClipNRTMetaStreamWriterImpl& impl() const { return *static_cast<ClipNRTMetaStreamWriterImpl*>(getImpl()); }
};

}  // namespace NorlWriter
