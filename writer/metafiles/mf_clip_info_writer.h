#pragma once
// A clip's clip-information document: its essence files by UMID with in and out timecodes.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "metafiles/mf_dom.h"
#include "metafiles/mf_stream_writer.h"
#include "recording/rec_master_meta.h"

namespace NorlWriter {

struct ClipTimecode {
    std::int32_t kind = 1;
    std::int32_t frames = 0;
};

// The flat clip record the clip-end documents are built from.
struct StructTRUVKOBMasterMetadataEx {
    std::uint8_t materialUmid[32] = {};
    std::uint8_t videoUmid[32] = {};
    std::int32_t videoType = 0;
    std::int32_t fps = 0;
    std::uint32_t discChNum = 0;
    std::uint8_t audioUmid[8][32] = {};
    std::int32_t audioType[8] = {};
    std::uint8_t subStreamUmid[32] = {};
    std::int32_t rtMetaType = 0;
    wchar_t clipId[6] = {};
    ClipTimecode videoIn, videoOut, subStreamIn, subStreamOut;
};

// Fills the record from the master metadata; a clip begin or duration that no frame count
// can carry gives kErrConvert.
std::uint32_t fillClipInfoRecord(MasterMetadata::TRUVKOBMasterMetadataEx& meta, StructTRUVKOBMasterMetadataEx& out);
// {video kind, sub-stream kind} of a frame-rate code and drop-frame flag.
std::pair<std::int32_t, std::int32_t> clipTimecodeKinds(std::int32_t fps, bool dropFrame);
// The SMPTE text of a timecode; kErrConvert (logged) for a kind without one.
std::uint32_t smpteText(const ClipTimecode& tc, std::wstring& out);

class ClipInfoStreamWriterImpl : public NRTMetaStreamWriterImpl, public XMLImpl {
public:
    std::uint32_t init(MasterMetadata::TRUVKOBMasterMetadataEx& meta);
    std::uint32_t renameMetastream(const std::wstring& oldId, const std::wstring& newId);
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& layoutPath);
    std::uint32_t store() override;
    void close(std::uint32_t& code) override;

private:
    void build(const StructTRUVKOBMasterMetadataEx& record);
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
