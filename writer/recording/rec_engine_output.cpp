/*
 * Records one clip's picture, sound and real-time metadata as separate streams onto a disc volume,
 * or in memory when no volume root is set. The calls build on each other in the order setup, frame
 * for each edit unit, finalize, finish and metadataFiles, with repair for a clip that failed.
 * Header and footer analysis and the picture positions sit in process-wide objects, so a clip
 * holds a turn from set-up until its documents are written or it is repaired. finish works out a
 * shortened clip from the duration that finalize stored, then has headers and footers written for
 * the final sizes.
 */
#include "writer/recording/rec_engine_output.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <climits>
#include <cstring>
#include <cwchar>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "writer/base/NorlLogger.h"
#include "writer/recording/rec_truncation.h"
#include "writer/base/error_points.h"
#include "writer/metafiles/mf_nrt_writer.h"
#include "writer/metafiles/mf_safe_replace.h"
#include "writer/metafiles/mf_volume_files.h"
#include "writer/metafiles/pict_manager.h"
#include "writer/recording/annulus_stream_writer.h"
#include "writer/recording/rec_audio_shaping.h"
#include "writer/recording/rec_clip_end.h"
#include "writer/recording/rec_clip_repair.h"
#include "writer/recording/rec_size_cut.h"
#include "writer/recording/rec_header_footer.h"
#include "writer/recording/rtmeta_stream_writer.h"
#include "writer/volume/contents_objects.h"
#include "writer/volume/calc_recordable_frame.h"
#include "writer/disc/mixed_check.h"
#include "writer/disc/volume_common.h"
#include "writer/recording/rec_volume_sink.h"
#include "platform/discfs/discfs.h"

namespace NorlWriter {

namespace {

// __LINE__ expands where the macro is used, so the log shows the caller's line. The format string
// travels inside the variadic part, so a use without one does not compile.
#define OUTPUT_LOG(level, fn, ...) \
    NorlLogger::logWrite(1, level, false, L"TRUVDriver2Impl", fn, __LINE__, __VA_ARGS__)

// Returned by setup() when the turn stays taken for the whole of kTurnWait. The volume has not
// been touched by this clip at that point.
constexpr std::uint32_t kEngineBusy = 0x89000017;
// Only the moment between one clip's end and the next clip's set-up: a clip that is still
// recording keeps the turn far longer, and its caller learns that at once.
constexpr auto kTurnWait = std::chrono::milliseconds(250);

// The header/footer work record and the picture bookkeeping serve one recording at a time. The
// turn is no mutex: a clip takes it on its worker and may give it back from its caller's thread.
class RecordingTurn {
public:
    // Returns at once when the turn is free. The predicate is tested again after each wake-up, so
    // a spurious one cannot hand out a turn that is still taken; false means it was still taken
    // when the wait ran out.
    bool take(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_free.wait_for(lock, wait, [this] { return !m_taken; })) return false;
        m_taken = true;
        return true;
    }
    // Does not check who holds the turn, so a caller must own it; TurnHold::release() sees to
    // that. Waking one waiter is enough, because only one can take the turn.
    void give() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_taken = false;
        }
        m_free.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_free;
    bool m_taken = false;
};

// Built on first use and shared by the whole process, which is what makes two outputs on different
// volumes wait for each other too.
RecordingTurn& recordingTurn() {
    static RecordingTurn turn;
    return turn;
}

// One clip's hold of the turn: given back when the clip has ended, well or badly.
class TurnHold {
public:
    TurnHold() = default;
    TurnHold(const TurnHold&) = delete;
    TurnHold& operator=(const TurnHold&) = delete;
    ~TurnHold() { release(); }
    bool held() const { return m_held; }
    // A hold that already has the turn answers true without asking again. Without that test a
    // second call would wait for its own turn and time out.
    bool take() { return m_held = m_held || recordingTurn().take(kTurnWait); }
    // The exchange lets just one of two racing calls give the turn back. A second give() could
    // free a turn that another clip has taken in the meantime.
    void release() {
        if (m_held.exchange(false)) recordingTurn().give();
    }

private:
    std::atomic<bool> m_held{false};
};

// What a clip reads of its volume's index before it records is read in one hold of the volume,
// never beside another clip's end writing the index.
std::unique_ptr<discfs::VolumeHold> holdVolume(const std::wstring& root) {
    // Without a root there is no volume to lock. Callers only keep the pointer alive for its
    // scope, so a null one needs no test.
    if (root.empty()) return nullptr;
    return std::make_unique<discfs::VolumeHold>(AnnulusFileIO::volumeRootFor(AnnulusFileIO::nativePath(root)));
}

// -1 stands for no override. Any value from 0 up replaces the computed number in
// maxRecordableFrames().
std::atomic<std::int64_t>& recordableOverride() {
    static std::atomic<std::int64_t> frames{-1};
    return frames;
}

// The clips already on the volume, in field units: 50p and 59.94p count frames, the others two fields.
std::int64_t existingClipFields(const std::wstring& root) {
    if (root.empty()) return 0;
    // Declared before the table, so it is destroyed after it and the volume stays held for the
    // whole read of the index.
    const auto hold = holdVolume(root);
    ClipTableInfo table(OClip::qarinPathOf(root));
    const Index::IndexData* index = table.cache().getIndex();
    if (!index) return 0;
    std::int64_t total = 0;
    for (const Index::Clip& c : index->clipTable.clips) {
        // The cap keeps a huge stored duration positive in the signed type and leaves room to
        // double it. A clip of 100 frames adds 100 when its fps code is 4 or 5, and 200 with any
        // other code.
        const std::int64_t duration = static_cast<std::int64_t>(std::min<std::uint64_t>(c.dur, INT64_MAX / 4));
        total += (c.fps == 4 || c.fps == 5) ? duration : 2 * duration;
    }
    return total;
}

// Reads a fixed-size text field that need not end in a zero: the scan stops at size, so a
// completely filled field is taken whole.
std::wstring textOf(const wchar_t* text, std::size_t size) {
    std::size_t n = 0;
    while (n < size && text[n]) ++n;
    return std::wstring(text, n);
}

}  // namespace

