/*
 * Lays real-time metadata out in equal slots and keeps a record of the frames inside the clip
 * window, from which the change tables are built. RTMetaAnnulusStreamWriter hands its calls on to
 * RTMetaAnnulusStreamWriterImpl, which holds the state. After create(), a frame arrives as
 * realTimeMetadata() with its timecode and body UMID, followed by KLVPacketMetadata(), which ends
 * the frame. When the frames are in, close() comes first and createChangeTable() after it.
 */
#pragma once
// The real-time metadata file's stream writer: one fixed slot per frame, the per-frame change
// points of the clip window, and the clip's change tables at the end.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "writer/base/Util.h"
#include "writer/metafiles/mf_umid_builder.h"
#include "writer/recording/annulus_stream_writer.h"
#include "writer/recording/rec_header_footer.h"

struct NrtMeta;

namespace NorlWriter {

inline constexpr std::uint32_t kRtMetaBadPacket = 0x85000007;
inline constexpr std::uint32_t kRtMetaUmid = 0x85000008;
inline constexpr std::uint32_t kRtMetaUmidWhere = 0x85000009;
inline constexpr std::uint32_t kRtMetaUmidWhen = 0x8500000A;
inline constexpr std::uint32_t kRtMetaLtc = 0x8500000C;
inline constexpr std::uint32_t kRtMetaKlv = 0x8500000B;
inline constexpr std::size_t kKlvValueBuffer = 252;

// One frame inside the clip window.
struct ChangePointRecord {
    // Counted from the start of the clip window, not of the recording: when the clip begins at
    // frame 1, that frame has offset 0.
    std::int32_t frameOffset = 0;
    std::uint8_t timecode[8] = {};
    std::uint8_t basic[32] = {};
    std::uint8_t when[8] = {};
    std::uint8_t where[12] = {};
    std::uint8_t who[12] = {};
};

using KlvPacket = std::vector<std::uint8_t>;

class RTMetaAnnulusStreamWriterImpl : public AnnulusStreamWriterImpl {
public:
    explicit RTMetaAnnulusStreamWriterImpl(AnnulusFileIO::AnnulusWriteManager& manager);
    ~RTMetaAnnulusStreamWriterImpl() override;
    const wchar_t* logClass() const override { return L"RTMetaAnnulusStreamWriterImpl"; }
    std::uint32_t create(MasterMetadata::TRUVKOBMasterMetadataEx* meta, Util::SyncBase* engineMutex) override;
    std::uint32_t close() override;
    std::uint32_t pictureDivideAllocation(std::uint64_t frames) override;
    std::uint32_t Footer() override { return 0; }
    std::uint32_t Header() override;
    std::uint64_t getAnnulusBytes(std::uint64_t frames) override;
    // Widened to 64 bits before the multiplication, so a long recording does not wrap; 5 frames of
    // 6144 bytes give 30720.
    std::uint64_t getFrameBytes(std::uint64_t frames) override { return std::uint64_t{m_slotSize} * frames; }

    // timecode: the frame's 8 bytes, normalised in place.
    std::uint32_t realTimeMetadata(std::uint8_t timecode[8], truv::UMID& bodyUmidSource,
                                   std::uint64_t dataItemLength, std::uint64_t systemItemLength);
    std::uint32_t KLVPacketMetadata(const std::vector<KlvPacket>& packets);
    std::uint32_t createChangeTable();

    std::uint32_t slotSize() const { return m_slotSize; }
    const std::vector<ChangePointRecord>& records() const { return m_records; }

protected:
    AnnulusFileIO::AnnulusFileWriter* fileWriter() override { return m_file; }

private:
    bool inWindow(std::uint64_t position) const;
    std::uint32_t detectChangePoints(std::int64_t pages);
    void copyChangeTables();
    AnnulusFileIO::RTMetaFileWriter* m_file = nullptr;
    std::uint32_t m_inWindow = 0;
    CMakeHeaderFooter m_maker;
    NrtMeta* m_nrt = nullptr;
    std::vector<ChangePointRecord> m_records;
    Util::CriticalSection m_lock;
    std::int32_t m_fps = 0;
    bool m_halfRate = false;
    // Bytes one frame takes in the body. At 50 frames a second the slot is half of this, 3072, so
    // create() has to settle it before the first frame is laid out.
    std::uint32_t m_slotSize = 6144;
    std::uint64_t m_lastDataItem = 0;
    std::uint8_t m_bodyUmid[64] = {};
    // What the body UMID maker reads of the clip; declared before the maker that refers to it.
    std::unique_ptr<UmidBuilderMaster> m_umidMaster;
    // Members are destroyed in reverse order of declaration, so the builder goes before the master
    // it refers to.
    std::unique_ptr<UmidBuilder> m_umidBuilder;
};

class RTMetaAnnulusStreamWriter : public AnnulusStreamWriter {
public:
    explicit RTMetaAnnulusStreamWriter(AnnulusFileIO::AnnulusWriteManager& m)
        : AnnulusStreamWriter(std::make_unique<RTMetaAnnulusStreamWriterImpl>(m)) {}
    std::uint32_t realTimeMetadata(std::uint8_t timecode[8], truv::UMID& umid, std::uint64_t dataItemLength,
                                   std::uint64_t systemItemLength) {
        return rt().realTimeMetadata(timecode, umid, dataItemLength, systemItemLength);
    }
    std::uint32_t KLVPacketMetadata(const std::vector<KlvPacket>& packets) { return rt().KLVPacketMetadata(packets); }
    std::uint32_t createChangeTable() { return rt().createChangeTable(); }

private:
    // The cast is unchecked. It holds because the constructor hands the base an
    // RTMetaAnnulusStreamWriterImpl, so m_impl must not be exchanged for another kind of writer.
    RTMetaAnnulusStreamWriterImpl& rt() { return static_cast<RTMetaAnnulusStreamWriterImpl&>(*m_impl); }
};

}  // namespace NorlWriter
