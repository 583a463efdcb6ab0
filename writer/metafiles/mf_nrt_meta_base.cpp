#include "writer/metafiles/mf_nrt_meta_base.h"

#include <cstring>
#include <memory>

#include "writer/base/NorlLogger.h"
#include "writer/metalib/meta_720p.h"
#include "writer/metalib/meta_chgpoint.h"
#include "writer/metalib/meta_records.h"

#define NRT_LOG(function, ...) NorlLogger::logWrite(2, 4, false, L"XMLImpl", (function), __LINE__, __VA_ARGS__)

namespace NorlWriter {

namespace {

constexpr int kMaxListWalk = 100000;

struct NrtDeleter {
    void operator()(NrtMeta* meta) const {
        if (meta) nrtFreeNrtMeta(meta);
    }
};

}  // namespace

std::int32_t indexClipFrameRate(const IdxIndex* index, const std::uint8_t* umid22) {
    if (!index || !umid22) return 0;
    int walked = 0;
    for (const IdxClip* c = index->clips; c && walked < kMaxListWalk; c = c->next, ++walked)
        if (std::memcmp(c->umid, umid22, kIdxUmidSize) == 0) return c->info ? static_cast<std::int32_t>(c->info->fps) : 0;
    return 0;
}

std::int32_t indexEditlistFrameRate(const IdxIndex* index, const std::uint8_t* umid22) {
    if (!index || !umid22) return 0;
    int walked = 0;
    for (const IdxEditlist* e = index->editlists; e && walked < kMaxListWalk; e = e->next, ++walked)
        if (std::memcmp(e->umid, umid22, kIdxUmidSize) == 0) return static_cast<std::int32_t>(e->fps);
    return 0;
}

std::uint32_t NRTMetaReadBase::parseCommonPre(const std::uint8_t* text, std::size_t length, NrtMeta*& record) {
    record = nullptr;
    if (!text || length > kMaxDocumentBytes) return kErrLibraryParse;
    MetaParserHandle* handle = metaCreateParserHandle();
    MetaErrorInfo info{};
    const std::int32_t result = ParseNrtMeta(reinterpret_cast<const char*>(text), static_cast<std::int32_t>(length),
                                             &record, static_cast<std::int32_t>(kNrtChangePointLimit), handle, &info);
    if (handle) metaDestroyParserHandle(handle);
    setLastLibraryResult(result);
    if (!libraryAccepted(result) || !record) {
        if (record) nrtFreeNrtMeta(record);
        record = nullptr;
        NRT_LOG(L"NRTMetaReadBase::parseCommonPre", L"nrtParseNrtMeta error:%d", result);
        return kErrLibraryParse;
    }
    return 0;
}

std::uint32_t NRTMetaReadBase::parseCommon(NrtMeta* record) {
    const std::int32_t result = nrtDelExcessChgPoint(record, kNrtChangePointLimit);
    if (result != META_OK) {
        NRT_LOG(L"NRTMetaReadBase::parseCommon", L"nrtDelExcessChgPoint error:%d", result);
        setLastLibraryResult(result == META_CHANGED || result == META_EM_OVER ? META_WARNING : result);
    }
    nrtSetNumOfEm(record);
    return 0;
}

std::uint32_t NRTMetaReadBase::parseCommonSrlz(NrtMeta* record, std::uint8_t* buffer, std::size_t& size,
                                               std::int32_t fpsCode) {
    const std::int32_t converted = nrt720pEncodeFrame(record, fpsCode);
    if (converted == META_FAIL || converted == META_INVALIDARG) {
        NRT_LOG(L"NRTMetaReadBase::parseCommonSrlz", L"nrt720pEncodeFrame error:%d", converted);
        return kErrSerialize;
    }
    const std::uint32_t result = serializeNrtMeta(record, buffer, size, fpsCode);
    if (result != 0)
        NRT_LOG(L"NRTMetaReadBase::parseCommonSrlz", L"nrtSrlzNrtMetaWithVersion error:%d", lastLibraryResult());
    return result;
}

std::int32_t NRTMetaReadBase::indexFrameRate(const NrtMeta& record) const {
    return indexClipFrameRate(indexRecord(), record.targetMaterialUmidRef + 10);
}

std::uint32_t NRTMetaReadBase::parseImpl(const std::uint8_t* text, std::size_t length, std::uint8_t* buffer,
                                         std::size_t& size) {
    NrtMeta* parsed = nullptr;
    if (const std::uint32_t failed = parseCommonPre(text, length, parsed)) return failed;
    std::unique_ptr<NrtMeta, NrtDeleter> record(parsed);
    const std::int32_t fps = indexFrameRate(*record);
    parseCommon(record.get());
    return parseCommonSrlz(record.get(), buffer, size, fps);
}

}  // namespace NorlWriter