// Fills bytes 0 to 3 with the timecode at the end of the volume's last clip and bytes 4 to 7 with
// its user bits. An empty root, a missing index or an index without clips leaves all eight bytes
// zero. The volume stays held until the clip's metadata file has been read too.
void previousClipTimecode(const std::wstring& root, std::uint8_t out[8]) {
    std::fill(out, out + 8, std::uint8_t{0});
    if (root.empty()) return;
    const auto hold = holdVolume(root);
    ClipTableInfo table(OClip::qarinPathOf(root));
    const Index::IndexData* index = table.cache().getIndex();
    if (!index || index->clipTable.clips.empty()) return;
    const Index::Clip& last = index->clipTable.clips.back();
    const std::wstring id = textOf(last.clipId, std::size(last.clipId));
    std::unique_ptr<MetaVolumeFiles> volume = makeVolumeFiles(nativeVolumeRoot(root));
    ClipNRTMetaStreamWriter nrt;
    // The id serves as folder and as file name prefix: a clip C0001 is read from
    // \QARIN\CLPR\C0001\C0001M01.XML.
    if (const std::uint32_t rc = nrt.load(*volume, L"\\QARIN\\CLPR\\" + id + L"\\" + id + L"M01.XML"))
        engineFail("ClipNRTMetaStreamWriter::load error", rc);
    std::vector<std::array<std::uint8_t, 16>> changes;
    if (const std::uint32_t rc = nrt.getLtcChangeTable(changes))
        engineFail("ClipNRTMetaStreamWriter::getLtcChangeTable error", rc);
    // The clip's end: the last change of status 3. Its value holds the timecode frames first,
    // from its most significant byte on.
    for (const auto& change : changes) {
        // In each 16-byte change the value sits at offset 8 and the status at offset 12. The loop
        // runs on after a match, so a later status 3 overwrites an earlier one; with no such
        // change the timecode bytes keep their zeros.
        std::int32_t status = 0;
        std::uint32_t value = 0;
        std::memcpy(&status, change.data() + 12, 4);
        std::memcpy(&value, change.data() + 8, 4);
        if (status != 3) continue;
        // The shift runs 24, 16, 8, 0, so a value of 0x12345678 gives the bytes 0x12, 0x34, 0x56,
        // 0x78 on any byte order.
        for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
    std::uint8_t ubits[8];
    if (const std::uint32_t rc = nrt.getTypicalUbit(ubits)) engineFail("ClipNRTMetaStreamWriter::getTypicalUbit error", rc);
    // Bytes 1 to 3 keep their low seven bits and take the top bit from the user-bit data: 0x34
    // with 0x80 becomes 0xB4. Byte 0 stays as the change table gave it. This must follow the loop
    // above, which writes whole bytes.
    for (int i = 1; i <= 3; ++i) out[i] = static_cast<std::uint8_t>((out[i] & 0x7F) | (ubits[i] & 0x80));
    std::memcpy(out + 4, ubits + 4, 4);
}

namespace {

// The most frames a clip of this format may still record on the volume.
std::int64_t maxRecordableFrames(const std::wstring& root, std::int64_t existingFields,
                                 const MasterMetadata::TRUVKOBMasterMetadata& constMaster, std::int32_t kind) {
    static const util::uuid parameterFailed = errorpoint::A(21, 3);
    static const util::uuid noMaximum = errorpoint::A(1, 3);
    auto& master = const_cast<MasterMetadata::TRUVKOBMasterMetadata&>(constMaster);  // getters are not const
    const std::wstring qarin = root.empty() ? std::wstring() : OClip::qarinPathOf(root);
    const auto fps = static_cast<std::int32_t>(master.getFps());
    CalcRecordableFrame calc(qarin);
    CalcRecordableFrame::CodecSpecificInfo info;
    info.videoType = static_cast<std::int32_t>(master.getType());
    info.FpsType = fps;
    info.audioBits = master.getQuantizationBits();
    info.audioChannels = master.getChNum();
    CalcRecordableFrame::CalculateParameter parameter;
    if (const std::uint32_t rc = calc.getCalculateParameter(&info, 0, kind == kKindTESK, parameter))
        engineFail("CalcRecordableFrame::getCalculateParameter error", rc, &parameterFailed);
    // Gives two limits: first is the volume's total in frames of this rate, from which the clips
    // already there are taken off, and second bounds the single clip.
    const auto max = CalcRecordableFrame::getMaxRecordableFrame(qarin, fps);
    if (!max) engineFail("CalcRecordableFrame::getMaxRecordableFrame error", kEngineMaxRecordableFrame, &noMaximum);
    // The total comes in fields and has to be brought to this clip's own unit: 300 fields count as
    // 300 frames for fps codes 4 and 5, and as 150 for the others.
    const std::int64_t existing = fps == 4 || fps == 5 ? existingFields : existingFields / 2;
    const std::int64_t remain = max->first - existing;
    OUTPUT_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::writeImpl",
               L"m_volumeMax=%lld m_totalExistingClipDuration=%lld remainDur=%lld", static_cast<long long>(max->first),
               static_cast<long long>(existing), static_cast<long long>(remain));
    // The tighter limit wins. With a volume total of 1000, 150 frames already there and a clip
    // limit of 900, 850 are left. The result goes below zero when the existing clips already
    // exceed the total.
    const std::int64_t frames = std::min(max->second, remain);
    // Looked up last, so an unknown format or a missing maximum is still reported while an
    // override is set.
    const std::int64_t forced = recordableOverride().load();
    return forced >= 0 ? forced : frames;
}

// Guards the function object, which a test may replace while a clip is ending. The hook is also
// called under this lock, so it must not set a new hook itself.
std::mutex& cutOverrideLock() {
    static std::mutex m;
    return m;
}
std::function<void(ClipCutOutcome&)>& cutOverride() {
    static std::function<void(ClipCutOutcome&)> f;
    return f;
}

// The glue works on the process-wide record; the clip's own analysis is in the splitter's.
void takeClipAnalysis(const MasterMetadata::TRUVKOBMasterMetadata& master) {
    // A master without its own analysis leaves the shared record as it is, and a master that
    // already points at the shared record is not copied onto itself.
    if (const _MehfInfo* clip = master.getMehfInfo())
        if (clip != getMehfWork()) copyMehfInfo(*getMehfWork(), *clip);
}

// Owns all that one recording needs: the writers for the streams, the manager they write through
// and the sink that holds the volume's files. It also hands itself to the video writer as the
// receiver of pictureDivideAllocation(), so it has to outlive that writer.
class StreamEngineOutput : public EngineOutput, public INotifyPictureDivideAllocation {
public:
    explicit StreamEngineOutput(EngineOutputSettings settings) : m_settings(std::move(settings)) {}
    // The writers were given the addresses of m_mutex and, for HD, of the event pointer. Those
    // members are declared after the writers and would be destroyed before them, so the writers
    // have to go here first.
    ~StreamEngineOutput() override { deleteWriters(); }

    std::uint32_t setup(const MasterMetadata::TRUVKOBMasterMetadata& master, std::int32_t kind,
                        std::string& step) override;
    std::uint32_t frame(const EditUnitRecord& e, const std::uint8_t timecode[8], std::int32_t rtMetaType,
                        std::string& step) override;
    std::uint32_t finalize(std::int64_t frames, std::string& step) override;
    std::uint32_t finish(std::int64_t frames, std::string& step) override;
    std::int64_t duration() const override { return m_duration; }
    std::uint32_t metadataFiles(std::string& step) override;
    std::int32_t repair() override;
    std::int32_t setupRepairStatus() const override { return m_setupRepairStatus; }
    void pictureDivideAllocation(std::uint64_t frames) override;

private:
    std::uint32_t setupTurn(const MasterMetadata::TRUVKOBMasterMetadata& master, std::int32_t kind,
                            std::string& step);
    std::uint32_t createWriters(std::string& step);
    std::uint32_t closeStreamWriter();
    std::uint32_t closeStreamWriterAfter();
    std::uint32_t deleteWriters();
    std::uint32_t picture(const EditUnitRecord& e, std::string& step);
    ClipCutOutcome cutOutcome(std::int64_t frames);
    // True for the two rates whose clips must end on an even frame. It tells wholePicturesBefore()
    // to keep pictures in pairs; finish() applies the same two codes to the overrun.
    bool framesInPairs() {
        const auto fps = static_cast<std::int32_t>(m_meta.getFps());
        return fps == 4 || fps == 5;
    }
    void truncate(const ClipCutOutcome& cut);
    // The pictures a cut of the video body keeps whole, as the clip's first frames, at most limit.
    WholePictures keptPictures(std::uint64_t cut, std::int64_t limit = INT64_MAX);
    void cutToLastAnnulus(const ClipCutOutcome& cut);
    void keepAudio(std::uint32_t channel, std::int64_t frames, std::int64_t cut);

    TurnHold m_turn;  // first: released after everything else
    EngineOutputSettings m_settings;
    MasterMetadata::TRUVKOBMasterMetadataEx m_meta;
    std::int32_t m_kind = kKindUnknown;
    std::unique_ptr<AnnulusFileIO::AnnulusWriteManager> m_manager;
    // Null when the settings name no volume root. It outlives the manager, which has its raw
    // pointer, and stays open after finish() until metadataFiles() or repair().
    std::unique_ptr<VolumeSink> m_sink;
    std::unique_ptr<AnnulusStreamWriter> m_video;
    std::vector<std::unique_ptr<AudioAnnulusStreamWriter>> m_audio;
    std::unique_ptr<RTMetaAnnulusStreamWriter> m_rt;
    Util::CriticalSection m_mutex;
    Util::Event m_event;
    // A member rather than a local, because the HD writer receives the address of this pointer and
    // not its value.
    Util::Event* m_eventAddress = &m_event;
    // The first error of a divide. The callback returns nothing, so the code waits here until
    // frame() hands it to the caller.
    std::uint32_t m_divideResult = 0;
    // -1 until finalize() has run; truncate() lowers it again for a shortened clip.
    std::int64_t m_duration = -1;
    // What repair() returned for a set-up that failed after taking the turn; otherwise 0, also
    // when the engine was busy.
    std::int32_t m_setupRepairStatus = 0;
};

std::uint32_t StreamEngineOutput::setup(const MasterMetadata::TRUVKOBMasterMetadata& master, std::int32_t kind,
                                        std::string& step) {
    m_kind = kind;
    // Taken before anything else, since setupTurn() writes into the process-wide record. A busy
    // engine returns here without repair(), which would otherwise work on the volume while another
    // clip is recording.
    if (!m_turn.take()) {
        step = "another clip is being recorded";
        return kEngineBusy;
    }
    const std::uint32_t rc = setupTurn(master, kind, step);
    // A clip refused here records nothing: the next one need not wait for its writer's end.
    if (rc != 0) m_setupRepairStatus = repair();
    return rc;
}

std::uint32_t StreamEngineOutput::setupTurn(const MasterMetadata::TRUVKOBMasterMetadata& master, std::int32_t kind,
                                            std::string& step) {
    // Assigns the base part only; the fields that the Ex type adds keep their values.
    static_cast<MasterMetadata::TRUVKOBMasterMetadata&>(m_meta) = master;
    takeClipAnalysis(m_meta);
    // Only the formats the disc layout records may be written, and only beside the volume's clips.
    const std::wstring root = AnnulusFileIO::widePath(m_settings.volumeRoot);
    std::pair<bool, bool> check;
    {
        // The block ends the hold as soon as the check has its answer, so the rest of set-up,
        // which opens the clip's files, does not run under it.
        const auto hold = holdVolume(root);
        ClipTableInfo table(root.empty() ? std::wstring() : OClip::qarinPathOf(root));
        check = table.formatCheck(
            static_cast<std::int32_t>(m_meta.getType()), static_cast<std::int32_t>(m_meta.getQuantizationBits()),
            static_cast<std::int32_t>(m_meta.getChNum()), static_cast<std::int32_t>(m_meta.getFps()),
            static_cast<std::int32_t>(m_meta.getUmidMode()), static_cast<std::int32_t>(m_meta.getMixedRecordingMode()));
    }
    const auto [possible, allowed] = check;
    if (!possible) {
        static const util::uuid point = errorpoint::A(12, 3);
        recordErrorPoint(point);
        step = "ClipTableInfo::formatCheck error";
        return kEngineFormatCheck;
    }
    if (!allowed) {
        recordErrorPoint(errorpoint::mixedFormat);
        step = "format can not intermingle";
        return kEngineFormatIntermingle;
    }
    // Uses the same code and step text as the mixed-format refusal above. The log line and the
    // absence of a recorded error point tell the two apart.
    if (kind == kKindTESK && !m_meta.getRecordTESK()) {
        OUTPUT_LOG(NorlLogger::LOG_INFO, L"TRUVDriver2Impl::writeImpl", L"videotype=TESK RecordTESK=OFF\n");
        step = "format can not intermingle";
        return kEngineFormatIntermingle;
    }
    // The disc takes the clip's own audio format; a format recorded with more channels than the
    // clip has gets no-signal channels behind the clip's, as the check announces and the disc's
    // index check asks.
    std::uint32_t channels = m_meta.getChNum();
    std::int32_t category = 0, expected = 0;
    std::uint8_t flag = 0;
    // The count is only ever raised. A clip with 4 channels in a format that expects 8 gets 8 disc
    // channels, while an expected 4 or 0 leaves it at 4. frame() later feeds the added channels
    // without data.
    if (MixedCheck::formatCheck(static_cast<std::int32_t>(m_meta.getType()),
                                static_cast<std::int32_t>(m_meta.getQuantizationBits()),
                                static_cast<std::int32_t>(channels), static_cast<std::int32_t>(m_meta.getFps()), category,
                                expected, flag) == 1 &&
        expected > 0 && channels < static_cast<std::uint32_t>(expected))
        channels = static_cast<std::uint32_t>(expected);
    m_meta.setDiscChNum(channels);
    m_meta.setDiscAudioSamplingRate(m_meta.getAudioSamplingRate());
    m_meta.setDiscQuantizationBits(m_meta.getQuantizationBits());
    // Two neighbouring channels share one audio mode: i / 2 gives mode 0 for channels 0 and 1 and
    // mode 3 for channels 6 and 7. The second bound keeps the index within the channels the
    // metadata can hold.
    for (std::uint32_t i = 0; i < channels && i < kMaxAudioChannels; ++i) {
        std::uint8_t status[24];
        MasterMetadata::discFixedChannelStatus(m_meta.getAudioMode(static_cast<int>(i / 2)), status);
        m_meta.setDiscFixedChannelStatusData(status, static_cast<int>(i));
    }
    // wcsncpy writes no terminator when the id has five or more characters, so the next line sets
    // it. A longer id is cut to five.
    std::wcsncpy(m_meta.targetIdText, m_settings.clipId.c_str(), 5);
    m_meta.targetIdText[5] = 0;
    if (!m_settings.volumeRoot.empty()) {
        std::uint32_t rc = 0;
        m_sink = VolumeSink::open(m_settings.volumeRoot, m_settings.clipId, kind == kKindTESK, rc);
        if (!m_sink) {
            step = "AnnulusWriteManager::create error";
            return rc;
        }
    }
    m_manager = std::make_unique<AnnulusFileIO::AnnulusWriteManager>();
    if (m_sink) m_manager->setSink(m_sink.get());
    // A manager that failed to start is dropped right away, so that deleteWriters() does not try
    // to stop it or read its status when repair() follows.
    if (const std::uint32_t rc = m_manager->start(nullptr)) {
        m_manager.reset();
        step = "AnnulusWriteManager::create error";
        return rc;
    }
    return createWriters(step);
}

// Constructs all writers before calling create() on the first. A failing create() therefore leaves
// the complete set behind, and setup() has it removed through repair(). Each writer shares m_meta
// and m_mutex, which is how later changes to the metadata reach them. A kind that is none of the
// three named ones gets the TESK writer.
std::uint32_t StreamEngineOutput::createWriters(std::string& step) {
    AnnulusFileIO::AnnulusWriteManager& m = *m_manager;
    switch (m_kind) {
        case kKindDV: m_video = std::make_unique<DVVideoAnnulusStreamWriter>(m, this); break;
        case kKindD10: m_video = std::make_unique<D10VideoAnnulusStreamWriter>(m, this); break;
        case kKindHD: m_video = std::make_unique<HDVideoAnnulusStreamWriter>(m, this); break;
        default: m_video = std::make_unique<TESKVideoAnnulusStreamWriter>(m, this); break;
    }
    if (m_kind == kKindHD) m_video->setPicturePointerStore(&m_eventAddress);
    const std::uint32_t channels = m_meta.getDiscChNum();
    // Channels count from 1 for the writer but from 0 in the vector: m_audio[0] is channel 1.
    for (std::uint32_t ch = 1; ch <= channels; ++ch)
        m_audio.push_back(std::make_unique<AudioAnnulusStreamWriter>(m, static_cast<std::int32_t>(ch)));
    m_rt = std::make_unique<RTMetaAnnulusStreamWriter>(m);
    if (const std::uint32_t rc = m_video->create(&m_meta, &m_mutex)) {
        step = "VideoAnnulusStreamWriter::create error";
        return rc;
    }
    for (auto& a : m_audio)
        if (const std::uint32_t rc = a->create(&m_meta, &m_mutex)) {
            step = "AudioAnnulusStreamWriter::create error";
            return rc;
        }
    if (const std::uint32_t rc = m_rt->create(&m_meta, &m_mutex)) {
        step = "RTMetaAnnulusStreamWriter::create error";
        return rc;
    }
    return 0;
}

// Opens a new annulus record in the picture bookkeeping first, then lets every stream allocate for
// the same number of frames, so cutOutcome() can later find the positions of all streams under one
// annulus. A failing stream does not stop the others, since they would fall out of step; the first
// error is kept.
void StreamEngineOutput::pictureDivideAllocation(std::uint64_t frames) {
    PictureManager::instance().startAnnulus();
    std::uint32_t rc = 0;
    if (m_video) rc = m_video->pictureDivideAllocation(frames);
    for (auto& a : m_audio) {
        const std::uint32_t r = a->pictureDivideAllocation(frames);
        if (rc == 0) rc = r;
    }
    if (m_rt) {
        const std::uint32_t r = m_rt->pictureDivideAllocation(frames);
        if (rc == 0) rc = r;
    }
    if (m_divideResult == 0) m_divideResult = rc;
}

// The casts rely on m_kind being the one createWriters() chose the writer by, so it must not
// change between the two. The step text is set before the call and therefore stays filled on
// success; it means something only with a nonzero code. A unit without a picture is passed as null
// with length 0.
std::uint32_t StreamEngineOutput::picture(const EditUnitRecord& e, std::string& step) {
    const std::uint8_t* data = e.picture ? e.picture->data() : nullptr;
    const std::uint64_t length = e.picture ? e.picture->size() : 0;
    switch (m_kind) {
        case kKindDV:
            step = "DVVideoAnnulusStreamWriter::compoundElement() error";
            return static_cast<DVVideoAnnulusStreamWriter&>(*m_video).compoundElement(data, length);
        case kKindD10:
            step = "D10VideoAnnulusStreamWriter::pictureElement() error";
            return static_cast<D10VideoAnnulusStreamWriter&>(*m_video).pictureElement(data, length);
        case kKindHD:
            step = "HDVideoAnnulusStreamWriter::pictureElement() error";
            return static_cast<HDVideoAnnulusStreamWriter&>(*m_video).pictureElement(data, length);
        default:
            step = "TESKVideoAnnulusStreamWriter::pictureElement() error";
            return static_cast<TESKVideoAnnulusStreamWriter&>(*m_video).pictureElement(data, length);
    }
}

std::uint32_t StreamEngineOutput::frame(const EditUnitRecord& e, const std::uint8_t timecode[8],
                                        std::int32_t rtMetaType, std::string& step) {
    // The writers are missing before setup() and after a failed one, whose repair() removed them.
    if (!m_video || !m_rt) {
        step = "VideoAnnulusStreamWriter::create error";
        return kStreamNoWrapper;
    }
    // The type can differ from frame to frame, so it is put into the shared metadata before this
    // frame's real-time metadata is written.
    MasterMetadata::RTMetaType type;
    type.type = static_cast<MasterMetadata::QORVARTMetaType>(rtMetaType);
    m_meta.setRTMetaType(type);
    std::uint8_t tc[8];
    std::memcpy(tc, timecode, 8);
    truv::UMID umid;
    umid.kind = e.bodyUmid.extended ? 1 : 0;
    umid.bytes = e.bodyUmid.umid;
    // Only the sizes of these two items are passed on, not their bytes; a missing item counts as
    // 0.
    const std::uint64_t dataItem = e.dataItem ? e.dataItem->size() : 0;
    const std::uint64_t systemItem = e.systemItemMetadata ? e.systemItemMetadata->size() : 0;
    if (const std::uint32_t rc = m_rt->realTimeMetadata(tc, umid, dataItem, systemItem)) {
        step = "RTMetaAnnulusStreamWriter::realTimeMetadata() error";
        return rc;
    }
    const std::int32_t mehfType = MasterMetadata::toMehfRTMetaType(rtMetaType);
    setRtMetaType(&mehfType);
    if (const std::uint32_t rc = m_rt->KLVPacketMetadata(e.klvPackets)) {
        step = "RTMetaAnnulusStreamWriter::KLVPacketMetadata() error";
        return rc;
    }
    // A channel without a buffer gets null data with the length of the channel before it. With two
    // clip channels of 5760 bytes and four disc channels, channels 3 and 4 are each told 5760
    // bytes and stay as long as the real ones. If the first channel is missing, its length is 0.
    std::uint64_t previous = 0;
    for (std::size_t ch = 0; ch < m_audio.size(); ++ch) {
        const TRUVSource2::Buffer b = ch < e.audio.size() ? e.audio[ch] : nullptr;
        const std::uint64_t length = b ? b->size() : previous;
        if (const std::uint32_t rc = m_audio[ch]->soundElement(b ? b->data() : nullptr, length)) {
            step = "AudioAnnulusStreamWriter::soundElement() error";
            return rc;
        }
        previous = length;
    }
    if (const std::uint32_t rc = picture(e, step)) return rc;
    // Checked after all streams had their data, so a divide that failed during any of these calls
    // ends this same frame with its error.
    if (m_divideResult != 0) {
        step = "INotifyPictureDivideAllocation::pictureDivideAllocation() error";
        return m_divideResult;
    }
    return 0;
}

std::uint32_t StreamEngineOutput::finalize(std::int64_t frames, std::string& step) {
    // The footer's analysis came after set-up.
    takeClipAnalysis(m_meta);
    if (!finalizeMehfInfo(static_cast<std::uint64_t>(frames < 0 ? 0 : frames),
                          PictureManager::instance().getResultStatus() == 2)) {
        step = "mehfAsUpdateMdtKlv error";
        return kEngineMehfFinalize;
    }
    // A duration from the analysis counts only if it is above 0 and no more than the frames
    // received. With 100 frames, 90 stays 90 while 0 or 120 becomes 100. In the first case the 10
    // frames left over show up as overrun in finish().
    const MehfCommon& c = getMehfWork()->common;
    // A stream without a known duration takes the frames it carried.
    m_duration = c.duration > 0 && c.duration <= frames ? c.duration : frames;
    m_meta.setDuration(m_duration);
    m_meta.setMaterialPackageUID(c.resultUmid);
    return 0;
}

// Ends the data of all streams without writing headers or footers. HD is flushed first, before its
// writer closes. An error does not stop the remaining closes, and the first one is returned.
// Callers must have checked m_video and m_rt.
std::uint32_t StreamEngineOutput::closeStreamWriter() {
    OUTPUT_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::closeStreamWriter",
               L"TRUVDriver2Impl::closeStreamWriter begin ... \n");
    std::uint32_t rc = 0;
    if (m_kind == kKindHD) rc = static_cast<HDVideoAnnulusStreamWriter&>(*m_video).Flush();
    for (auto& a : m_audio) {
        const std::uint32_t r = a->close();
        if (rc == 0) rc = r;
    }
    // The close sits in the initialiser and so runs in any case; the condition decides only
    // whether its code is kept.
    if (const std::uint32_t r = m_video->close(); rc == 0) rc = r;
    if (const std::uint32_t r = m_rt->close(); rc == 0) rc = r;
    OUTPUT_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::closeStreamWriter",
               L"TRUVDriver2Impl::closeStreamWriter end \n");
    return rc;
}

