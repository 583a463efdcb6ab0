#pragma once
// The edit-unit source through which the recording engine pulls a clip one edit unit at a time;
// the data splitter fills it from the parsed stream.

#include <bitset>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <vector>
#include "writer/base/Util.h"
#include "writer/metafiles/rec_master_meta.h"
#include "truv/TRUVSourceBuffer.h"

struct _MehfInfo;

namespace NorlWriter {

struct BodyUmidRecord {
    std::int32_t extended = 0;
    std::vector<std::uint8_t> umid = std::vector<std::uint8_t>(32, 0);
};

class TRUVSource2 {
public:
    using Buffer = std::shared_ptr<truv::TRUVSourceBuffer>;
    // nextEditUnit answers: 0 end of clip, 1 a unit is ready, 2 nothing yet.
    enum Next : std::int32_t { kEnd = 0, kReady = 1, kNotYet = 2 };

    virtual ~TRUVSource2() = default;
    virtual std::int32_t nextEditUnit() = 0;
    virtual MasterMetadata::TRUVKOBMasterMetadata& getMasterMetadata() = 0;
    virtual void reserved() {}
    virtual const std::uint8_t* getTimecode() const = 0;
    virtual const BodyUmidRecord* getBodyUmid() const = 0;
    virtual Buffer getSystemItemMetadata() const = 0;
    virtual Buffer getDataItem() const = 0;
    virtual std::int32_t getDataItemLength() const = 0;
    virtual void setBodyUmid(const BodyUmidRecord& umid) = 0;
    virtual void setSystemItemMetadata(const std::uint8_t* bytes, std::uint32_t length) = 0;
    virtual void setDataItem(const std::uint8_t* bytes, std::uint32_t length) = 0;
    // channel is 1-based; the caller keeps within the channel count.
    virtual Buffer getAudio(std::uint32_t channel) const = 0;
    virtual Buffer getPicture() const = 0;
    virtual Buffer getMpegPicture() const = 0;
    virtual Buffer getCompoundElement() const = 0;
    virtual const std::list<std::vector<std::uint8_t>>* getKlvPackets() const = 0;
    virtual bool isWrapped() const = 0;
    virtual std::list<Buffer> takeSideBuffers() = 0;
};

inline constexpr std::uint32_t kMaxAudioChannels = 8;

// The memory the reader takes long elements from, which can keep them where they lie while the
// engine needs them.
class ElementLender {
public:
    virtual ~ElementLender() = default;
    // A buffer over the bytes where they lie, or null when they do not lie in the lender's memory
    // or may not stay there.
    virtual TRUVSource2::Buffer keep(const std::uint8_t* bytes, std::uint32_t length) = 0;
};

class DataSource2 : public TRUVSource2 {
public:
    class ArrayBuffer : public truv::TRUVSourceBuffer {
    public:
        explicit ArrayBuffer(std::uint32_t size) : m_bytes(size ? new std::uint8_t[size]() : nullptr), m_size(size) {}
        // A copy of the bytes, without zeroing what they overwrite at once.
        ArrayBuffer(const std::uint8_t* bytes, std::uint32_t size)
            : m_bytes(size ? new std::uint8_t[size] : nullptr), m_size(size) {
            if (size) std::memcpy(m_bytes.get(), bytes, size);
        }
        ArrayBuffer(const ArrayBuffer&) = delete;
        ArrayBuffer& operator=(const ArrayBuffer&) = delete;
        const std::uint8_t* data() const override { return m_bytes.get(); }
        std::uint32_t size() const override { return m_size; }
        std::uint8_t* bytes() { return m_bytes.get(); }

    private:
        std::unique_ptr<std::uint8_t[]> m_bytes;
        std::uint32_t m_size;
    };

    DataSource2() = default;
    DataSource2(const DataSource2&) = delete;
    DataSource2& operator=(const DataSource2&) = delete;

