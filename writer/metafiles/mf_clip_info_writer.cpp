#include "metafiles/mf_clip_info_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "api/NorlLogger.h"
#include "metafiles/mf_binding_text.h"
#include "metafiles/mf_dom_build.h"
#include "metafiles/mf_enum_texts.h"
#include "metafiles/mf_store.h"
#include "metalib/meta_smil_clock.h"

namespace NorlWriter {

using xercesc::DOMElement;
using XMLTemplate::hexText;
using XMLTemplate::setAttribute;

namespace {

const wchar_t kClipInfoNamespace[] = L"urn:schemas-lumbraMedia:edl:ver.2.00:clipInfo";
const wchar_t kSubStreamText[] = L"LM-SubStream";
const wchar_t kMetastreamSuffix[] = L"R01.BIM";
constexpr std::uint32_t kMaxAudioChannels = 8;

bool isFrameCount(std::int64_t v) { return v >= 0 && v <= std::numeric_limits<std::int32_t>::max(); }

std::wstring umidUrn(const std::uint8_t* umid) { return L"urn:smpte:umid:" + hexText(umid, 32); }

template <class F>
void setIfText(DOMElement& element, const wchar_t* name, F text) {
    setAttributeIfText(element, name, text);
}

DOMElement& addChild(DOMElement& parent, const wchar_t* name) { return appendChildElement(parent, name); }

void setTimecode(DOMElement& element, const wchar_t* name, const ClipTimecode& tc) {
    std::wstring text;
    const std::uint32_t code = smpteText(tc, text);
    if (code) throw ImplException(code);
    setAttribute(element, name, text);
}

template <class F>
std::uint32_t guarded(F body) {
    return guardedDom(body);
}

}  // namespace

std::pair<std::int32_t, std::int32_t> clipTimecodeKinds(std::int32_t fps, bool dropFrame) {
    switch (fps) {
    case 2:
    case 7: return dropFrame ? std::make_pair(5, 5) : std::make_pair(4, 4);
    case 5: return dropFrame ? std::make_pair(8, 5) : std::make_pair(7, 4);
    case 3:
    case 8: return {2, 2};
    case 4: return {6, 3};
    case 1:
    case 6: return {3, 3};
    default: return {1, 1};
    }
}

std::uint32_t smpteText(const ClipTimecode& tc, std::wstring& out) {
    char text[32] = {};
    const std::int32_t result =
        tc.frames < 0 ? -1 : smiFrmCntToSmpteStr(text, tc.kind, static_cast<std::uint32_t>(tc.frames));
    if (result != 0) {
        NorlLogger::logWrite(1, 4, false, L"AttributeSmpteWrite", L"write", __LINE__,
                             L"smiTransFrameToSmpteTc error:%d", result);
        return kErrConvert;
    }
    out.assign(text, text + std::strlen(text));
    return 0;
}

std::uint32_t fillClipInfoRecord(MasterMetadata::TRUVKOBMasterMetadataEx& meta, StructTRUVKOBMasterMetadataEx& out) {
    out = StructTRUVKOBMasterMetadataEx();
    std::memcpy(out.materialUmid, meta.getMaterialPackageUID(), 32);
    std::memcpy(out.videoUmid, meta.getVideoUmid(), 32);
    out.videoType = meta.getType();
    out.fps = meta.getFps();
    out.discChNum = meta.getDiscChNum();
    for (int k = 0; k < 8; ++k) {
        std::memcpy(out.audioUmid[k], meta.getDiscAudioUmid(k), 32);
        out.audioType[k] = toAudioCodecType(static_cast<std::int32_t>(meta.getAudioMode(k / 2)),
                                            static_cast<std::int32_t>(meta.getDiscQuantizationBits()));
    }
    std::memcpy(out.subStreamUmid, meta.getSubStreamUmid(), 32);
    out.rtMetaType = meta.getRTMetaType();
    std::copy(meta.targetIdText, meta.targetIdText + 5, out.clipId);

    const std::int64_t begin = meta.getVideoClipBegin();
    const std::int64_t duration = meta.getDuration();
    if (!isFrameCount(begin) || !isFrameCount(duration) || !isFrameCount(begin + duration)) return kErrConvert;
    const auto kinds = clipTimecodeKinds(out.fps, meta.getDropFrame());
    out.videoIn = {kinds.first, static_cast<std::int32_t>(begin)};
    out.videoOut = {kinds.first, static_cast<std::int32_t>(begin + duration)};
    out.subStreamIn = {kinds.second, 0};
    out.subStreamOut = {kinds.second, static_cast<std::int32_t>(duration)};
    if (isFps50pOr59_94p(out.fps))
        for (ClipTimecode* tc : {&out.videoIn, &out.videoOut, &out.subStreamIn, &out.subStreamOut}) tc->frames >>= 1;
    return 0;
}

std::uint32_t ClipInfoStreamWriterImpl::init(MasterMetadata::TRUVKOBMasterMetadataEx& meta) {
    StructTRUVKOBMasterMetadataEx record;
    if (const std::uint32_t code = fillClipInfoRecord(meta, record)) return code;
    return guarded([&] {
        createDocument(kClipInfoNamespace, L"smil");
        build(record);
    });
}

void ClipInfoStreamWriterImpl::build(const StructTRUVKOBMasterMetadataEx& r) {
    DOMElement& smil = *document()->getDocumentElement();
    setAttribute(smil, L"umid", hexText(r.materialUmid, 32));
    DOMElement& par = addChild(addChild(smil, L"body"), L"par");

    DOMElement& metastream = addChild(par, L"metastream");
    setAttribute(metastream, L"src", std::wstring(r.clipId) + kMetastreamSuffix);
    setTimecode(metastream, L"clipBegin", r.videoIn);
    setTimecode(metastream, L"clipEnd", r.videoOut);
    setIfText(metastream, L"type", [&] { return rtMetaTypeText(r.rtMetaType == 0 ? 1 : r.rtMetaType); });

    DOMElement& choice = addChild(par, L"switch");
    DOMElement& ref = addChild(choice, L"ref");
    setAttribute(ref, L"src", umidUrn(r.subStreamUmid));
    setAttribute(ref, L"systemComponent", kSubStreamText);
    setTimecode(ref, L"clipBegin", r.subStreamIn);
    setTimecode(ref, L"clipEnd", r.subStreamOut);
    setAttribute(ref, L"type", kSubStreamText);

    DOMElement& media = addChild(choice, L"par");
    setIfText(media, L"systemComponent", [&] { return videoCodecText(r.videoType); });
    DOMElement& video = addChild(media, L"video");
    setAttribute(video, L"src", umidUrn(r.videoUmid));
    setTimecode(video, L"clipBegin", r.videoIn);
    setTimecode(video, L"clipEnd", r.videoOut);
    setIfText(video, L"type", [&] { return videoCodecText(r.videoType); });

    for (std::uint32_t k = 0; k < std::min(r.discChNum, kMaxAudioChannels); ++k) {
        DOMElement& audio = addChild(media, L"audio");
        setAttribute(audio, L"src", umidUrn(r.audioUmid[k]));
        setTimecode(audio, L"clipBegin", r.videoIn);
        setTimecode(audio, L"clipEnd", r.videoOut);
        setIfText(audio, L"type", [&] { return audioCodecText(r.audioType[k]); });
        setAttribute(audio, L"trackDst", L"CH" + std::to_wstring(k + 1));
    }
}

std::uint32_t ClipInfoStreamWriterImpl::renameMetastream(const std::wstring& oldId, const std::wstring& newId) {
    if (!document()) return kErrNoDocument;
    return guarded([&] {
        DOMElement* metastream =
            findElementWithAttribute({L"smil", L"body", L"par", L"metastream"}, L"src", oldId + kMetastreamSuffix);
        if (!metastream) throw ImplException(kErrNotFound);
        setAttribute(*metastream, L"src", newId + kMetastreamSuffix);
    });
}

std::uint32_t ClipInfoStreamWriterImpl::load(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
    return guarded([&] { parse(volume, layoutPath); });
}

std::uint32_t ClipInfoStreamWriterImpl::store() {
    const std::uint32_t code = guarded([&] { serialize(m_output, kClipInfoDocument); });
    if (code == 0) m_stored = 1;
    return code;
}

void ClipInfoStreamWriterImpl::close(std::uint32_t& code) {
    release();
    code = 0;
}

}  // namespace NorlWriter
