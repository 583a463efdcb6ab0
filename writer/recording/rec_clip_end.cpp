#include "recording/rec_clip_end.h"

#include <mutex>

#include "metafiles/mf_clip_info_writer.h"
#include "metafiles/mf_nrt_writer.h"
#include "metafiles/mf_pict_pointer_writer.h"

namespace NorlWriter {

namespace {

std::mutex& writerLock() {
    static std::mutex m;
    return m;
}
ClipNrtDocumentWriter& nrtWriter() {
    static ClipNrtDocumentWriter w;
    return w;
}

// The provider is process-wide: clips that end together take turns.
std::mutex& providerTurn() {
    static std::mutex m;
    return m;
}

}  // namespace

void setClipNrtDocumentWriter(ClipNrtDocumentWriter writer) {
    std::lock_guard<std::mutex> lock(writerLock());
    nrtWriter() = std::move(writer);
}

std::uint32_t writeClipEndDocuments(MetaVolumeFiles& volume, const std::wstring& clipId,
                                    MasterMetadata::TRUVKOBMasterMetadataEx& master, bool hd, std::string& step) {
    ClipNrtDocumentWriter nrt;
    {
        std::lock_guard<std::mutex> lock(writerLock());
        nrt = nrtWriter();
    }
    std::lock_guard<std::mutex> turn(providerTurn());
    ProviderTarget target;
    target.basePath = L"\\";
    target.targetId = clipId;
    target.qarinPath = L"\\QARIN";
    target.targetFolderPath = L"\\QARIN\\CLPR\\" + clipId;
    target.volume = &volume;
    NRTMetaFileProviderRecord record;
    record.target = &target;
    NRTMetaFileProvider* provider = createNRTMetaFileProvider(record);
    if (!provider) {
        step = "createNRTMetaFileProvider() error";
        return kEngineNoProvider;
    }
    std::uint32_t rc = 0;
    {
        ClipInfoStreamWriter clipInfo;
        ClipNRTMetaStreamWriter clipNrt;
        PicturePointerStreamWriter pictures;
        rc = clipInfo.create(provider);
        if (rc == 0 && !nrt) rc = clipNrt.create(provider);
        if (rc == 0 && hd) rc = pictures.create(provider);
        if (rc == 0 && hd) rc = pictures.init(master.picturePointerTable);
        if (rc == 0 && hd) rc = pictures.store();
        if (rc == 0) rc = clipInfo.init(master);
        if (rc == 0) rc = clipInfo.store();
        if (rc == 0 && nrt) rc = nrt(*provider, master);
        if (rc == 0 && !nrt) rc = clipNrt.init(master);
        if (rc == 0 && !nrt) rc = clipNrt.store();
        if (rc == 0) rc = provider->flush();
        clipInfo.close();
        if (!nrt) clipNrt.close();
        if (hd) pictures.close();
    }
    destroyNRTMetaFileProvider();
    if (rc != 0) step = "NRTMetaStreamWriter error";
    return rc;
}

}  // namespace NorlWriter