    std::int32_t nextEditUnit() override;
    MasterMetadata::TRUVKOBMasterMetadata& getMasterMetadata() override { return m_master; }
    const std::uint8_t* getTimecode() const override { return m_timecode; }
    const BodyUmidRecord* getBodyUmid() const override { return &m_bodyUmid; }
    Buffer getSystemItemMetadata() const override { return m_systemItemMetadata; }
    Buffer getDataItem() const override { return m_dataItem; }
    std::int32_t getDataItemLength() const override { return m_dataItemLength; }
    void setBodyUmid(const BodyUmidRecord& umid) override;
    void setSystemItemMetadata(const std::uint8_t* bytes, std::uint32_t length) override;
    void setDataItem(const std::uint8_t* bytes, std::uint32_t length) override;
    Buffer getAudio(std::uint32_t channel) const override;
    Buffer getPicture() const override { return m_picture; }
    Buffer getMpegPicture() const override { return m_picture; }
    Buffer getCompoundElement() const override { return m_compound; }
    const std::list<std::vector<std::uint8_t>>* getKlvPackets() const override { return &m_klvPackets; }
    bool isWrapped() const override { return m_wrapped; }
    std::list<Buffer> takeSideBuffers() override;

    // Filled by the data splitter. The element setters throw the clip writer's unsigned codes.
    void setTimecode(const std::uint8_t bytes[8]);
    void setKlvPackets(const std::list<std::vector<std::uint8_t>>& packets) { m_klvPackets = packets; }
    void setPicture(const std::uint8_t* bytes, std::uint32_t length);
    void setCompoundElement(const std::uint8_t* bytes, std::uint32_t length);
    void setAudioElement(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t channel);
    void allocAudioChannel(std::uint32_t size, std::uint32_t channel);
    void writeAudioChannel(std::uint32_t position, const std::uint8_t* bytes, std::uint32_t length,
                           std::uint32_t channel);
    void markAudioChannel(std::uint32_t channel);
    // Refuses more channels than a clip can carry.
    void setChannelCount(std::uint32_t count);
    std::uint32_t channelCount() const { return m_channelCount; }
    void setDataItemLength(std::int32_t length) { m_dataItemLength = length; }
    void fillFromHeader(const _MehfInfo& work);
    // Pictures, compound elements and sound that lie in the lender's memory are kept there instead
    // of copied.
    void setLender(std::shared_ptr<ElementLender> lender) { m_lender = std::move(lender); }
    void setMajor(const std::uint8_t v[2]) { m_master.setMajor(v); }
    void setMinor(const std::uint8_t v[2]) { m_master.setMinor(v); }
    void setStartTimecode(const std::uint8_t v[8]) { m_master.setStartTimecode(v); }
    void setDropFrame(bool v) { m_master.setDropFrame(v); }
    std::uint32_t setNRTMetaData(const MasterMetadata::XmlTextData& texts) { return m_master.setNRTMetaData(texts); }

    // Edit-unit state read by the splitter's completeness check.
    bool hasTimecode() const { return m_hasTimecode; }
    bool hasPicture() const { return m_hasPicture; }
    bool hasCompound() const { return m_hasCompound; }
    bool allChannelsPresent() const { return m_channels.count() == m_channelCount; }
    void setReady() { m_ready = true; }
    void setEnd() { m_end = true; }

    // Side data of a wrapped stream, written on the caller's thread.
    void setWrapped(bool wrapped) { m_wrapped = wrapped; }
    void newSideBuffer(std::uint32_t length);
    void appendSideData(const std::uint8_t* bytes, std::uint32_t length);

private:
    static Buffer copyOf(const std::uint8_t* bytes, std::uint32_t length);
    Buffer keptOrCopied(const std::uint8_t* bytes, std::uint32_t length);
    void checkChannel(std::uint32_t channel) const;

    Util::CriticalSection m_lock;
    bool m_end = false, m_ready = false, m_hasTimecode = false, m_hasBodyUmid = false, m_hasPicture = false,
         m_hasCompound = false;
    std::bitset<kMaxAudioChannels> m_channels;
    std::uint32_t m_channelCount = 0;
    MasterMetadata::TRUVKOBMasterMetadata m_master;
    std::uint8_t m_timecode[8] = {};
    BodyUmidRecord m_bodyUmid;
    std::list<std::vector<std::uint8_t>> m_klvPackets;
    Buffer m_picture, m_compound, m_dataItem, m_systemItemMetadata;
    std::vector<Buffer> m_audio;
    // The channels' buffers made here to be written into, index = channel - 1.
    std::vector<ArrayBuffer*> m_writable;
    std::shared_ptr<ElementLender> m_lender;
    std::int32_t m_dataItemLength = 0;
    std::list<Buffer> m_sideBuffers;
    bool m_wrapped = false;
    std::shared_ptr<ArrayBuffer> m_openSide;
    std::uint32_t m_sideFill = 0;
};

}  // namespace NorlWriter