// Runs when finish() has settled duration and stream sizes in m_meta, so that headers and footers
// describe the clip as it was cut. The change table comes first and its failure ends the work at
// once. After that every stream is carried through even when one fails: all footers, then all
// headers, then the check that each has finished.
std::uint32_t StreamEngineOutput::closeStreamWriterAfter() {
    OUTPUT_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::closeStreamWriterAfter",
               L"TRUVDriver2Impl::closeStreamWriterAfter begin ... \n");
    if (const std::uint32_t rc = m_rt->createChangeTable()) {
        OUTPUT_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::closeStreamWriterAfter", L"%d\n",
                   static_cast<int>(rc));
        return rc;
    }
    std::vector<AnnulusStreamWriter*> order{m_rt.get()};
    for (auto& a : m_audio) order.push_back(a.get());
    order.push_back(m_video.get());
    std::uint32_t rc = 0;
    for (AnnulusStreamWriter* w : order)
        if (const std::uint32_t r = w->Footer(); rc == 0) rc = r;
    for (AnnulusStreamWriter* w : order)
        if (const std::uint32_t r = w->Header(); rc == 0) rc = r;
    std::vector<AnnulusStreamWriter*> finished;
    for (auto& a : m_audio) finished.push_back(a.get());
    finished.push_back(m_video.get());
    finished.push_back(m_rt.get());
    for (AnnulusStreamWriter* w : finished)
        if (const std::uint32_t r = w->checkFinished(); rc == 0) rc = r;
    OUTPUT_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::closeStreamWriterAfter",
               L"TRUVDriver2Impl::closeStreamWriterAfter end \n");
    return rc;
}

