/*
 * Turns non-real-time XML text into a library record and back into bytes, and manages the DOM
 * document that the clip and edit-list writers share. parseImpl is the central path: it parses the
 * text, looks up the frame rate in the index by UMID, trims the change points, converts the 720p
 * frame counts and serializes into the caller's buffer. The document half declares the root's
 * namespaces after a parse or a creation and stamps the update time before a store. Its read calls
 * return kErrNoDocument while there is no document.
 */
#include "writer/metafiles/mf_nrt_meta_base.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include <xercesc/util/XMLUni.hpp>

#include "writer/base/NorlLogger.h"
#include "writer/metafiles/mf_binding_text.h"
#include "writer/metafiles/mf_dom_build.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metafiles/mf_text.h"
#include "writer/metalib/meta_720p.h"
#include "writer/metalib/meta_chgpoint.h"
#include "writer/metalib/meta_records.h"

#define NRT_LOG(function, ...) NorlLogger::logWrite(2, 4, false, L"XMLImpl", (function), __LINE__, __VA_ARGS__)

namespace NorlWriter {

using xercesc::DOMElement;
using XMLTemplate::setAttribute;

namespace {

// Ends the walk of a list that links back to itself; an entry behind the first 100000 counts as
// not found.
constexpr int kMaxListWalk = 100000;

const wchar_t kNrtNamespace140[] = L"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.40";
const wchar_t kNrtNamespace130[] = L"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.30";

// A code outside the table writes an empty value.
std::wstring tcFpsText(std::int32_t fpsCode) {
    try {
        return fpsTimecodeBase(fpsCode);
    } catch (const EnumTextError&) {
        return {};
    }
}

struct NrtDeleter {
    void operator()(NrtMeta* meta) const {
        if (meta) nrtFreeNrtMeta(meta);
    }
};

}  // namespace

// The first clip with the UMID decides, even when it has no info: it then gives 0 and the search
// stops. A caller can't tell that 0 from a null argument or an unknown UMID.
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
    // Cleared first, so that the caller finds null after a failure and has nothing to free.
    record = nullptr;
    // The length is checked here because it is narrowed to 32 bits for the library call below.
    if (!text || length > kMaxDocumentBytes) return kErrLibraryParse;
    MetaParserHandle* handle = metaCreateParserHandle();
    MetaErrorInfo info{};
    const std::int32_t result = ParseNrtMeta(reinterpret_cast<const char*>(text), static_cast<std::int32_t>(length),
                                             &record, static_cast<std::int32_t>(kNrtChangePointLimit), handle, &info);
    if (handle) metaDestroyParserHandle(handle);
    setLastLibraryResult(result);
    // Both are tested: an accepted result without a record is still a failure, and a record left
    // behind by a refused parse has to be freed here.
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
        // META_CHANGED and META_EM_OVER are lowered to a warning, other results are kept as they
        // are. With META_OK the result of the parse stays in place.
        setLastLibraryResult(result == META_CHANGED || result == META_EM_OVER ? META_WARNING : result);
    }
    nrtSetNumOfEm(record);
    return 0;
}

std::uint32_t NRTMetaReadBase::parseCommonSrlz(NrtMeta* record, std::uint8_t* buffer, std::size_t& size,
                                               std::int32_t fpsCode) {
    // Has to come before the serialization, which writes the record this call converts. Only the
    // two results tested below stop the work; others go on.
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
    // The index compares 22 bytes, which start at byte 10 of the 32-byte reference: 10 + 22 = 32.
    return indexClipFrameRate(indexRecord(), record.targetMaterialUmidRef + 10);
}

std::uint32_t NRTMetaReadBase::parseImpl(const std::uint8_t* text, std::size_t length, std::uint8_t* buffer,
                                         std::size_t& size) {
    NrtMeta* parsed = nullptr;
    if (const std::uint32_t failed = parseCommonPre(text, length, parsed)) return failed;
    std::unique_ptr<NrtMeta, NrtDeleter> record(parsed);
    // A rate of 0, for a clip the index doesn't hold, isn't an error here and is handed on to the
    // serialization.
    const std::int32_t fps = indexFrameRate(*record);
    parseCommon(record.get());
    return parseCommonSrlz(record.get(), buffer, size, fps);
}

