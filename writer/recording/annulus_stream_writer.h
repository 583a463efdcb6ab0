#pragma once
// The stream writers of a clip's annulus files: each wraps one frame's element as KLV, reserves
// exactly its bytes in its file writer and commits them. The video writer decides where the
// annulus cuts fall and tells the engine, which asks every writer to place its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "writer/base/NorlLogger.h"
#include "writer/base/Util.h"
#include "writer/base/refusal_detail.h"
#include "writer/recording/annulus_write_manager.h"
#include "writer/recording/rec_klv_wrap.h"
#include "writer/metafiles/rec_master_meta.h"
#include "writer/recording/rec_mpeg2_pictures.h"

// A stream writer's log line (inside its member functions): level, the operation's name, format.
#define ANNULUS_STREAM_LOG(level, operation, ...)                                                       \
    NorlLogger::logWrite(1, level, false, (std::wstring(logClass()) + L".cpp").c_str(),                 \
                         (L"NorlWriter::" + std::wstring(logClass()) + L"::" operation).c_str(), __LINE__, \
                         __VA_ARGS__)

namespace NorlWriter {

inline constexpr std::uint32_t kStreamOk = 0;
inline constexpr std::uint32_t kStreamNoWrapper = 0x85000001;
inline constexpr std::uint32_t kStreamBadDv = 0x85000003;
inline constexpr std::uint32_t kStreamPicturePointer = 0x85000004;
inline constexpr std::uint32_t kStreamBadElement = 0x85000012;
inline constexpr std::uint32_t kStreamBadDuration = 0x85000014;

// The engine side of a video writer's cut decision.
class INotifyPictureDivideAllocation {
public:
    virtual ~INotifyPictureDivideAllocation() = default;
    // frames: the frames that lie wholly before the cut.
    virtual void pictureDivideAllocation(std::uint64_t frames) = 0;
};

class AnnulusStreamWriterImpl {
public:
    explicit AnnulusStreamWriterImpl(AnnulusFileIO::AnnulusWriteManager& manager) : m_manager(manager) {}
    AnnulusStreamWriterImpl(const AnnulusStreamWriterImpl&) = delete;
    AnnulusStreamWriterImpl& operator=(const AnnulusStreamWriterImpl&) = delete;
    virtual ~AnnulusStreamWriterImpl() = default;
    virtual std::uint32_t create(MasterMetadata::TRUVKOBMasterMetadataEx* meta, Util::SyncBase* engineMutex) = 0;
    virtual std::uint32_t close() = 0;
    virtual std::uint32_t pictureDivideAllocation(std::uint64_t frames) = 0;
    virtual std::uint32_t Footer() = 0;
    virtual std::uint32_t Header() = 0;
    virtual std::uint32_t checkFinished();
    virtual std::uint64_t getAnnulusBytes(std::uint64_t) { return 0; }
    virtual std::uint64_t getFrameBytes(std::uint64_t) { return 0; }
    // The class this writer's log lines name (source file and function).
    virtual const wchar_t* logClass() const { return L"AnnulusStreamWriterImpl"; }

    // The header and footer makers the wrapper of this writer uses.
    void setMakers(std::unique_ptr<HeaderFooterMaker> clip) { m_maker = std::move(clip); }
    std::uint64_t frameCount() const { return m_frameCount; }
    std::uint64_t bodyTotal() const { return m_bodyTotal; }
    std::uint64_t previousCut() const { return m_previousCut; }
    const std::uint8_t* headerArea() const { return m_headerArea; }
    const std::uint8_t* footerArea() const { return m_footerArea; }

protected:
    virtual AnnulusFileIO::AnnulusFileWriter* fileWriter() = 0;
    // Reserves size bytes and hands their address to fill; commits when fill answers 0.
    std::uint32_t reserveAndCommit(std::uint64_t size, const std::function<std::uint32_t(std::uint8_t*)>& fill);
    std::uint32_t obtainHeader(MXFWrapper& wrapper, std::int32_t kind, std::int32_t channel);
    std::uint32_t buildHeader(MXFWrapper& wrapper, std::int32_t kind, std::int32_t channel, std::uint64_t& size);
    std::uint32_t buildFooter(MXFWrapper& wrapper, std::int32_t kind, std::int32_t channel);