// The writers go first because they refer to the manager. Its status is read after stop(), so that
// it covers the last writes too. A second call finds no manager and returns just the sink's
// failure, if any. The sink itself stays, because the clip's files are closed later.
std::uint32_t StreamEngineOutput::deleteWriters() {
    m_video.reset();
    m_audio.clear();
    m_rt.reset();
    std::uint32_t rc = 0;
    if (m_manager) {
        m_manager->stop();
        AnnulusFileIO::WriteManagerStatus status;
        m_manager->getStatus(status);
        rc = status.code;
        m_manager.reset();
    }
    // The volume's files are written on the way: a write that failed is the writers' failure.
    if (rc == 0 && m_sink) rc = m_sink->failure();
    return rc;
}

ClipCutOutcome StreamEngineOutput::cutOutcome(std::int64_t frames) {
    PictureManager& book = PictureManager::instance();
    ClipCutOutcome o;
    o.status = book.getResultStatus();
    o.end = frames;
    // Frames behind the clip's body: 130 frames with a beginning of 10 and a duration of 100 leave
    // 20.
    o.overrun = std::max<std::int64_t>(0, frames - m_meta.getVideoClipBegin() - m_meta.getDuration());
    const auto annuli = book.annulusPositions();
    const auto take = [&o](const PictureManager::AnnulusRecord& r) {
        // Position 0 is the video, 1 onwards the audio channels, 9 the real-time metadata and 10
        // the spare entry. cutToLastAnnulus() reads the same places.
        o.lastAnnulus[0] = r.video;
        for (std::size_t ch = 0; ch < PictureManager::kChannels; ++ch) o.lastAnnulus[1 + ch] = r.audio[ch];
        o.lastAnnulus[9] = r.rtMeta;
        o.lastAnnulus[10] = r.spare;
        o.bodyEnd = r.video;
    };
    // Searches from the newest annulus back and skips those whose video position is still
    // negative. If none has one, the outcome keeps its initial positions.
    for (auto a = annuli.rbegin(); a != annuli.rend(); ++a)
        if (a->second.video >= 0) {
            take(a->second);
            break;
        }
    // A full volume ends the clip with the last annulus it took, and the frames in front of it.
    const std::int32_t kept = m_sink && o.status == 2 ? m_sink->annuliKept() : -1;
    // Annuli are numbered from 0, so with 3 kept the last one is number 2. With none kept, or no
    // record for that number, all positions become 0. The end is then recounted from the pictures
    // that lie whole before the position, which leaves no overrun.
    if (kept >= 0) {
        PictureManager::AnnulusRecord none;
        none.video = none.rtMeta = 0;
        none.audio.fill(0);
        const auto last = annuli.find(kept - 1);
        take(kept > 0 && last != annuli.end() ? last->second : none);
        const std::uint64_t video = static_cast<std::uint64_t>(std::max<std::int64_t>(o.lastAnnulus[0], 0));
        o.end = kept > 0 ? keptPictures(video).frames : 0;
        o.overrun = 0;
    }
    {
        // The adjustment sees the numbers after the volume's own correction. For a size cut its
        // end is still limited to whole pictures below.
        std::lock_guard<std::mutex> lock(cutOverrideLock());
        if (cutOverride()) cutOverride()(o);
    }
    // A size cut keeps no frame whose picture is not whole in front of it.
    if (o.status == 2 && o.end > 0)
        o.end = std::min(o.end, keptPictures(static_cast<std::uint64_t>(std::max<std::int64_t>(o.lastAnnulus[0], 0)),
                                             o.end).frames);
    return o;
}