DOMElement& appendLtcChangeTable(DOMElement& root, std::int32_t fpsCode) {
    DOMElement& table = appendChildElement(root, L"LtcChangeTable");
    setAttribute(table, L"tcFps", tcFpsText(fpsCode));
    // Written only at 50p and 59.94p; at other rates the attribute is absent, not false.
    if (isFps50pOr59_94p(fpsCode)) setAttribute(table, L"halfStep", L"true");
    return table;
}

// The four bytes are written in the order given, so the caller puts the most significant first: 01
// 02 03 04 becomes 01020304.
void appendLtcChange(DOMElement& table, std::uint64_t frameCount, const std::uint8_t timecode[4], std::int32_t status) {
    DOMElement& change = appendChildElement(table, L"LtcChange");
    setAttribute(change, L"frameCount", std::to_wstring(frameCount));
    setAttribute(change, L"value", XMLTemplate::hexText(timecode, 4));
    const std::wstring text = nrtStatusText(NrtStatusKind::Ltc, status);
    if (!text.empty()) setAttribute(change, L"status", text);
}

DOMElement* NRTMetaImplBase::nrtRoot() const { return findElement({L"NonRealTimeMeta"}); }

void NRTMetaImplBase::afterParse() {
    DOMElement* root = document() ? document()->getDocumentElement() : nullptr;
    if (!root) return;
    const std::u16string lib = toXmlText(L"xmlns:lib"), libValue = toXmlText(kNrtLibNamespace);
    const std::u16string velk = toXmlText(L"xmlns:velk"), velkValue = toXmlText(kNrtVelkNamespace);
    // Set in the xmlns namespace, these are true prefix declarations; setting one that exists
    // replaces its value, so a second run adds nothing.
    root->setAttributeNS(xercesc::XMLUni::fgXMLNSURIName, lib.c_str(), libValue.c_str());
    root->setAttributeNS(xercesc::XMLUni::fgXMLNSURIName, velk.c_str(), velkValue.c_str());
}

void NRTMetaImplBase::beforeSerialize() {
    if (DOMElement* root = document() ? document()->getDocumentElement() : nullptr)
        setAttribute(*root, L"lastUpdate", XMLTemplate::localDateText(XMLTemplate::utcNow()));
}

DOMElement& NRTMetaImplBase::createNrtDocument() {
    createDocument(isNorl23Mode() ? kNrtNamespace130 : kNrtNamespace140, L"NonRealTimeMeta");
    afterParse();
    return *document()->getDocumentElement();
}

std::uint32_t NRTMetaImplBase::load(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
    // Reset before the attempt, so that a failed load doesn't leave the mark of an earlier store.
    m_stored = 0;
    return guardedCall([&] { parse(volume, layoutPath); });
}

std::uint32_t NRTMetaImplBase::parse(const NRTMetaFileProvider& provider, const std::uint8_t* text,
                                     std::size_t length) {
    m_stored = 0;
    return guardedCall([&] { reparse(provider, text, length); });
}

std::uint32_t NRTMetaImplBase::store() {
    const std::uint32_t code = guardedCall([&] { serialize(m_output, kNrtMetaDocument); });
    if (code == 0) m_stored = 1;
    return code;
}

void NRTMetaImplBase::close(std::uint32_t& code) {
    release();
    code = 0;
}

std::uint32_t NRTMetaImplBase::getDuration(std::int64_t& out) const {
    out = 0;
    if (!document()) return kErrNoDocument;
    const DOMElement* duration = findChild(nrtRoot(), L"Duration");
    std::uint64_t v = 0;
    // Past INT64_MAX a duration would turn negative: it does not scan.
    if (duration && XMLTemplate::scanUnsigned(attributeText(duration, L"value"), INT64_MAX, v))
        out = static_cast<std::int64_t>(v);
    return 0;
}

std::uint32_t NRTMetaImplBase::getTargetMaterial(std::uint8_t out[32]) const {
    std::memset(out, 0, 32);
    if (!document()) return kErrNoDocument;
    const DOMElement* target = findChild(nrtRoot(), L"TargetMaterial");
    if (!target || !findAttribute(target, L"umidRef")) return 0;
    // Decoded aside, so that bad hex leaves the zeros in out. A missing attribute is no error, one
    // that doesn't decode is.
    std::uint8_t bytes[32];
    if (!XMLTemplate::decodeHex(attributeText(target, L"umidRef"), bytes, 32)) return kErrHexLength;
    std::memcpy(out, bytes, 32);
    return 0;
}

}  // namespace NorlWriter