    std::uint8_t* m_headerArea = nullptr;
    std::uint8_t* m_footerArea = nullptr;
    MasterMetadata::TRUVKOBMasterMetadataEx* m_meta = nullptr;
    std::uint64_t m_frameCount = 0;
    std::uint64_t m_bodyTotal = 0;
    std::vector<std::uint64_t> m_frameEnds;
    std::int16_t m_framesPerAnnulus = -1;
    Util::SyncBase* m_engineMutex = nullptr;
    AnnulusFileIO::AnnulusWriteManager& m_manager;
    std::uint64_t m_previousCut = 0;
    std::unique_ptr<HeaderFooterMaker> m_maker;
};

// Shared by the four video kinds: the file writer, the wrapper, the cut bookkeeping.
class VideoAnnulusStreamWriterImpl : public AnnulusStreamWriterImpl {
public:
    VideoAnnulusStreamWriterImpl(AnnulusFileIO::AnnulusWriteManager& manager, INotifyPictureDivideAllocation* engine);
    std::uint32_t create(MasterMetadata::TRUVKOBMasterMetadataEx* meta, Util::SyncBase* engineMutex) override;
    std::uint32_t close() override;
    std::uint32_t pictureDivideAllocation(std::uint64_t frames) override;
    std::uint32_t Footer() override;
    std::uint32_t Header() override;
    std::uint64_t pendingCut() const { return m_pendingCut; }

protected:
    AnnulusFileIO::AnnulusFileWriter* fileWriter() override { return m_file; }
    // One element with its 2 048 filler (or a fixed slot): reserve, write, commit.
    std::uint32_t writeElement(const std::uint8_t* data, std::uint32_t length, bool dataItem, std::uint64_t slot,
                               std::uint64_t& reserved);
    // After a frame: the frame-index cut rule.
    void frameCommitted();
    // The picture of the frame being written is refused for its size: above bound, or (exact) not it.
    RefusalDetail pictureSizeDetail(std::uint64_t length, std::uint64_t bound, bool exact) const;
    // The first bytes of a picture that should begin with a delimiter, as hexadecimal pairs.
    RefusalDetail pictureStartDetail(const std::uint8_t* data, std::uint64_t length, std::size_t count) const;
    // A picture given with no wrapper, no data or no length: the refusal code, logged; 0 when it may go on.
    std::uint32_t pictureInputError(const std::uint8_t* data, std::uint64_t length);
    virtual void logNoWrapper();
    // A cut placed where the previous one already stands.
    virtual void logRepeatedCut(std::int32_t serial);