// Splits what is left of the clip into body and clip end. With a beginning of 10, a duration of
// 100 and no overrun, an end at 80 gives a body of 70. An end at 130 would give 120, so the body
// stays at 100 and 20 frames move to the clip end. The body never grows beyond the original
// duration.
void StreamEngineOutput::truncate(const ClipCutOutcome& cut) {
    // Indexed by status - 2, so the status must be 2, 3 or 4; finish() calls this function for no
    // other.
    static const wchar_t* const kReason[] = {L"Size", L"Duration", L"Audio"};
    const std::int64_t begin = m_meta.getVideoClipBegin();
    const std::int64_t duration = m_meta.getDuration();
    std::int64_t overrun = std::max<std::int64_t>(0, cut.overrun);
    std::int64_t body = std::max<std::int64_t>(0, cut.end - begin - overrun);
    if (body > duration) {
        OUTPUT_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::writeImpl",
                   L"Clip truncate new duration=%lld > original duration=%lld", static_cast<long long>(body),
                   static_cast<long long>(duration));
        overrun += body - duration;
        body = duration;
    }
    m_meta.truncated = true;
    m_meta.setDuration(body);
    m_meta.setVideoClipEnd(overrun);
    m_duration = body;
    setTruncateStatus(static_cast<NORL_TRUNCATE_STATUS>(cut.status - 1));
    OUTPUT_LOG(NorlLogger::LOG_INFO, L"TRUVDriver2Impl::writeImpl",
               L"Clip truncate reason=%ls dur=%lld clipEnd=%lld clipBegin=%lld", kReason[cut.status - 2],
               static_cast<long long>(body), static_cast<long long>(overrun), static_cast<long long>(begin));
}

