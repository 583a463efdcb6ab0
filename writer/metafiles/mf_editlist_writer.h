#pragma once
// An edit list's two files: the SMIL edit list (E01.SMI), normalised through the metadata library
// whenever a text is parsed into it, and its non-real-time metadata (M01.XML), built from the
// edit list's master metadata.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writer/metafiles/mf_binding_text.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_nrt_meta_base.h"
#include "writer/metafiles/mf_stream_writer.h"

struct IdxIndex;

namespace NorlWriter {

struct EditlistTime {
    std::int32_t kind = 1;
    std::int32_t frames = -1;
};

enum EditlistItemKind : std::int32_t { kItemRef = 0, kItemVideo = 1, kItemAudio = 2, kItemMetastream = 3 };

struct EditlistMediaItem {
    std::int32_t kind = kItemRef;
    std::uint8_t sourceUmid[32] = {};
    EditlistTime clipBegin, clipEnd, begin, end;
    // ref, video, audio: the type code; metastream: the real-time metadata type code.
    std::int32_t type = 0;
    std::int32_t sourceTracks[8] = {};
    std::int32_t destinationTracks[8] = {};
    std::u16string soundLevel;
};

struct EditlistRecord {
    std::uint8_t umid[32] = {};
    std::vector<EditlistMediaItem> items;
};

struct EditlistLtcChange {
    std::int64_t frameCount = 0;
    std::uint8_t timecode[4] = {};
    std::int32_t status = 0;  // 1 increment, 3 end
};

struct EditlistMasterMetadataRecord {
    std::uint8_t editlistId[12] = {};
    std::uint8_t umid[32] = {};
    std::vector<std::int32_t> fpsCodes;  // the first one is the edit list's rate
    std::int64_t duration = 0;
    std::int32_t channelCount = 0;
    std::int32_t aspectRatio = 0;  // 0 none, 1 4:3, 2 16:9, 3 mixed
    std::vector<std::int32_t> videoCodecs;
    std::vector<EditlistLtcChange> ltcChanges;
    XMLTemplate::DateTime creationDate;
};


// Reads smil/body/par of an edit-list document, one media item per child element. 0, or
// kErrBindRequired (src prefix, track token, timecode), kErrTextTooLong (sound level),
// kErrHexLength (UMID hex).
std::uint32_t readEditlistDocument(const xercesc::DOMDocument* document, EditlistRecord& out);

class EditlistStreamWriterImpl : public NRTMetaStreamWriterImpl, public XMLImpl {
public:
    // The text is read by the metadata library against the volume's INDEX.XML (or INDEX.BUP) in
    // qarinPath, written again by it and parsed into the document.
    std::uint32_t parse(const std::uint8_t* text, std::size_t length, MetaVolumeFiles* volume,
                        const std::wstring& qarinPath, std::int32_t editlistNumber);
    std::uint32_t setUmid(const std::uint8_t umid[32]);
    // Null with code set on failure; the record is replaced by each read.
    const EditlistRecord* getEditlistData(std::uint32_t& code);
    std::uint32_t store() override;
    void close(std::uint32_t& code) override;

private:
    EditlistRecord m_record;
};

class EditlistNRTMetaStreamWriterImpl : public NRTMetaImplBase {
public:
    std::uint32_t init(const EditlistMasterMetadataRecord& record);

protected:
    // The rate of the index's edit list whose UMID is the record's target material.
    std::int32_t indexFrameRate(const NrtMeta& record) const override;
};

class EditlistStreamWriter : public NRTMetaStreamWriter {
public:
    EditlistStreamWriter() : NRTMetaStreamWriter(kEditlistWriter, std::make_unique<EditlistStreamWriterImpl>()) {}
    // Reads against the provider's volume; the edit list's number comes from the provider's id.
    std::uint32_t parse(const std::uint8_t* text, std::size_t length);
    std::uint32_t setUmid(const std::uint8_t umid[32]) { return recordResult(impl().setUmid(umid)); }
    const EditlistRecord* getEditlistData(std::uint32_t& code) {
        const EditlistRecord* r = impl().getEditlistData(code);
        recordResult(code);
        return r;
    }
    EditlistStreamWriterImpl& impl() const { return *static_cast<EditlistStreamWriterImpl*>(getImpl()); }
};

class EditlistNRTMetaStreamWriter : public NRTMetaDocStreamWriter {
public:
    EditlistNRTMetaStreamWriter()
        : NRTMetaDocStreamWriter(kEditlistNrtMetaWriter, std::make_unique<EditlistNRTMetaStreamWriterImpl>()) {}
    std::uint32_t init(const EditlistMasterMetadataRecord& record) { return recordResult(impl().init(record)); }
    EditlistNRTMetaStreamWriterImpl& impl() const {
        return *static_cast<EditlistNRTMetaStreamWriterImpl*>(getImpl());
    }
};

// The volume's index, read as the edit-list files read it: INDEX.XML, else INDEX.BUP. 0, or
// kErrNoIndexDocument / kErrIndexParse; the caller frees *out with idxFreeIndex.
inline constexpr std::uint32_t kErrEditlistParse = 0x8400000C;
inline constexpr std::uint32_t kErrNoIndexDocument = 0x8400000E;
inline constexpr std::uint32_t kErrIndexParse = 0x8400000F;
std::uint32_t loadVolumeIndex(MetaVolumeFiles& volume, const std::wstring& qarinPath, ::IdxIndex** out);

}  // namespace NorlWriter
