/*
 * Writes a component's metadata: its information document, its entry in the volume's index and, if
 * an alias is given, its entry in the alias list. writeComponentMetadataFiles runs the sequence:
 * it creates a provider, attaches the stream writers, loads the existing lists, adds the
 * component, stores each result and flushes the provider. The two fill functions turn
 * ComponentWriteInfo into the records that the writers take. The first step to return a nonzero
 * code ends the sequence, and its text and code go back to the caller.
 */
#include "writer/component/comp_info_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "writer/component/comp_volume.h"
#include "writer/metafiles/mf_binding_text.h"
#include "writer/metafiles/mf_clip_info_writer.h"
#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/mf_dom_build.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metafiles/rec_master_meta.h"
#include "writer/disc/volume_common.h"

namespace NorlWriter {

using xercesc::DOMElement;
using XMLTemplate::hexText;
using XMLTemplate::setAttribute;

namespace {

const wchar_t kComponentInfoNamespace[] = L"urn:schemas-lumbraMedia:edl:ver.2.00:clipInfo";

// Both records take the type from here, so the document and the index cannot disagree on it.
std::int32_t audioTypeOf(const ComponentWriteInfo& info) { return toAudioCodecType(1, info.meta.quantizationBits); }

void setTime(DOMElement& element, const wchar_t* name, const SmpteTime& t) {
    std::wstring text;
    // Thrown and not returned, since setTime runs inside the guardedCall of init.
    if (const std::uint32_t code = XMLTemplate::smpteClockText(TimecodeValue{t.rate, t.frames}, text)) throw ImplException(code);
    setAttribute(element, name, text);
}

// The layout form of a native path under root: backslashes, rooted at the volume.
std::wstring layoutPath(const std::wstring& rel) {
    // QARIN/CMPTR/ becomes \QARIN\CMPTR. Trailing separators are dropped, so callers add their own
    // before appending a name, but a lone root backslash is kept.
    std::wstring out = L"\\" + rel;
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    while (out.size() > 1 && out.back() == L'\\') out.pop_back();
    return out;
}

}  // namespace

// When the duration is refused, out already has the UMIDs and the audio type, while its clip times
// are still the defaults.
std::uint32_t fillSmilClipInfoRecord(const ComponentWriteInfo& info, StructComponentMasterMetadataExComponentInfo& out) {
    out = StructComponentMasterMetadataExComponentInfo();
    std::memcpy(out.umid, info.meta.umid, 32);
    std::memcpy(out.audioUmid, info.meta.audioUmid, 32);
    out.audioType = audioTypeOf(info);
    // A clamped clipEnd would name the wrong frame: refuse what no frame count holds.
    if (info.duration < 0 || info.duration > std::numeric_limits<std::int32_t>::max()) return kErrConvert;
    TimecodeValue in, end;
    componentTimecodes(info.meta.fps, info.duration, in, end);
    out.clipBegin = {in.kind, in.frame};
    out.clipEnd = {end.kind, end.frame};
    return 0;
}

IndexComponentEntry fillComponentInfoRecord(const ComponentWriteInfo& info) {
    IndexComponentEntry e{};
    e.name = info.componentId;
    std::memcpy(e.umid, info.meta.umid, 32);
    // A negative duration would turn into a huge unsigned number, so it is entered as 0; the file
    // size below is treated alike.
    e.dur = static_cast<std::uint64_t>(info.duration < 0 ? 0 : info.duration);
    e.fps = MasterMetadata::toMehfFps(info.meta.fps);
    e.ch = static_cast<std::uint32_t>(info.meta.channels);
    e.playable = info.meta.entryFlag != 0;
    std::memcpy(e.audioUmid, info.meta.audioUmid, 32);
    // An audio type without a text does not stop the entry; it is added with an empty type.
    try {
        e.audioType = audioCodecText(audioTypeOf(info));
    } catch (const EnumTextError&) {
        e.audioType.clear();
    }
    e.header = static_cast<std::uint64_t>(info.fileSize < 0 ? 0 : info.fileSize);
    return e;
}

std::uint32_t ComponentInfoStreamWriterImpl::init(const ComponentWriteInfo& info) {
    StructComponentMasterMetadataExComponentInfo r;
    if (const std::uint32_t code = fillSmilClipInfoRecord(info, r)) return code;
    return guardedCall([&] {
        createDocument(kComponentInfoNamespace, L"smil");
        DOMElement& smil = *document()->getDocumentElement();
        setAttribute(smil, L"umid", hexText(r.umid, 32));
        // Each call returns the child it has just added, so this nests body, par and audio, and
        // the attributes below go on the innermost element.
        DOMElement& audio = appendChildElement(appendChildElement(appendChildElement(smil, L"body"), L"par"), L"audio");
        setAttribute(audio, L"src", L"urn:smpte:umid:" + hexText(r.audioUmid, 32));
        setTime(audio, L"clipBegin", r.clipBegin);
        setTime(audio, L"clipEnd", r.clipEnd);
        // As in the index entry, a type without a text is no failure: the attribute is left out
        // and the document stands.
        try {
            setAttribute(audio, L"type", audioCodecText(r.audioType));
        } catch (const EnumTextError&) {
        }
        setAttribute(audio, L"trackDst", L"CH1");
    });
}

std::uint32_t ComponentInfoStreamWriterImpl::store() {
    // There is no document before init has made one, so a store that comes too early is refused.
    if (!document()) return kErrNoDocument;
    const std::uint32_t code = guardedCall([&] { serialize(m_output, kComponentInfoDocument); });
    if (code == 0) m_stored = 1;
    return code;
}

void ComponentInfoStreamWriterImpl::close(std::uint32_t& code) {
    release();
    code = 0;
}

std::uint32_t ComponentIndexStreamWriterImpl::load(MetaVolumeFiles& volume, const std::wstring& qarin) {
    // The path arrives without a trailing backslash, as layoutPath leaves it.
    const std::shared_ptr<const IndexFile> file = IndexFile::readIndexFile(volume, qarin + L"\\");
    if (!file) return kErrNoIndexFile;
    return m_index.load(file->getBuffer(), file->getSize());
}

std::uint32_t ComponentIndexStreamWriterImpl::addComponent(const ComponentWriteInfo& info) {
    return m_index.addComponent(fillComponentInfoRecord(info));
}

std::uint32_t ComponentIndexStreamWriterImpl::store() {
    const std::uint32_t code = m_index.store(m_output);
    if (code == 0) m_stored = 1;
    return code;
}

std::uint32_t ComponentAliasStreamWriterImpl::load(MetaVolumeFiles& volume, const std::wstring& qarin,
                                                   const std::uint8_t discId[16]) {
    const std::wstring path = qarin + L"\\ALIAS.XML";
    if (!volume.exists(path)) return m_alias.init(discId);
    return m_alias.load(volume, path);
}

std::uint32_t ComponentAliasStreamWriterImpl::addComponentAliasName(const std::wstring& componentId,
                                                                    const std::uint8_t umid[32],
                                                                    const std::wstring& alias) {
    Alias::ComponentAlias record;
    // Cuts text to the room less one and ends it with a null: with room for 8 characters, a text
    // of 10 keeps its first 7.
    const auto copy = [](wchar_t* out, std::size_t room, const std::wstring& text) {
        const std::size_t n = std::min(text.size(), room - 1);
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
        out[n] = L'\0';
    };
    copy(record.componentId, sizeof record.componentId / sizeof(wchar_t), componentId);
    // The alias record holds only the part of the UMID from byte 10 on, so its field may be at
    // most 22 bytes long to stay within the 32.
    std::memcpy(record.umid, umid + 10, sizeof record.umid);
    copy(record.value, sizeof record.value / sizeof(wchar_t), alias);
    return m_alias.addComponentAliasName(record);
}

std::uint32_t ComponentAliasStreamWriterImpl::store() {
    // The list has to be stored before getData can take the result into m_output. On failure
    // m_stored is left unchanged.
    if (const std::uint32_t code = m_alias.store()) return code;
    m_alias.getData(m_output);
    m_stored = 1;
    return 0;
}

ComponentStepResult writeComponentMetadataFiles(const std::wstring& root, const ComponentWriteInfo& info,
                                                const std::wstring& alias) {
    const std::unique_ptr<MetaVolumeFiles> volume = makeVolumeFiles(AnnulusFileIO::nativePath(root));
    ProviderTarget target;
    target.basePath = layoutPath(L"QARIN/CMPTR/");
    target.targetId = info.componentId;
    target.qarinPath = layoutPath(L"QARIN/");
    // For the id C0001 this gives \QARIN\CMPTR\~C0001. It has to be the folder the driver made and
    // marked, since the driver renames that one afterwards.
    target.targetFolderPath = target.basePath + L"\\~" + info.componentId;
    target.volume = volume.get();
    NRTMetaFileProviderRecord record;
    record.target = &target;
    record.contentsKind = 14;
    NRTMetaFileProvider* provider = createNRTMetaFileProvider(record);
    // The code has the same value as kDrvProvider.
    if (!provider) return {0x8F000009, "createNRTMetaFileProvider() error"};
    // Locals are destroyed in reverse order, so on every return the writers go first, then the
    // provider, and only then the target and the volume it was given pointers to. Keep this
    // declaration below those two and above the writers.
    struct Release {
        ~Release() { destroyNRTMetaFileProvider(); }
    } release;
    ComponentInfoStreamWriter infoWriter;
    ComponentIndexStreamWriter indexWriter;
    std::unique_ptr<ComponentAliasStreamWriter> aliasWriter;
    if (!alias.empty()) aliasWriter = std::make_unique<ComponentAliasStreamWriter>();
    // The text is filled in only for a nonzero code, so a successful step leaves an empty result
    // and the sequence goes on.
    const auto step = [](std::uint32_t code, const char* text) { return ComponentStepResult{code, code ? text : ""}; };
    ComponentStepResult r;
    if ((r = step(infoWriter.create(provider), "ComponentInfoStreamWriter::create error")).code) return r;
    if ((r = step(indexWriter.create(provider), "IndexStreamWriter::create error")).code) return r;
    if ((r = step(indexWriter.load(*volume, target.qarinPath), "IndexStreamWriter::load erro")).code) return r;
    if (aliasWriter) {
        if ((r = step(aliasWriter->create(provider), "AliasStreamWriter::create error")).code) return r;
        std::uint32_t code = 0;
        // A new alias list needs the volume's id, which comes from the index, so the index has to
        // be loaded first.
        const Index::IndexData* data = indexWriter.impl().indexData(code);
        // If the index gives neither data nor a code, kErrParse stands in, as a code of 0 would be
        // taken for success.
        if (!data) return step(code ? code : kErrParse, "AliasStreamWriter::load error");
        if ((r = step(aliasWriter->load(*volume, target.qarinPath, data->qarinId), "AliasStreamWriter::load error")).code)
            return r;
    }
    if ((r = step(infoWriter.init(info), "ComponentInfoStreamWriter::init error")).code) return r;
    if ((r = step(infoWriter.store(), "ComponentInfoStreamWriter::store error")).code) return r;
    if ((r = step(indexWriter.addComponent(info), "IndexStreamWriter::addComponent error")).code) return r;
    if ((r = step(indexWriter.store(), "IndexStreamWriter::store error")).code) return r;
    if (aliasWriter) {
        if ((r = step(aliasWriter->addComponentAliasName(info.componentId, info.meta.umid, alias),
                      "AliasStreamWriter::addComponentAliasName error")).code)
            return r;
        if ((r = step(aliasWriter->store(), "AliasStreamWriter::store error")).code) return r;
    }
    // Storing only prepares the index and alias entries, so any return above leaves them
    // unwritten. The outcome of the flush is the outcome of the whole call.
    return step(provider->flush(), "NRTMetaFileProvider::flush error");
}

ComponentStepResult DiscComponentVolume::writeMetadataFiles(const ComponentWriteInfo& info) {
    // The alias is passed on only in naming mode 2.
    return writeComponentMetadataFiles(m_target.root, info, m_target.namingMode == 2 ? m_target.aliasName : L"");
}

}  // namespace NorlWriter