WholePictures StreamEngineOutput::keptPictures(std::uint64_t cut, std::int64_t limit) {
    const std::vector<PictureManager::VideoElement> elements = PictureManager::instance().videoElements();
    std::vector<std::uint64_t> sizes;
    sizes.reserve(elements.size());
    for (const PictureManager::VideoElement& e : elements) sizes.push_back(e.sizeWithFill);
    // Long-GOP pictures are shown in another order than they are stored.
    std::vector<bool> anchors =
        m_kind == kKindHD ? storedAnchors(m_meta.picturePointerTable.entries, sizes.size()) : std::vector<bool>{};
    // Limits both the pictures and the cut. Three pictures of 100 bytes with a limit of 2 and a
    // cut at 250 become two pictures and a cut at 200. The default limit exceeds any picture count
    // and changes nothing.
    if (limit >= 0 && static_cast<std::uint64_t>(limit) < sizes.size()) {
        const auto n = static_cast<std::size_t>(limit);
        sizes.resize(n);
        // The picture behind the limit still decides whether the limit may end the clip.
        if (anchors.size() > n + 1) anchors.resize(n + 1);
        std::uint64_t end = 0;
        for (const std::uint64_t size : sizes) end += size;
        cut = std::min(cut, end);
    }
    // Without the anchors nobody can tell which stored HD pictures are shown before the cut. The
    // result is then empty instead of being counted as if stored and shown order were the same.
    if (m_kind == kKindHD && anchors.empty() && !elements.empty()) {
        OUTPUT_LOG(NorlLogger::LOG_ERROR, L"TRUVDriver2Impl::writeImpl", L"picture pointers %zu != pictures %zu",
                   m_meta.picturePointerTable.entries.size(), sizes.size());
        return {};
    }
    return wholePicturesBefore(sizes, anchors, cut, framesInPairs());
}

// The sound of the frames kept stays, as long as the header's sound element says; the rest of the
// channel's body up to the cut becomes one fill item, so that the file walks as KLV to its end.
void StreamEngineOutput::keepAudio(std::uint32_t channel, std::int64_t frames, std::int64_t cut) {
    // The channel counts from 0 here. Its size is entry 1 + channel of essenceSize, as entry 0
    // belongs to the video.
    const int essence = static_cast<int>(1 + channel);
    const std::int32_t slot = AnnulusFileIO::kFirstAudioSlot + static_cast<std::int32_t>(channel);
    // A negative cut means no position is known, and one behind the body's end would lengthen it;
    // in both cases the channel stays as it is.
    if (cut < 0 || cut > m_meta.essenceSize[essence]) return;
    // The sound's length follows from the frame count and not from the cut: 48000 samples at 24
    // bits take 144000 bytes. Each file holds one channel, so no channel count enters.
    const std::int64_t samples = getAudioSampleCount(static_cast<std::int32_t>(m_meta.getFps()), std::max<std::int64_t>(frames, 0));
    const std::uint64_t sound = static_cast<std::uint64_t>(std::max<std::int64_t>(samples, 0)) *
                                (m_meta.getDiscQuantizationBits() / 8);
    std::uint64_t end = static_cast<std::uint64_t>(cut);
    if (sound > end) return;
    // A room too short for a fill item goes: the footer follows the sound.
    if (end > sound && end - sound < kFillItemMinimum) end = sound;
    // The body ends at the cut, fill included. With 144000 bytes of sound and a cut at 150000, the
    // size becomes 150000 and the fill item covers the last 6000 bytes. The size is set even
    // without a sink, so the metadata stays right in memory.
    m_meta.essenceSize[essence] = static_cast<std::int64_t>(end);
    if (!m_sink) return;
    m_sink->cut(slot, end);
    if (end == sound) return;
    std::vector<std::uint8_t> fill(static_cast<std::size_t>(end - sound));
    if (MXFWrapper::setFiller(fill.size(), fill.data()) == 0) m_sink->overwriteBody(slot, sound, fill.data(), fill.size());
}

