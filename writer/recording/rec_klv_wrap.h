#pragma once
// KLV wrapping of the essence elements and fill items of the annulus files, and the header and
// footer requests of each file.

#include <cstdint>
#include <memory>

namespace MasterMetadata {
class TRUVKOBMasterMetadataEx;
}

namespace NorlWriter {

inline constexpr std::uint32_t kWrapOk = 0;
inline constexpr std::uint32_t kWrapNoMaker = 0x85000001;
inline constexpr std::uint32_t kWrapNoKey = 0x85000002;
inline constexpr std::uint32_t kWrapBadFiller = 0x85000006;
inline constexpr std::uint32_t kWrapBadDvFrame = 0x85000011;

inline constexpr std::uint32_t kKlvKeySize = 16;
inline constexpr std::uint32_t kKlvHeadSize = 20;  // key and the 4-byte BER length
inline constexpr std::uint32_t kFillItemMinimum = 20;

// The SMPTE 336M KLV fill key.
extern const std::uint8_t kFillItemKey[16];
extern const std::uint8_t kDvDataItemKey[16];

// The picture key of a video codec type; null for a type without a writer kind.
const std::uint8_t* getVideoElementKey(std::int32_t codecType);

// The header and footer builders of one file kind; their size answer comes with a null buffer.
class HeaderFooterMaker {
public:
    virtual ~HeaderFooterMaker() = default;
    virtual std::uint32_t header(std::int32_t fileKind, std::int32_t channel, std::uint8_t* buffer,
                                 std::uint64_t& size) = 0;
    virtual std::uint32_t footer(std::int32_t fileKind, std::int32_t channel, std::uint8_t* buffer,
                                 std::uint64_t& size) = 0;
};

class MXFWrapperImpl {
public:
    MXFWrapperImpl() = default;
    MXFWrapperImpl(const MXFWrapperImpl&) = delete;
    MXFWrapperImpl& operator=(const MXFWrapperImpl&) = delete;

    void attachMasterMetadata(MasterMetadata::TRUVKOBMasterMetadataEx* meta) { m_meta = meta; }
    void attachComponentInfo(const void* info) { m_componentInfo = info; }
    MasterMetadata::TRUVKOBMasterMetadataEx* masterMetadata() const { return m_meta; }

    void setMakers(std::unique_ptr<HeaderFooterMaker> clip, std::unique_ptr<HeaderFooterMaker> component);
    std::uint32_t clipHeader(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer, std::uint64_t& size);
    std::uint32_t componentHeader(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer, std::uint64_t& size);
    std::uint32_t clipFooter(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer, std::uint64_t& size);
    std::uint32_t componentFooter(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer, std::uint64_t& size);

    // Key, BER length and data; the length must be below 2^24.
    std::uint32_t pictureElement(const std::uint8_t* data, const std::uint32_t* length, std::uint8_t* out);
    std::uint32_t dataItem(const std::uint8_t* data, const std::uint32_t* length, std::uint8_t* out);

private:
    MasterMetadata::TRUVKOBMasterMetadataEx* m_meta = nullptr;
    const void* m_componentInfo = nullptr;
    std::unique_ptr<HeaderFooterMaker> m_clipMaker;
    std::unique_ptr<HeaderFooterMaker> m_componentMaker;
};

class MXFWrapper {
public:
    MXFWrapper();
    virtual ~MXFWrapper();
    MXFWrapper(const MXFWrapper&) = delete;
    MXFWrapper& operator=(const MXFWrapper&) = delete;

    virtual void attachMasterMetadata(MasterMetadata::TRUVKOBMasterMetadataEx* meta);
    virtual void attachComponentInfo(const void* info);
    virtual std::uint32_t clipHeader(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                     std::uint64_t& size);
    virtual std::uint32_t componentHeader(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                          std::uint64_t& size);
    virtual std::uint32_t clipFooter(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                     std::uint64_t& size);
    virtual std::uint32_t componentFooter(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                          std::uint64_t& size);

    // The filler that brings count to the next multiple of alignment; a fill item needs 20 bytes.
    static std::uint64_t calcFillerSize(std::uint64_t count, std::uint64_t alignment);
    // 0x83 and 3 bytes (lengthBytes 4) or 0x87 and 7 bytes (lengthBytes 8); the bytes written.
    static std::uint32_t writeBerLength(std::uint8_t* out, std::uint64_t length, std::uint32_t lengthBytes = 4);
    static void zeroFill(std::uint8_t* out, std::uint64_t n);
    // One fill item of exactly size bytes.
    static std::uint32_t setFiller(std::uint64_t size, std::uint8_t* buffer);

    MXFWrapperImpl& impl() { return *m_impl; }

protected:
    std::unique_ptr<MXFWrapperImpl> m_impl;
};

class AudioMXFWrapper : public MXFWrapper {
public:
    AudioMXFWrapper();
    ~AudioMXFWrapper() override;
    void attachMasterMetadata(MasterMetadata::TRUVKOBMasterMetadataEx* meta) override;
    MXFWrapperImpl& ownImpl() { return *m_own; }

private:
    std::unique_ptr<MXFWrapperImpl> m_own;
};

class VideoMXFWrapper : public MXFWrapper {
public:
    VideoMXFWrapper();
    ~VideoMXFWrapper() override;
    void attachMasterMetadata(MasterMetadata::TRUVKOBMasterMetadataEx* meta) override;
    std::uint32_t clipHeader(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                             std::uint64_t& size) override;
    std::uint32_t clipFooter(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                             std::uint64_t& size) override;

    std::uint32_t pictureElement(const std::uint8_t* data, const std::uint32_t* length, std::uint8_t* out);
    std::uint32_t dataItem(const std::uint8_t* data, const std::uint32_t* length, std::uint8_t* out);
    MXFWrapperImpl& ownImpl() { return *m_own; }

private:
    std::unique_ptr<MXFWrapperImpl> m_own;
};

class ComponentMXFWrapper : public MXFWrapper {
public:
    ComponentMXFWrapper();
    ~ComponentMXFWrapper() override;
    MXFWrapperImpl& ownImpl() { return *m_own; }

private:
    std::unique_ptr<MXFWrapperImpl> m_own;
};

// DV frame stripped to its video and VAUX payloads: video N x 135 x 77 bytes, auxiliary data
// N x 3 x 77 bytes, N the DIF sequence count of the frame rate. The frame must hold all N
// sequences of 12 000 bytes.
inline constexpr std::uint32_t kDvVideoBufferSize = 124740;
inline constexpr std::uint32_t kDvAuxBufferSize = 2772;
std::uint32_t extractDvVideo(const std::uint8_t* frame, std::uint64_t length, std::int32_t fpsType,
                             std::uint8_t video[kDvVideoBufferSize], std::uint32_t& videoLength,
                             std::uint8_t aux[kDvAuxBufferSize], std::uint32_t& auxLength);

}  // namespace NorlWriter
