#pragma once
// The recording engine: pulls a clip edit unit by edit unit from its source, keeps up to 16 units
// queued so a duration adjustment can still take them back, and hands each one to the disc's
// stream writers through EngineOutput.

#include <cstdint>
#include <climits>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "writer/recording/rec_audio_shaping.h"
#include "writer/recording/rec_edit_unit_source.h"
#include "writer/recording/rec_engine_seam.h"
#include "truv/uuid.h"

namespace NorlWriter {

inline constexpr std::uint32_t kEngineDefault = 0x89000000;
inline constexpr std::uint32_t kEngineUnknownVideoType = 0x89000005;
inline constexpr std::uint32_t kEngineUnknownNext = 0x89000008;
inline constexpr std::uint32_t kEngineMaxRecordableFrame = 0x89000006;
inline constexpr std::uint32_t kEngineDurationOdd = 0x8900000a;
inline constexpr std::uint32_t kEnginePictureBook = 0x85000004;
inline constexpr std::uint32_t kEngineStdException = 0x8900000d;
inline constexpr std::uint32_t kEngineUnknownException = 0x8900000e;
inline constexpr std::size_t kEngineQueueDepth = 16;

enum VideoStreamKind : std::int32_t { kKindDV = 0, kKindD10 = 1, kKindHD = 2, kKindTESK = 3, kKindUnknown = -1 };
using MasterMetadata::getVideoStreamKind;

struct EditUnitRecord {
    std::uint64_t timecode = 0;
    BodyUmidRecord bodyUmid;
    TRUVSource2::Buffer dataItem;
    TRUVSource2::Buffer systemItemMetadata;
    std::int32_t dataItemLength = 0;
    std::vector<std::vector<std::uint8_t>> klvPackets;
    std::vector<TRUVSource2::Buffer> audio;
    TRUVSource2::Buffer picture;
};

// Real-time metadata type per edit unit; log receives the oversized data item length.
class RtMetaTypeState {
public:
    std::int32_t next(std::int32_t kind, const EditUnitRecord& e, const std::function<void(std::uint32_t)>& log = {});
    std::int32_t type() const { return m_type; }

private:
    std::int32_t choose(std::uint32_t length, const std::function<void(std::uint32_t)>& log);
    bool m_first = true;
    bool m_systemItemSeen = false;
    bool m_dataItemSteady = false;
    std::int32_t m_diLength = 0;
    std::int32_t m_type = 0;
};

// The stream writers and their file set. A non-zero answer is the failing code; step names it.
class EngineOutput {
public:
    virtual ~EngineOutput() = default;
    virtual std::uint32_t setup(const MasterMetadata::TRUVKOBMasterMetadata& master, std::int32_t kind,
                                std::string& step) = 0;
    virtual std::uint32_t frame(const EditUnitRecord& e, const std::uint8_t timecode[8], std::int32_t rtMetaType,
                                std::string& step) = 0;
    // End of the clip, before the queued units are written: the header/footer metadata for the
    // clip's frames.
    virtual std::uint32_t finalize(std::int64_t, std::string&) { return 0; }
    // After the last unit: close the writers and finish their headers and footers.
    virtual std::uint32_t finish(std::int64_t frames, std::string& step) = 0;
    // The clip's duration as finished; negative: the frames written.
    virtual std::int64_t duration() const { return -1; }
    // The clip's metadata files, once the duration was found recordable.
    virtual std::uint32_t metadataFiles(std::string&) { return 0; }
    // Repair of the volume after a failure while recording: 0 nothing to do, 1 rolled forward, 2 rolled
    // back, 3 failed.
    virtual std::int32_t repair() { return 0; }
    // The status of the repair a refused set-up ran; 0 when none ran.
    virtual std::int32_t setupRepairStatus() const { return 0; }
};

// The duration and per-clip audio rules the engine applies; empty members are not applied.
struct EngineRules {
    std::function<void(std::int32_t fps, std::int64_t duration)> checkDuration;
    // Makes each channel's bytes the clip's total across the queued buffers (oldest first).
    std::function<bool(std::int32_t fps, std::uint32_t bytesPerSample, std::int64_t frames, std::uint64_t written,
                       std::vector<TRUVSource2::Buffer>& queued)>
        fixClipEndAudio;
    // The most frames the clip may record on its volume (after the format check); throws for a
    // format without a recordable maximum. Empty: no limit.
    std::function<std::int64_t(const MasterMetadata::TRUVKOBMasterMetadata& master, std::int32_t kind)>
        maxRecordableFrames;
    // Where a regenerated timecode follows on from: the volume's last clip (all zero: nothing to
    // follow). Asked when the timecode is set up.
    std::function<void(std::uint8_t timecode[8])> previousClipTimecode;
};

class TRUVDriver2Impl : public TRUVDriver2 {
public:
    TRUVDriver2Impl(std::shared_ptr<TRUVSource2> source, std::unique_ptr<EngineOutput> output, EngineRules rules = {});
    void write() override;
    std::int64_t setupTimecode(std::int32_t fps, std::uint32_t dfMode, bool* dropFrame) override;
    void kill() override {}
    std::int32_t checkRepair() override;

    std::int64_t writtenFrames() const { return m_writtenFrames; }
    std::int64_t queuedFrames() const { return m_queuedFrames; }
    std::size_t queueLength() const { return m_queue.size(); }
    std::int32_t kind() const { return m_kind; }
    bool ended() const { return m_ended; }

private:
    friend struct EngineTestAccess;
    // Duration adjustment: drops the newest n queued units; n beyond the queue drops it all.
    void dropNewest(std::size_t n);
    void writeImpl();
    void setup();
    void editUnit();
    EditUnitRecord take();
    void frame(EditUnitRecord& e);
    void writeOldest();
    // True when a channel's sound was not a frame's length; *detail names the first such channel.
    bool shapeAudio(EditUnitRecord& e, RefusalDetail* detail);
    bool overRecordableFrames(std::uint64_t pictures);
    void endOfClip();

    std::shared_ptr<TRUVSource2> m_source;
    std::unique_ptr<EngineOutput> m_output;
    EngineRules m_rules;
    MasterMetadata::TRUVKOBMasterMetadata m_master;
    std::int32_t m_kind = kKindUnknown;
    std::uint32_t m_channels = 0;
    bool m_firstCall = true;
    bool m_ended = false;
    bool m_recordingInProgress = false;
    std::int64_t m_maxRecordableFrames = INT64_MAX;
    std::int64_t m_writtenFrames = 0;
    std::int64_t m_queuedFrames = 0;
    std::deque<EditUnitRecord> m_queue;
    std::vector<std::uint64_t> m_audioBytes;
    RtMetaTypeState m_rtMeta;
    TimecodeRegenerator m_timecode;
};

}  // namespace NorlWriter
