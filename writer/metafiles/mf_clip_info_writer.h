#pragma once
// A clip's clip-information document: its essence files by UMID with in and out timecodes.

#include <cstdint>
#include <memory>
#include <string>

#include "writer/metafiles/mf_clip_records.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_stream_writer.h"
#include "writer/metafiles/rec_master_meta.h"

namespace NorlWriter {

// Fills the record from the master metadata (toClipInfoRecord); a clip begin or duration that
// no frame count can carry gives kErrConvert.
std::uint32_t fillClipInfoRecord(MasterMetadata::TRUVKOBMasterMetadataEx& meta, StructTRUVKOBMasterMetadataEx& out);

class ClipInfoStreamWriterImpl : public NRTMetaStreamWriterImpl, public XMLImpl {
public:
    std::uint32_t init(MasterMetadata::TRUVKOBMasterMetadataEx& meta);
    std::uint32_t renameMetastream(const std::wstring& oldId, const std::wstring& newId);
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& layoutPath);
    std::uint32_t store() override;
    void close(std::uint32_t& code) override;
};

class ClipInfoStreamWriter : public NRTMetaStreamWriter {
public:
    ClipInfoStreamWriter() : NRTMetaStreamWriter(kClipInfoWriter, std::make_unique<ClipInfoStreamWriterImpl>()) {}
    std::uint32_t init(MasterMetadata::TRUVKOBMasterMetadataEx& meta) { return recordResult(impl().init(meta)); }
    std::uint32_t renameMetastream(const std::wstring& oldId, const std::wstring& newId) {
        return recordResult(impl().renameMetastream(oldId, newId));
    }
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
        return recordResult(impl().load(volume, layoutPath));
    }
    ClipInfoStreamWriterImpl& impl() const { return *static_cast<ClipInfoStreamWriterImpl*>(getImpl()); }
};

}  // namespace NorlWriter
