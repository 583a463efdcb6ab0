#pragma once
// The process-wide frame book of the clip being recorded: picture types in display order,
// element sizes and annulus positions per stream, and the end handshake with the writer thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include "writer/base/Util.h"
#include "writer/metafiles/rec_master_meta.h"

// Classifies one MPEG-2 long-GOP access unit: picture type (0 I, 2 P, 3 B; left as preset
// when no picture header is found), temporal reference and whether it opens its GOP. The
// recording engine's MPEG parser implements it; its GOP flushes fill the metadata given.
class PicturePointerParser {
public:
    virtual ~PicturePointerParser() = default;
    virtual bool getPicturePointerData(const std::uint8_t* data, std::uint64_t length, std::int32_t mode,
                                       MasterMetadata::TRUVKOBMasterMetadataEx& master, std::uint8_t& pictureType,
                                       std::uint32_t& temporalReference, bool& firstOfGop) = 0;
};

class PictureManager {
public:
    static constexpr std::size_t kChannels = 8;

    struct VideoElement {
        std::uint64_t sizeWithoutFill;
        std::uint64_t sizeWithFill;
    };
    struct AnnulusRecord {
        std::int64_t video = -1;
        std::int64_t rtMeta = -1;
        std::array<std::int64_t, kChannels> audio{-1, -1, -1, -1, -1, -1, -1, -1};
        std::int64_t spare = -1;
    };

    using ParserFactory = std::function<std::unique_ptr<PicturePointerParser>()>;

    static PictureManager& instance();
    // Where each clip's MPEG parser comes from; without one MPEG pictures are refused.
    static void setParserFactory(ParserFactory factory);
    static bool hasParserFactory();

    void resetForClip(const MasterMetadata::TRUVKOBMasterMetadataEx& master);
    void clear();
    bool setPicture(const std::uint8_t* bytes, std::uint64_t length);
    std::uint64_t getFrameCount() const { return m_frameCount.load(std::memory_order_relaxed); }
    void startAnnulus();
    void notifyVideoPosition(std::int64_t position);
    void notifyRTMetaPosition(std::int64_t position);
    void notifyAudioPosition(std::int64_t position, std::int32_t channel);
    void notifyVideoElement(std::uint64_t sizeWithFill, std::uint64_t sizeWithoutFill);
    void notifyAudioElement(std::int32_t channel, std::uint64_t size);
    void notifyRTMetaElement(std::uint64_t size);
    void notifyEnd();
    void notifyAnnulusWritten(std::int32_t annulus);
    void notifyWriterAbort();
    // The volume takes no further annulus: the clip ends cut for size.
    void notifySizeLimit();
    // 1 writer aborted, 2 size limit, 3 duration cut fixed, 4 audio cut fixed, 0 otherwise.
    std::int32_t waitTruncateReason();
    // The clip's outcome at its end: 0 complete, 1 failed, 2 cut for size, 3 cut for duration, 4 cut
    // for audio.
    std::int32_t getResultStatus();
    bool isStopping();
    bool isCutFixed();
    bool isDurationCutPending();
    bool isAudioCutPending();
    bool getCutPositions(std::uint64_t& first, std::uint64_t& second);
    // A frame while a cut is pending: n becomes 0 and the cut moves on (pending for duration to
    // fixed, for an I or P picture to fixed once the last picture is one, for audio to fixed);
    // false in any other state.
    bool notifyDurAdd(std::int64_t& n);
    // The end of the clip while a duration cut is pending: n becomes the trailing frames to drop so
    // that the clip ends on an I or P picture (at most two back) after an even count of frames and
    // the cut is fixed; false, with a log line, when no such picture is there or no cut
    // is pending.
    bool notifyDurEOF(std::int64_t& n);

    // Read-only views for the metadata writers and tests; taken under the lock.
    std::vector<std::uint8_t> pictureTypes();
    std::vector<VideoElement> videoElements();
    std::map<std::int32_t, AnnulusRecord> annulusPositions();
    std::uint64_t byteTotal(std::size_t stream);  // 0 video, 1 real-time metadata, 2.. audio channels
    std::uint64_t elementCount(std::size_t stream);
    std::int32_t channelCount();
    bool isDoubleRate();
    std::int32_t annulusCount();

private:
    friend struct PictureManagerTestAccess;
    // Tests only: a fresh instance in place of the process-wide one.
    static void resetForTest();
    // Tests only: the outcome every clip reports until reset with -1 (nothing in this road cuts a
    // clip, so the cuts are reached from here).
    static void setResultStatusForTest(std::int32_t status);
    // Tests only: the duration state of the clip being recorded (no operation here sets one).
    void setDurationStateForTest(std::int32_t status);
    PictureManager() = default;
    static std::unique_ptr<PictureManager>& holder();
    void notifyPosition(std::size_t stream, std::int64_t position);
    bool channelInRange(std::int32_t channel, const wchar_t* function);

    Util::CriticalSection m_lock;
    Util::Event m_endEvent{false, false};
    bool m_sizeLimit = false;
    bool m_writerAborted = false;
    bool m_endRequested = false;
    std::int32_t m_channelCount = 0;
    bool m_doubleRate = false;
    std::int32_t m_lastAnnulus = 0;
    std::atomic<std::uint64_t> m_frameCount{0};
    std::int32_t m_annulusCount = 0;
    std::uint64_t m_rtMetaCount = 0;
    std::unique_ptr<PicturePointerParser> m_parser;
    MasterMetadata::TRUVKOBMasterMetadataEx m_master;
    std::uint64_t m_gopStartFrame = 0;
    std::vector<std::uint8_t> m_pictureTypes;
    std::vector<VideoElement> m_videoElements;
    std::vector<std::uint64_t> m_rtMetaElements;
    std::array<std::vector<std::uint64_t>, kChannels> m_audioElements;
    std::array<std::uint64_t, 2 + kChannels> m_byteTotals{};
    std::array<std::int32_t, 2 + kChannels> m_segmentCounters{};
    std::map<std::int32_t, AnnulusRecord> m_annulusPositions;
    std::int32_t m_status = 0;
    std::uint64_t m_cutPositions[2] = {0, 0};
};