    AnnulusFileIO::VideoFileWriter* m_file = nullptr;
    std::unique_ptr<VideoMXFWrapper> m_wrapper;
    std::uint64_t m_pendingCut = 0;
    INotifyPictureDivideAllocation* m_engine = nullptr;
    std::uint64_t m_lastElementSize = 0, m_lastFillerSize = 0;
    std::uint8_t* m_lastReservation = nullptr;
};

class D10VideoAnnulusStreamWriterImpl : public VideoAnnulusStreamWriterImpl {
public:
    using VideoAnnulusStreamWriterImpl::VideoAnnulusStreamWriterImpl;
    const wchar_t* logClass() const override { return L"D10VideoAnnulusStreamWriterImpl"; }
    std::uint32_t pictureElement(const std::uint8_t* data, std::uint64_t length);
    // Slot and maximum picture length by type and frame rate; 0 and 0 where none.
    static void slotOf(std::int32_t type, std::int32_t fps, std::uint64_t& slot, std::uint64_t& maximum);
};

class DVVideoAnnulusStreamWriterImpl : public VideoAnnulusStreamWriterImpl {
public:
    using VideoAnnulusStreamWriterImpl::VideoAnnulusStreamWriterImpl;
    const wchar_t* logClass() const override { return L"DVVideoAnnulusStreamWriterImpl"; }
    std::uint32_t compoundElement(const std::uint8_t* data, std::uint64_t length);

private:
    std::vector<std::uint8_t> m_video = std::vector<std::uint8_t>(kDvVideoBufferSize);
    std::vector<std::uint8_t> m_aux = std::vector<std::uint8_t>(kDvAuxBufferSize);
};

class HDVideoAnnulusStreamWriterImpl : public VideoAnnulusStreamWriterImpl {
public:
    HDVideoAnnulusStreamWriterImpl(AnnulusFileIO::AnnulusWriteManager& manager, INotifyPictureDivideAllocation* engine);
    const wchar_t* logClass() const override { return L"HDVideoAnnulusStreamWriterImpl"; }
    void logRepeatedCut(std::int32_t serial) override;
    std::uint32_t create(MasterMetadata::TRUVKOBMasterMetadataEx* meta, Util::SyncBase* engineMutex) override;
    std::uint32_t pictureDivideAllocation(std::uint64_t frames) override;
    std::uint32_t pictureElement(const std::uint8_t* data, std::uint64_t length);
    std::uint32_t Flush();
    void setPicturePointerStore(Util::Event* const* store) { m_store = store; }
    static std::uint64_t maximumPicture(std::int32_t type);

private:
    CParseMpeg m_parser;
    std::uint64_t m_inWindow = 0;
    std::int64_t m_clipBegin = 0, m_duration = 0;
    bool m_secDelete = false;
    Util::Event* const* m_store = nullptr;
    std::int32_t m_lastSerial = 0;
};

class TESKVideoAnnulusStreamWriterImpl : public VideoAnnulusStreamWriterImpl {
public:
    using VideoAnnulusStreamWriterImpl::VideoAnnulusStreamWriterImpl;
    const wchar_t* logClass() const override { return L"TESKVideoAnnulusStreamWriterImpl"; }
    std::uint32_t pictureElement(const std::uint8_t* data, std::uint64_t length);
    // The one access unit size of a type and rate; 0 where any size goes.
    static std::uint64_t fixedSize(std::int32_t type, std::int32_t fps);
};

class AudioAnnulusStreamWriterImpl : public AnnulusStreamWriterImpl {
public:
    // channel: 1-based.
    AudioAnnulusStreamWriterImpl(AnnulusFileIO::AnnulusWriteManager& manager, std::int32_t channel);
    const wchar_t* logClass() const override { return L"AudioAnnulusStreamWriterImpl"; }
    std::uint32_t create(MasterMetadata::TRUVKOBMasterMetadataEx* meta, Util::SyncBase* engineMutex) override;
    std::uint32_t close() override;
    std::uint32_t pictureDivideAllocation(std::uint64_t frames) override;
    std::uint32_t Footer() override;
    std::uint32_t Header() override;
    std::uint64_t getAnnulusBytes(std::uint64_t frames) override;
    std::uint64_t getFrameBytes(std::uint64_t frames) override;
    // A null buffer stands for a silent channel when the source has fewer channels than the disc.
    std::uint32_t soundElement(const std::uint8_t* data, std::uint64_t length);

protected:
    AnnulusFileIO::AnnulusFileWriter* fileWriter() override { return m_file; }

private:
    AnnulusFileIO::AudioFileWriter* m_file = nullptr;
    std::unique_ptr<AudioMXFWrapper> m_wrapper;
    std::int32_t m_channelIndex = 0;
    std::vector<std::uint8_t> m_silence;
};

// Facades: each owns its implementation and forwards.
class AnnulusStreamWriter {
public:
    explicit AnnulusStreamWriter(std::unique_ptr<AnnulusStreamWriterImpl> impl) : m_impl(std::move(impl)) {}
    virtual ~AnnulusStreamWriter() = default;
    AnnulusStreamWriter(const AnnulusStreamWriter&) = delete;
    AnnulusStreamWriter& operator=(const AnnulusStreamWriter&) = delete;
    virtual std::uint32_t create(MasterMetadata::TRUVKOBMasterMetadataEx* meta, Util::SyncBase* engineMutex = nullptr) {
        return m_impl->create(meta, engineMutex);
    }
    virtual std::uint32_t close() { return m_impl->close(); }
    virtual std::uint32_t pictureDivideAllocation(std::uint64_t frames) { return m_impl->pictureDivideAllocation(frames); }
    virtual std::uint32_t Footer() { return m_impl->Footer(); }
    virtual std::uint32_t Header() { return m_impl->Header(); }
    virtual std::uint32_t checkFinished() { return m_impl->checkFinished(); }
    virtual void setPicturePointerStore(Util::Event* const*) {}
    AnnulusStreamWriterImpl& impl() const { return *m_impl; }

protected:
    std::unique_ptr<AnnulusStreamWriterImpl> m_impl;
};

class D10VideoAnnulusStreamWriter : public AnnulusStreamWriter {
public:
    D10VideoAnnulusStreamWriter(AnnulusFileIO::AnnulusWriteManager& m, INotifyPictureDivideAllocation* e)
        : AnnulusStreamWriter(std::make_unique<D10VideoAnnulusStreamWriterImpl>(m, e)) {}
    std::uint32_t pictureElement(const std::uint8_t* d, std::uint64_t n) {
        return static_cast<D10VideoAnnulusStreamWriterImpl&>(*m_impl).pictureElement(d, n);
    }
};

class DVVideoAnnulusStreamWriter : public AnnulusStreamWriter {
public:
    DVVideoAnnulusStreamWriter(AnnulusFileIO::AnnulusWriteManager& m, INotifyPictureDivideAllocation* e)
        : AnnulusStreamWriter(std::make_unique<DVVideoAnnulusStreamWriterImpl>(m, e)) {}
    std::uint32_t compoundElement(const std::uint8_t* d, std::uint64_t n) {
        return static_cast<DVVideoAnnulusStreamWriterImpl&>(*m_impl).compoundElement(d, n);
    }
};

class HDVideoAnnulusStreamWriter : public AnnulusStreamWriter {
public:
    HDVideoAnnulusStreamWriter(AnnulusFileIO::AnnulusWriteManager& m, INotifyPictureDivideAllocation* e)
        : AnnulusStreamWriter(std::make_unique<HDVideoAnnulusStreamWriterImpl>(m, e)) {}
    std::uint32_t pictureElement(const std::uint8_t* d, std::uint64_t n) { return hd().pictureElement(d, n); }
    std::uint32_t Flush() { return hd().Flush(); }
    void setPicturePointerStore(Util::Event* const* store) override { hd().setPicturePointerStore(store); }

private:
    HDVideoAnnulusStreamWriterImpl& hd() { return static_cast<HDVideoAnnulusStreamWriterImpl&>(*m_impl); }
};

class TESKVideoAnnulusStreamWriter : public AnnulusStreamWriter {
public:
    TESKVideoAnnulusStreamWriter(AnnulusFileIO::AnnulusWriteManager& m, INotifyPictureDivideAllocation* e)
        : AnnulusStreamWriter(std::make_unique<TESKVideoAnnulusStreamWriterImpl>(m, e)) {}
    std::uint32_t pictureElement(const std::uint8_t* d, std::uint64_t n) {
        return static_cast<TESKVideoAnnulusStreamWriterImpl&>(*m_impl).pictureElement(d, n);
    }
};

class AudioAnnulusStreamWriter : public AnnulusStreamWriter {
public:
    AudioAnnulusStreamWriter(AnnulusFileIO::AnnulusWriteManager& m, std::int32_t channel)
        : AnnulusStreamWriter(std::make_unique<AudioAnnulusStreamWriterImpl>(m, channel)) {}
    std::uint32_t soundElement(const std::uint8_t* d, std::uint64_t n) {
        return static_cast<AudioAnnulusStreamWriterImpl&>(*m_impl).soundElement(d, n);
    }
};

// The video writer kind of a codec type: 1 DV, 2 D10, 3 HD, 4 TESK, 0 none.
inline std::int32_t videoWriterKind(std::int32_t codecType) { return MasterMetadata::getVideoStreamKind(codecType) + 1; }

}  // namespace NorlWriter
