#include "recording/rec_engine_output.h"

#include <array>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <mutex>

#include "api/NorlLogger.h"
#include "api/clip_writer_impl.h"
#include "metafiles/mf_volume_files.h"
#include "metafiles/pict_manager.h"
#include "recording/annulus_stream_writer.h"
#include "recording/rec_audio_shaping.h"
#include "recording/rec_clip_end.h"
#include "recording/rec_header_footer.h"
#include "recording/rtmeta_stream_writer.h"
#include "volume/volume_common.h"

namespace NorlWriter {

namespace {

#define OUTPUT_LOG(level, fn, ...) \
    NorlLogger::logWrite(1, level, false, L"TRUVDriver2Impl", fn, __LINE__, __VA_ARGS__)

constexpr std::uint32_t kEngineWriterThread = 0x89000016;

constexpr std::uint32_t kEngineBusy = 0x89000017;
constexpr auto kTurnWait = std::chrono::seconds(120);

// The header/footer work record and the picture bookkeeping serve one recording at a time; a clip
// that cannot get its turn is refused rather than left waiting on a writer nobody closes.
std::timed_mutex& recordingTurn() {
    static std::timed_mutex m;
    return m;
}

// The glue works on the process-wide record; the clip's own analysis is in the splitter's.
void takeClipAnalysis(const MasterMetadata::TRUVKOBMasterMetadata& master) {
    if (const _MehfInfo* clip = master.getMehfInfo())
        if (clip != getMehfWork()) std::memcpy(static_cast<void*>(getMehfWork()), clip, sizeof(_MehfInfo));
}

// One file of the clip on the volume: the header area first, the body behind it, the footer last.
struct ClipFile {
    std::ofstream out;
    std::uint64_t bodyStart = 0;
    std::uint64_t bodyEnd = 0;
    bool bodySeen = false;
    bool failed = false;
};

// Puts the clip's MXF files into the clip's folder as the write manager hands them on.
class VolumeSink : public AnnulusFileIO::AnnulusSink {
public:
    VolumeSink(std::string root, std::wstring clipId) : m_root(std::move(root)), m_clipId(std::move(clipId)) {}

    void header(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size) override {
        ClipFile* f = file(slot);
        if (!f || !bytes) return;
        if (!f->bodySeen) f->bodyStart = f->bodyEnd = size;
        f->out.seekp(0);
        put(*f, bytes, size);
    }
    void body(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size, std::uint64_t headerSize) override {
        ClipFile* f = file(slot);
        if (!f || !bytes) return;
        if (!f->bodySeen) {
            f->bodySeen = true;
            if (f->bodyEnd == 0) f->bodyStart = f->bodyEnd = headerSize;
        }
        f->out.seekp(static_cast<std::streamoff>(f->bodyEnd));
        put(*f, bytes, size);
        f->bodyEnd += size;
    }
    void footer(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size) override {
        ClipFile* f = file(slot);
        if (!f || !bytes) return;
        f->out.seekp(static_cast<std::streamoff>(f->bodyEnd));
        put(*f, bytes, size);
    }
    // False when a file could not be made or written.
    bool close() {
        bool good = !m_failed;
        for (auto& f : m_files)
            if (f) {
                f->out.close();
                good = good && !f->failed && !f->out.fail();
            }
        return good;
    }
    std::wstring folder() const { return L"\\QARIN\\CLPR\\" + m_clipId; }

private:
    ClipFile* file(std::int32_t slot) {
        if (slot < 0 || slot >= AnnulusFileIO::kAnnulusSlots) return nullptr;
        auto& f = m_files[static_cast<std::size_t>(slot)];
        if (f) return f.get();
        const std::wstring name = clipFileName(slot);
        if (name.empty()) return nullptr;
        const std::string path = resolveLayoutPath(m_root, folder() + L"\\" + m_clipId + name);
        if (path.empty()) {
            m_failed = true;
            return nullptr;
        }
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        f = std::make_unique<ClipFile>();
        f->out.open(path, std::ios::binary | std::ios::trunc);
        if (!f->out) {
            m_failed = true;
            f.reset();
            return nullptr;
        }
        return f.get();
    }
    static void put(ClipFile& f, const std::uint8_t* bytes, std::uint64_t size) {
        f.out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        if (!f.out) f.failed = true;
    }

    std::string m_root;
    std::wstring m_clipId;
    std::array<std::unique_ptr<ClipFile>, AnnulusFileIO::kAnnulusSlots> m_files;
    bool m_failed = false;
};

class StreamEngineOutput : public EngineOutput, public INotifyPictureDivideAllocation {
public:
    explicit StreamEngineOutput(EngineOutputSettings settings) : m_settings(std::move(settings)) {}
    ~StreamEngineOutput() override { deleteWriters(); }