// A cut for size ends the files at the last annulus that was written, the video on the last whole
// picture in front of it, every file kept to that picture count.
void StreamEngineOutput::cutToLastAnnulus(const ClipCutOutcome& cut) {
    // Shortens one stream in the metadata and, where it has a slot, in its file. Both must change
    // together, since headers and footers are written from the size. A negative position or one
    // beyond the body changes nothing.
    const auto keep = [&](int essence, std::int64_t position, std::int32_t slot) {
        if (position < 0 || position > m_meta.essenceSize[essence]) return;
        m_meta.essenceSize[essence] = position;
        if (m_sink && slot >= 0) m_sink->cut(slot, static_cast<std::uint64_t>(position));
    };
    keep(0, cut.lastAnnulus[0], AnnulusFileIO::kVideoSlot);
    // The frames the clip now names: its sound follows them, and no more pictures stay.
    const std::int64_t frames = m_meta.getVideoClipBegin() + m_meta.getDuration() + m_meta.getVideoClipEnd();
    // Asks again with the frame count that truncate() stored, since that may be lower than what
    // fits in front of the cut.
    const WholePictures whole =
        keptPictures(static_cast<std::uint64_t>(std::max<std::int64_t>(cut.lastAnnulus[0], 0)), frames);
    // The head of a picture the cut split, and the pictures that may not end the clip, become a
    // fill item, so the video body stays whole KLVs.
    const auto videoCut = static_cast<std::uint64_t>(std::max<std::int64_t>(cut.lastAnnulus[0], 0));
    // With the cut at 1000 and the last whole picture ending at 900, a fill item of 100 bytes
    // replaces the rest. The body keeps its length up to the cut, which is why only its content is
    // overwritten here.
    if (m_sink && whole.videoEnd < videoCut) {
        std::vector<std::uint8_t> fill(static_cast<std::size_t>(videoCut - whole.videoEnd));
        if (MXFWrapper::setFiller(fill.size(), fill.data()) == 0)
            m_sink->overwriteBody(AnnulusFileIO::kVideoSlot, whole.videoEnd, fill.data(), fill.size());
    }
    // The outcome holds positions for kChannels audio channels at most, so a larger disc channel
    // count must not index past them.
    const std::uint32_t channels = std::min<std::uint32_t>(m_meta.getDiscChNum(), PictureManager::kChannels);
    for (std::uint32_t ch = 0; ch < channels; ++ch) keepAudio(ch, frames, cut.lastAnnulus[1 + ch]);
    // The two indices cross over: size 9 takes the spare position from entry 10, and size 10 the
    // real-time metadata position from entry 9. The spare one has no file slot to cut.
    keep(9, cut.lastAnnulus[10], -1);
    keep(10, cut.lastAnnulus[9], AnnulusFileIO::kRTMetaSlot);
    if (m_kind != kKindHD) return;
    // Every picture from the kept ones' end on is no longer in the clip.
    const std::uint64_t limit = std::min<std::uint64_t>(whole.videoEnd, cut.bodyEnd < 0 ? whole.videoEnd
                                                                                        : static_cast<std::uint64_t>(cut.bodyEnd)) +
                                65536;
    // Drops every entry at or behind the limit and keeps the order of the rest. With the pictures
    // ending at 900 and the body at 1000, the limit is 900 + 65536, so entries from 66436 on go.
    auto& entries = m_meta.picturePointerTable.entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::array<std::uint8_t, 24>& e) { return picturePosition(e) >= limit; }),
                  entries.end());
}

// Closes the recording in an order that matters. The streams are closed before the cut is worked
// out, so that all positions are known. The UMID is settled before it is checked, and truncate()
// sets the duration before the overrun is computed. The files are cut before headers and footers
// are written, and the writers are removed last. finalize() must have run, because the duration
// comes from m_meta.
std::uint32_t StreamEngineOutput::finish(std::int64_t frames, std::string& step) {
    if (!m_video || !m_rt) {
        step = "closeStreamWriter() error";
        return kStreamNoWrapper;
    }
    PictureManager::instance().notifyEnd();
    if (const std::uint32_t rc = closeStreamWriter()) {
        step = "closeStreamWriter() error";
        return rc;
    }
    const ClipCutOutcome cut = cutOutcome(frames);
    // A volume full at the clip's first annulus keeps none of it: the disc is full, as for a clip
    // it cuts below the shortest duration.
    if (cut.status == 2 && m_sink && m_sink->annuliKept() == 0) return discFull(frames, 0, step);
    // Statuses 2, 3 and 4 are cuts for size, duration and audio. Status 1 is a clip that ended as
    // planned and skips the UMID check and the shortening.
    const bool cutShort = cut.status >= 2 && cut.status <= 4;
    if (cutShort && m_meta.getUmidMode() == 2) {
        // A shortened clip is not the material its extended UMID names: it takes its fresh basic one.
        m_meta.setUmidMode(1);
        // The new value goes into the shared record as well as into m_meta, so that both name the
        // same material.
        MehfCommon& c = getMehfWork()->common;
        std::memcpy(c.resultUmid, c.callerUmid, sizeof c.resultUmid);
        m_meta.setMaterialPackageUID(c.resultUmid);
    }
    // Comes after the change to the basic UMID, so the check sees the value the clip will really
    // carry.
    if (cut.status != 1)
        if (const std::uint32_t rc = checkClipUmid(AnnulusFileIO::widePath(m_settings.volumeRoot), m_meta, step))
            return rc;
    if (cutShort) truncate(cut);
    // Read again from m_meta, as the duration below may just have been lowered by truncate().
    const std::int64_t begin = m_meta.getVideoClipBegin();
    // A clip cut for size holds no frame behind its cut.
    const std::int64_t held = cut.status == 2 ? std::min(frames, cut.end) : frames;
    // With 130 frames held, a beginning of 10 and a duration of 100, the overrun is 20.
    const std::int64_t overrun = held - m_meta.getDuration() - begin;
    OUTPUT_LOG(NorlLogger::LOG_INFO, L"TRUVDriver2Impl::writeImpl", L"begin=%llu duration=%llu end=%llu",
               static_cast<unsigned long long>(begin), static_cast<unsigned long long>(m_meta.getDuration()),
               static_cast<unsigned long long>(overrun));
    const auto fps = static_cast<std::int32_t>(m_meta.getFps());
    // An odd overrun is refused before any file is cut or given its header. The detail carries the
    // frames held behind the beginning and the duration, whose difference is the odd number.
    if ((fps == 4 || fps == 5) && overrun % 2 != 0) {
        static const util::uuid point = errorpoint::B(1, 2);
        RefusalDetail d;
        d.kind = RefusalDetail::Kind::Duration;
        d.value = held - begin;
        d.value2 = m_meta.getDuration();
        recordErrorPoint(point, d);
        step = "Overrun must be even for 50p and 60p";
        return kEngineOddOverrun;
    }
    if (cut.status == 2) cutToLastAnnulus(cut);
    if (const std::uint32_t rc = closeStreamWriterAfter()) {
        step = "closeStreamWriterAfter() error";
        return rc;
    }
    // Errors from the final writes show up only once the manager has stopped, so a clip counts as
    // finished only after this call.
    if (const std::uint32_t rc = deleteWriters()) {
        step = "WriterThread error";
        return rc;
    }
    return 0;
}

