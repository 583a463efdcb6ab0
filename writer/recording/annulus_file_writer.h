#pragma once
// One file of the clip (V01.MXF, A01.MXF .. A08.MXF, R01.BIM), gathered annulus by annulus in a
// ring of three body buffers, with its header and footer buffers.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include "writer/base/Util.h"
#include "writer/base/annulus_buffers.h"
#include "writer/recording/annulus_records.h"

namespace AnnulusFileIO {

inline constexpr std::uint32_t kFileWriterOk = 0;
inline constexpr std::uint32_t kBadCut = 0x82000001;
inline constexpr std::uint32_t kAlreadyObtained = 0x82000007;
inline constexpr std::uint32_t kFooterDelivered = 0x82000008;
inline constexpr std::uint32_t kReservationOutstanding = 0x82000009;
inline constexpr std::uint32_t kNothingToComplete = 0x8200000A;
inline constexpr std::uint32_t kBodyBufferBusy = 0x8200000E;
inline constexpr std::uint32_t kReservationTooLarge = 0x8200000F;
inline constexpr std::uint32_t kNoFooter = 0x82000012;
inline constexpr std::uint32_t kBodyPendingAtFooter = 0x02000001;
inline constexpr std::uint32_t kBodyPending = 0x02000002;

struct FileWriterStatus {
    std::uint8_t fileNumber = 0;
    std::uint64_t lastError = 0;
};

class AnnulusFileWriterImpl {
public:
    static constexpr int kBodyBuffers = 3;

    explicit AnnulusFileWriterImpl(std::uint64_t bodyCapacity);
    AnnulusFileWriterImpl(const AnnulusFileWriterImpl&) = delete;
    AnnulusFileWriterImpl& operator=(const AnnulusFileWriterImpl&) = delete;

    // With the lock held.
    virtual std::uint32_t rotateBodyBuffer(Buffer& buffer);
    virtual ~AnnulusFileWriterImpl();
    virtual std::uint32_t reset();
    virtual std::uint32_t checkFinished();
    virtual std::uint32_t getHeaderBuffer(std::uint64_t size, std::uint8_t*& out);
    virtual std::uint32_t completeHeader();
    virtual std::uint32_t reserveBody(std::uint64_t size, std::uint8_t*& out);
    virtual std::uint32_t commitBody();
    virtual std::uint32_t cancelBodyReservation();
    virtual std::uint32_t setAnnulusCut(std::uint64_t position, std::int32_t& serial);
    virtual std::uint32_t getFooterBuffer(std::uint64_t size, std::uint8_t*& out);
    virtual std::uint32_t completeFooter();
    virtual std::uint32_t getStatus(FileWriterStatus& out);
    virtual std::wstring getFileName() { return std::wstring(); }
    virtual std::int32_t getFileNumber() { return 0; }
    virtual std::int32_t getFileKind() { return 4; }

    // The write manager's side.
    void attach(WriteManagerBase* manager, std::int32_t slot);
    std::int32_t slotNumber() const { return m_slot; }
    bool isBodyFull(int index);
    void copyOut(AnnulusData::Slot& slot, int index);
    // Every body buffer builds in the first one's memory; only before the first reservation.
    void shareBodyMemory();
    std::uint32_t lastAnnulusSize();

    // Tests and benchmarks look in.
    const Buffer& bodyBuffer(int index) const { return m_body[index]; }
    int writeIndex() const { return m_writeIndex; }
    std::int32_t rotationCount() const { return m_rotationCount; }

protected:
    virtual bool hasFooter() const { return true; }
    // Reports to the manager, keeps the code as the last error and returns it.
    std::uint32_t fail(std::uint32_t code, std::int32_t line);
    // Hands the buffer on when its annulus is complete, then tells the manager (lock released).
    std::uint32_t handOnIfFull(Buffer& buffer, std::int32_t line);
    bool anyBodyData() const;
    void advanceWriteIndex();
    // Before the buffer with that index takes its first bytes: it builds in memory that an
    // earlier annulus touched, where a buffer without data holds such memory, so that a file
    // touches the pages of two buffers, not three. With the lock held.
    void useWarmMemory(int index);

    WriteManagerBase* m_manager = nullptr;
    Util::CriticalSection m_lock;

private:
    BinaryBuffer m_header;
    bool m_headerObtained = false, m_headerDelivered = false;
    BinaryBuffer m_footer;
    bool m_footerObtained = false;
    std::uint8_t m_footerDelivered[2] = {0, 0};