    std::uint32_t setup(const MasterMetadata::TRUVKOBMasterMetadata& master, std::int32_t kind,
                        std::string& step) override;
    std::uint32_t frame(const EditUnitRecord& e, const std::uint8_t timecode[8], std::int32_t rtMetaType,
                        std::string& step) override;
    std::uint32_t finalize(std::int64_t frames, std::string& step) override;
    std::uint32_t finish(std::int64_t frames, std::string& step) override;
    std::int64_t duration() const override { return m_duration; }
    std::uint32_t metadataFiles(std::string& step) override;
    void pictureDivideAllocation(std::uint64_t frames) override;

private:
    std::uint32_t createWriters(std::string& step);
    std::uint32_t closeStreamWriter();
    std::uint32_t closeStreamWriterAfter();
    std::uint32_t deleteWriters();
    std::uint32_t picture(const EditUnitRecord& e, std::string& step);

    std::unique_lock<std::timed_mutex> m_turn;  // first: released after everything else
    EngineOutputSettings m_settings;
    MasterMetadata::TRUVKOBMasterMetadataEx m_meta;
    std::int32_t m_kind = kKindUnknown;
    std::unique_ptr<AnnulusFileIO::AnnulusWriteManager> m_manager;
    std::unique_ptr<VolumeSink> m_sink;
    std::unique_ptr<AnnulusStreamWriter> m_video;
    std::vector<std::unique_ptr<AudioAnnulusStreamWriter>> m_audio;
    std::unique_ptr<RTMetaAnnulusStreamWriter> m_rt;
    Util::CriticalSection m_mutex;
    Util::Event m_event;
    Util::Event* m_eventAddress = &m_event;
    std::uint32_t m_divideResult = 0;
    std::int64_t m_duration = -1;
};

std::uint32_t StreamEngineOutput::setup(const MasterMetadata::TRUVKOBMasterMetadata& master, std::int32_t kind,
                                        std::string& step) {
    m_kind = kind;
    if (!m_turn.owns_lock()) {
        m_turn = std::unique_lock<std::timed_mutex>(recordingTurn(), kTurnWait);
        if (!m_turn.owns_lock()) {
            step = "another clip is being recorded";
            return kEngineBusy;
        }
    }
    static_cast<MasterMetadata::TRUVKOBMasterMetadata&>(m_meta) = master;
    takeClipAnalysis(m_meta);
    if (kind == kKindTESK && !m_meta.getRecordTESK()) {
        OUTPUT_LOG(NorlLogger::LOG_INFO, L"TRUVDriver2Impl::writeImpl", L"videotype=TESK RecordTESK=OFF\n");
        step = "format can not intermingle";
        return kEngineFormatIntermingle;
    }
    // The disc takes the clip's own audio format.
    const std::uint32_t channels = m_meta.getChNum();
    m_meta.setDiscChNum(channels);
    m_meta.setDiscAudioSamplingRate(m_meta.getAudioSamplingRate());
    m_meta.setDiscQuantizationBits(m_meta.getQuantizationBits());
    for (std::uint32_t i = 0; i < channels && i < kMaxAudioChannels; ++i) {
        std::uint8_t status[24];
        MasterMetadata::discFixedChannelStatus(m_meta.getAudioMode(static_cast<int>(i / 2)), status);
        m_meta.setDiscFixedChannelStatusData(status, static_cast<int>(i));
    }
    std::wcsncpy(m_meta.targetIdText, m_settings.clipId.c_str(), 5);
    m_meta.targetIdText[5] = 0;
    m_manager = std::make_unique<AnnulusFileIO::AnnulusWriteManager>();
    if (!m_settings.volumeRoot.empty()) {
        m_sink = std::make_unique<VolumeSink>(m_settings.volumeRoot, m_settings.clipId);
        m_manager->setSink(m_sink.get());
    }
    if (const std::uint32_t rc = m_manager->start(nullptr)) {
        m_manager.reset();
        step = "AnnulusWriteManager::create error";
        return rc;
    }
    PictureManager::instance().resetForClip(m_meta);
    return createWriters(step);
}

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
    if (!m_video || !m_rt) {
        step = "VideoAnnulusStreamWriter::create error";
        return kStreamNoWrapper;
    }
    MasterMetadata::RTMetaType type;
    type.type = static_cast<MasterMetadata::QORVARTMetaType>(rtMetaType);
    m_meta.setRTMetaType(type);
    std::uint8_t tc[8];
    std::memcpy(tc, timecode, 8);
    truv::UMID umid;
    umid.kind = e.bodyUmid.extended ? 1 : 0;
    umid.bytes = e.bodyUmid.umid;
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
    if (m_divideResult != 0) {
        step = "INotifyPictureDivideAllocation::pictureDivideAllocation() error";
        return m_divideResult;
    }
    return 0;
}

std::uint32_t StreamEngineOutput::finalize(std::int64_t frames, std::string& step) {
    // The footer's analysis came after set-up.
    takeClipAnalysis(m_meta);
    if (!finalizeMehfInfo(static_cast<std::uint64_t>(frames < 0 ? 0 : frames))) {
        step = "mehfAsUpdateMdtKlv error";
        return kEngineMehfFinalize;
    }
    const MehfCommon& c = getMehfWork()->common;
    // A stream without a known duration takes the frames it carried.
    m_duration = c.duration > 0 && c.duration <= frames ? c.duration : frames;
    m_meta.setDuration(m_duration);
    m_meta.setMaterialPackageUID(c.resultUmid);
    return 0;
}

std::uint32_t StreamEngineOutput::closeStreamWriter() {
    OUTPUT_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::closeStreamWriter",
               L"TRUVDriver2Impl::closeStreamWriter begin ... \n");
    std::uint32_t rc = 0;
    if (m_kind == kKindHD) rc = static_cast<HDVideoAnnulusStreamWriter&>(*m_video).Flush();
    for (auto& a : m_audio) {
        const std::uint32_t r = a->close();
        if (rc == 0) rc = r;
    }
    if (const std::uint32_t r = m_video->close(); rc == 0) rc = r;
    if (const std::uint32_t r = m_rt->close(); rc == 0) rc = r;
    OUTPUT_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::closeStreamWriter",
               L"TRUVDriver2Impl::closeStreamWriter end \n");
    return rc;
}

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
    return rc;
}