// Works after any stage, even a set-up that got only part of the way, since each step copes with
// what is absent. The writers and the sink must be gone before the clip's files are repaired. The
// turn is given back last, so that no other clip starts while the repair is running.
std::int32_t StreamEngineOutput::repair() {
    OUTPUT_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::deleteAnnulusWriter",
               L"TRUVDriver2Impl::deleteAnnulusWriter begin ... ");
    deleteWriters();
    OUTPUT_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::deleteAnnulusWriter", L"TRUVDriver2Impl::deleteAnnulusWriter end");
    // The clip's files stay for the check, which rolls its writing folder back with them, or
    // forward where its end had passed its commit.
    m_sink.reset();
    // The clip object is optional. Without one there is no control volume to pass on and no
    // writing state to end.
    ZymaCtrlVolume* volume = m_settings.clip ? m_settings.clip->getZymaCtrlVolume() : nullptr;
    if (m_settings.clip) m_settings.clip->endWriting();
    const std::int32_t status =
        repairAfterFailedClip(AnnulusFileIO::widePath(m_settings.volumeRoot), volume, m_settings.clipId);
    m_turn.release();
    return status;
}

// Closes the stream files first, so a late write error stops the clip before any document names
// it. On failure the turn stays held until repair() or the destructor gives it back.
std::uint32_t StreamEngineOutput::metadataFiles(std::string& step) {
    if (const std::uint32_t rc = m_sink ? m_sink->close() : 0) {
        step = "WriterThread error";
        return rc;
    }
    ClipEndTarget target;
    // Without a sink there is no volume: the documents are built in memory only.
    if (m_sink) target.root = AnnulusFileIO::widePath(m_settings.volumeRoot);
    target.clipId = m_settings.clipId;
    target.namingMode = m_settings.namingMode;
    target.aliasName = m_settings.aliasName;
    target.hd = m_kind == kKindHD;
    const std::uint32_t rc = writeClipEndDocuments(target, m_meta, step);
    // The clip has ended: the next one may record while this writer waits for its caller.
    if (rc == 0) m_turn.release();
    return rc;
}

}  // namespace

// Any negative number clears the override and is stored as -1.
void EngineOutputTestHooks::setMaxRecordableFrames(std::int64_t frames) {
    recordableOverride().store(frames < 0 ? -1 : frames);
}

// An empty function removes the adjustment, since cutOutcome() tests it before the call.
void EngineOutputTestHooks::setClipCutAdjustment(std::function<void(ClipCutOutcome&)> adjust) {
    std::lock_guard<std::mutex> lock(cutOverrideLock());
    cutOverride() = std::move(adjust);
}

// Gives the part of the name that follows the clip id. The third audio slot yields A03.MXF. The
// eight audio slots keep the number to one digit, which the character arithmetic needs. An unknown
// slot gives an empty name.
std::wstring clipFileName(std::int32_t slot) {
    if (slot == AnnulusFileIO::kVideoSlot) return L"V01.MXF";
    if (slot == AnnulusFileIO::kRTMetaSlot) return L"R01.BIM";
    if (slot >= AnnulusFileIO::kFirstAudioSlot && slot < AnnulusFileIO::kFirstAudioSlot + 8) {
        const int ch = slot - AnnulusFileIO::kFirstAudioSlot + 1;
        return std::wstring(L"A0") + static_cast<wchar_t>(L'0' + ch) + L".MXF";
    }
    return {};
}

std::string nativeVolumeRoot(const std::wstring& root) { return AnnulusFileIO::nativePath(root); }

std::unique_ptr<EngineOutput> makeEngineOutput(EngineOutputSettings settings) {
    return std::make_unique<StreamEngineOutput>(std::move(settings));
}

// Joins source, output and rules into one driver. Without a clip the volume root stays empty, so
// the output records in memory and the rules find no earlier clips.
std::shared_ptr<TRUVDriver2> makeRecordingEngine(std::shared_ptr<TRUVSource2> source,
                                                 std::shared_ptr<ClipObject> clip) {
    EngineOutputSettings settings;
    if (clip) {
        settings.volumeRoot = nativeVolumeRoot(clip->getRoot());
        settings.clipId = clip->getTargetId();
        settings.namingMode = clip->getNamingMode();
        settings.aliasName = clip->getAliasName();
        // The output shares ownership of the clip, so repair() can still reach it when the caller
        // has let go.
        settings.clip = clip;
    }
    EngineRules rules;
    rules.checkDuration = checkDuration;
    rules.fixClipEndAudio = fixClipEndAudio;
    const std::wstring root = clip ? clip->getRoot() : std::wstring();
    // Counted once, while the engine is being made. Clips that reach the volume later are not in
    // this number, so an engine should serve the recording that follows directly.
    const std::int64_t existing = existingClipFields(root);
    // Root and total are captured by value, because the rules live on in the driver after this
    // function has returned.
    rules.maxRecordableFrames = [root, existing](const MasterMetadata::TRUVKOBMasterMetadata& master,
                                                 std::int32_t kind) {
        return maxRecordableFrames(root, existing, master, kind);
    };
    // Read only for a regenerated timecode, the one thing that follows on from the last clip.
    rules.previousClipTimecode = [root](std::uint8_t timecode[8]) { previousClipTimecode(root, timecode); };
    return std::make_shared<TRUVDriver2Impl>(std::move(source), makeEngineOutput(std::move(settings)),
                                             std::move(rules));
}

}  // namespace NorlWriter