    int m_writeIndex = 0;
    int m_cutIndex = 0;
    std::array<Buffer, kBodyBuffers> m_body;
    // Whether the memory each buffer holds now has taken bytes; it moves with the memory.
    std::array<bool, kBodyBuffers> m_warm{};
    bool m_sharedBody = false;
    bool m_firstAnnulus = true;
    bool m_noReservation = true;
    std::uint64_t m_lastCut = 0;
    std::int32_t m_rotationCount = 1;
    std::int32_t m_annulusSerial = 1;

    std::uint32_t m_lastAnnulusSize = 0;
    FileWriterStatus m_status;
    std::int32_t m_slot = 0;
};

class VideoFileWriterImpl : public AnnulusFileWriterImpl {
public:
    VideoFileWriterImpl() : AnnulusFileWriterImpl(kVideoBodyCapacity) {}
    std::wstring getFileName() override { return L"V01.MXF"; }
    std::int32_t getFileNumber() override { return 10; }
    std::int32_t getFileKind() override { return 1; }
};

class AudioFileWriterImpl : public AnnulusFileWriterImpl {
public:
    AudioFileWriterImpl() : AnnulusFileWriterImpl(kAudioBodyCapacity) {}
    void setChannel(std::int32_t channel) { m_channel = channel; }
    std::int32_t channel() const { return m_channel; }
    std::wstring getFileName() override;
    std::int32_t getFileNumber() override { return m_channel + 1; }
    std::int32_t getFileKind() override { return 2; }

private:
    std::int32_t m_channel = 1;
};

class RTMetaFileWriterImpl : public AnnulusFileWriterImpl {
public:
    RTMetaFileWriterImpl() : AnnulusFileWriterImpl(kRTMetaBodyCapacity) {}
    std::wstring getFileName() override { return L"R01.BIM"; }
    std::int32_t getFileNumber() override { return 1; }
    std::int32_t getFileKind() override { return 0; }

protected:
    bool hasFooter() const override { return false; }
};

// Facades: each owns its implementation and forwards.
class AnnulusFileWriter {
public:
    explicit AnnulusFileWriter(std::unique_ptr<AnnulusFileWriterImpl> impl) : m_impl(std::move(impl)) {}
    virtual ~AnnulusFileWriter() = default;
    AnnulusFileWriter(const AnnulusFileWriter&) = delete;
    AnnulusFileWriter& operator=(const AnnulusFileWriter&) = delete;

    virtual std::uint32_t reset() { return m_impl->reset(); }
    virtual std::uint32_t checkFinished() { return m_impl->checkFinished(); }
    virtual std::uint32_t getHeaderBuffer(std::uint64_t size, std::uint8_t*& out) { return m_impl->getHeaderBuffer(size, out); }
    virtual std::uint32_t completeHeader() { return m_impl->completeHeader(); }
    virtual std::uint32_t reserveBody(std::uint64_t size, std::uint8_t*& out) { return m_impl->reserveBody(size, out); }
    virtual std::uint32_t commitBody() { return m_impl->commitBody(); }
    virtual std::uint32_t cancelBodyReservation() { return m_impl->cancelBodyReservation(); }
    virtual std::uint32_t setAnnulusCut(std::uint64_t position, std::int32_t& serial) {
        return m_impl->setAnnulusCut(position, serial);
    }
    virtual std::uint32_t getFooterBuffer(std::uint64_t size, std::uint8_t*& out) { return m_impl->getFooterBuffer(size, out); }
    virtual std::uint32_t completeFooter() { return m_impl->completeFooter(); }
    virtual std::uint32_t getStatus(FileWriterStatus& out) { return m_impl->getStatus(out); }

    AnnulusFileWriterImpl* impl() const { return m_impl.get(); }

private:
    std::unique_ptr<AnnulusFileWriterImpl> m_impl;
};

class VideoFileWriter : public AnnulusFileWriter {
public:
    VideoFileWriter() : AnnulusFileWriter(std::make_unique<VideoFileWriterImpl>()) {}
};

class AudioFileWriter : public AnnulusFileWriter {
public:
    AudioFileWriter() : AnnulusFileWriter(std::make_unique<AudioFileWriterImpl>()) {}
    AudioFileWriterImpl* audioImpl() const { return static_cast<AudioFileWriterImpl*>(impl()); }
};

class RTMetaFileWriter : public AnnulusFileWriter {
public:
    RTMetaFileWriter() : AnnulusFileWriter(std::make_unique<RTMetaFileWriterImpl>()) {}
};

}  // namespace AnnulusFileIO