std::uint32_t StreamEngineOutput::finish(std::int64_t, std::string& step) {
    if (!m_video || !m_rt) {
        step = "closeStreamWriter() error";
        return kStreamNoWrapper;
    }
    PictureManager::instance().notifyEnd();
    if (const std::uint32_t rc = closeStreamWriter()) {
        step = "closeStreamWriter() error";
        return rc;
    }
    const std::int32_t status = PictureManager::instance().getResultStatus();
    if (status >= 2 && status <= 4) {
        static const wchar_t* const kReason[] = {L"Size", L"Duration", L"Audio"};
        m_meta.truncated = true;
        setTruncateStatus(static_cast<NORL_TRUNCATE_STATUS>(status - 1));
        OUTPUT_LOG(NorlLogger::LOG_INFO, L"TRUVDriver2Impl::writeImpl",
                   L"Clip truncate reason=%ls dur=%lld clipEnd=%lld clipBegin=%lld", kReason[status - 2],
                   static_cast<long long>(m_meta.getDuration()), static_cast<long long>(m_meta.getVideoClipEnd()),
                   static_cast<long long>(m_meta.getVideoClipBegin()));
    }
    if (const std::uint32_t rc = checkClipUmid(AnnulusFileIO::widePath(m_settings.volumeRoot), m_meta, step))
        return rc;
    if (const std::uint32_t rc = closeStreamWriterAfter()) {
        step = "closeStreamWriterAfter() error";
        return rc;
    }
    if (const std::uint32_t rc = deleteWriters()) {
        step = "WriterThread error";
        return rc;
    }
    return 0;
}

std::uint32_t StreamEngineOutput::metadataFiles(std::string& step) {
    if (m_sink && !m_sink->close()) {
        step = "WriterThread error";
        return kEngineWriterThread;
    }
    ClipEndTarget target;
    // Without a sink there is no volume: the documents are built in memory only.
    if (m_sink) target.root = AnnulusFileIO::widePath(m_settings.volumeRoot);
    target.clipId = m_settings.clipId;
    target.hd = m_kind == kKindHD;
    return writeClipEndDocuments(target, m_meta, step);
}

}  // namespace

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

std::shared_ptr<TRUVDriver2> makeRecordingEngine(std::shared_ptr<TRUVSource2> source,
                                                 std::shared_ptr<ClipObject> clip) {
    EngineOutputSettings settings;
    if (clip) {
        settings.volumeRoot = nativeVolumeRoot(clip->getRoot());
        settings.clipId = clip->getTargetId();
    }
    EngineRules rules;
    rules.checkDuration = checkDuration;
    rules.fixClipEndAudio = fixClipEndAudio;
    return std::make_shared<TRUVDriver2Impl>(std::move(source), makeEngineOutput(std::move(settings)),
                                             std::move(rules));
}

}  // namespace NorlWriter
