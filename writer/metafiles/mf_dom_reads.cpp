// The document layer's reads through the metadata library: index load, re-read of a text,
// the NRT record's document, the checks on load and the disc key frame deletion.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <xercesc/framework/MemBufFormatTarget.hpp>

#include "writer/base/NorlLogger.h"
#include "writer/metafiles/clip_param.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_load_checks.h"
#include "writer/metafiles/mf_safe_replace.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metalib/meta_720p.h"
#include "writer/metalib/meta_index_checks.h"
#include "writer/metalib/meta_keyframes.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/metalib/meta_list_xml.h"
#include "writer/metalib/meta_nrt_xml.h"
#include "writer/metalib/meta_records.h"
#include "writer/metafiles/rec_master_meta.h"
#include "writer/disc/mixed_check.h"

// Turns index, alias, disc-metadata and NRT texts into library records, converts them and hands
// the library's re-written text back to the DOM parser. A re-read runs from reparse through
// loadIndex and IndexParse to the virtual parseImpl hook, and parseWritten makes the hook's output
// the document. These steps share m_index: the alias and disc-metadata hooks refuse to work
// without it, so the index has to be loaded first. The checks on load return codes, while the
// operations that build a document throw ImplException.
#define XML_LOG(level, function, ...) \
    NorlLogger::logWrite(2, (level), false, L"XMLImpl", (function), __LINE__, __VA_ARGS__)

using namespace xercesc;

namespace NorlWriter {

namespace {

// Ties a parser handle to a scope, so early returns and exceptions give it back too. Several
// callers open a block just for it, which ends the parse's hold on the library before the next
// library call.
struct ParserHandle {
    ParserHandle() : handle(metaCreateParserHandle()) {}
    ~ParserHandle() {
        if (handle) metaDestroyParserHandle(handle);
    }
    MetaParserHandle* handle;
};

struct DiscMetaDeleter {
    void operator()(DmtDiscMeta* meta) const {
        if (meta) dmtFreeDiscMeta(meta);
    }
};
using DiscMetaPtr = std::unique_ptr<DmtDiscMeta, DiscMetaDeleter>;


// Just these two codes count as failure. Callers go on with any other result, so a conversion need
// not return META_OK to be accepted.
bool frameConversionFailed(std::int32_t result) { return result == META_FAIL || result == META_INVALIDARG; }

// The library works on char text, the DOM layer on bytes. The methods below name their parameter
// bytes where the header says text, because a parameter called text would hide these helpers.
const char* text(const std::uint8_t* bytes) { return reinterpret_cast<const char*>(bytes); }
char* text(std::uint8_t* bytes) { return reinterpret_cast<char*>(bytes); }

// The disc metadata record of a text (null when none was produced); length is within the limit.
DiscMetaPtr parseDiscMetaText(const char* bytes, std::size_t length, std::int32_t& result) {
    DmtDiscMeta* parsed = nullptr;
    // The handle is given back on return, while the record lives on in the returned pointer. A
    // record that comes with an error result is owned as well, so callers can drop it by simply
    // returning.
    ParserHandle parser;
    MetaErrorInfo info{};
    result = ParseDiscMeta(bytes, static_cast<std::int32_t>(length), &parsed, parser.handle, &info);
    return DiscMetaPtr(parsed);
}

// What the library's serializers may write for a text of that length.
std::size_t rewriteRoom(std::size_t length) { return std::max(2 * length, length + 1000); }

// The pair 100 and 0 written for the older mode is the same pair parseDiscmeta recognises as the
// older versions, so the two places have to change together.
std::int32_t discMetaVersion() { return isNorl23Mode() ? 100 : 200; }
std::int32_t discMetaLibVersion() { return isNorl23Mode() ? 0 : 200; }

// Bounded walks: the library's lists are built by its parsers, but never trusted to end.
constexpr int kMaxListWalk = 100000;

// The field may be filled to its last byte with no terminator, so the length is bounded by the
// field's size.
std::string fixedText(const char* field, std::size_t size) { return std::string(field, ::strnlen(field, size)); }

}  // namespace

// Besides META_OK this takes the numeric range from META_UNSUPPORTED up to META_FORMAT_ERROR, both
// ends included. It relies on the order of the library's codes, so a code added between the two is
// accepted as well.
bool libraryAccepted(std::int32_t result) {
    return result == META_OK || (result <= META_FORMAT_ERROR && result >= META_UNSUPPORTED);
}

void XMLImpl::freeIndex() {
    if (m_index) idxFreeIndex(m_index);
    m_index = nullptr;
}

// The old index goes first, so a failure at any step leaves m_index null rather than a stale
// record. Unlike the alias and disc-metadata hooks, this accepts META_OK alone from the parser.
void XMLImpl::IndexParse(const IndexFile& file) {
    freeIndex();
    // The limit of 16777216 bytes also keeps the size well inside the signed 32-bit length the
    // parser takes.
    if (file.getSize() > kMaxDocumentBytes) throw ImplException(kErrBadIndex);
    ParserHandle parser;
    MetaIndexErrorInfo info{};
    IdxIndex* index = nullptr;
    const std::int32_t result =
        ParseIndex(text(file.getBuffer()), static_cast<std::int32_t>(file.getSize()), &index, parser.handle, &info,
                   file.clipLimit());
    m_lastLibraryResult = result;
    if (result != META_OK || !index) {
        // The parser can fail and still hand back a record. It is not in m_index yet, so it has to
        // be freed here.
        if (index) idxFreeIndex(index);
        XML_LOG(4, L"XMLImpl::IndexParse", L"idxParseIndex error:%d", result);
        throw ImplException(kErrBadIndex);
    }
    m_index = index;
    const std::int32_t converted = idx720pEncodeFrame(m_index);
    if (frameConversionFailed(converted)) {
        XML_LOG(4, L"XMLImpl::IndexParse", L"idx720pEncodeFrame error:%d", converted);
        freeIndex();
        throw ImplException(kErrBadIndex);
    }
}

void XMLImpl::loadIndex(const NRTMetaFileProvider& provider) {
    MetaVolumeFiles* volume = provider.volume();
    if (!volume) throw ImplException(kErrNoIndex);
    // The folder of INDEX.XML, for the index's one backup rule.
    const std::wstring live = UpdateFileIndex(provider).getFilePath();
    // Cuts the nine characters of the file name and keeps the separator: \QARIN\INDEX.XML gives
    // \QARIN\.
    const std::wstring folder = live.substr(0, live.size() - std::wstring(L"INDEX.XML").size());
    // The shared pointer keeps the file's bytes alive until IndexParse is done with them, whatever
    // happens to the cache meanwhile.
    const std::shared_ptr<const IndexFile> file = IndexFile::loadIndexFile(*volume, folder);
    if (!file) throw ImplException(kErrNoIndex);
    IndexParse(*file);
}

void XMLImpl::parseWritten(const std::uint8_t* bytes, std::size_t length, bool runAfterParse) {
    try {
        parseMemory(bytes, length, "dmy.xml", runAfterParse);
    } catch (const ImplException&) {
        // A re-read that fails keeps no half-read document.
        dropDocument();
        throw;
    }
}

// Dropping the document first means that a failure in any later step leaves none. The index is
// loaded before the text is looked at, so a missing or bad index is reported ahead of a bad text.
void XMLImpl::reparse(const NRTMetaFileProvider& provider, const std::uint8_t* bytes, std::size_t length) {
    dropDocument();
    loadIndex(provider);
    m_errorHandler->resetErrors();
    if (!bytes || length > kMaxDocumentBytes) throw ImplException(kErrParse);
    const std::size_t room = rewriteRoom(length);
    std::vector<std::uint8_t> buffer(room);
    // Goes in as the room and comes back as the bytes written.
    std::size_t written = room;
    std::uint32_t result = parseImpl(bytes, length, buffer.data(), written);
    // The hook is virtual, so its claimed size is checked before the buffer is read up to it.
    if (result == 0 && written > room) result = kErrSerialize;
    if (result != 0) throw ImplException(result);
    parseWritten(buffer.data(), written);
}

// The record stays the caller's to free. It is changed in place before the text is written, so it
// may be left converted even when a later step throws.
void XMLImpl::nrtMeta(NrtMeta* record, std::size_t sizeHint, std::int32_t fpsCode) {
    dropDocument();
    m_errorHandler->resetErrors();
    if (!record || sizeHint > kMaxDocumentBytes) throw ImplException(kErrSerialize);
    const std::int32_t converted = nrt720pEncodeFrame(record, fpsCode);
    if (frameConversionFailed(converted)) {
        XML_LOG(2, L"XMLImpl::nrtMeta", L"nrt720pEncodeFrame error:%d", converted);
        throw ImplException(kErrSerialize);
    }
    // The size hint does nothing but set the room. If it is too small for the record's text, the
    // serializer reports it and the caller gets kErrSerialize.
    std::vector<std::uint8_t> buffer(rewriteRoom(sizeHint));
    std::size_t written = buffer.size();
    const std::uint32_t result = serializeNrtMeta(record, buffer.data(), written, fpsCode);
    if (result != 0) {
        XML_LOG(2, L"XMLImpl::nrtMeta", L"nrtSrlzNrtMetaWithVersion error:%d", m_lastLibraryResult);
        throw ImplException(result);
    }
    parseWritten(buffer.data(), written);
}

// On failure size keeps the room it came with; on success it becomes the byte count. The library's
// result is stored before it is judged, which lets nrtMeta log it.
std::uint32_t XMLImpl::serializeNrtMeta(NrtMeta* record, std::uint8_t* buffer, std::size_t& size,
                                        std::int32_t fpsCode) {
    const bool norl23 = isNorl23Mode();
    std::int32_t written = 0;
    // The room is capped at INT32_MAX, since a larger size would turn negative in the library's
    // signed parameter.
    const std::int32_t result =
        nrtSrlzNrtMetaWithVersion(text(buffer), static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX)),
                                  record, &written, fpsCode, norl23 ? 130 : 200, norl23 ? 140 : 200);
    m_lastLibraryResult = result;
    if (result != META_OK || written < 0 || static_cast<std::size_t>(written) > size) return kErrSerialize;
    size = static_cast<std::size_t>(written);
    return 0;
}

// The index record is both target and source: the parse takes it as the place for the list, and
// the serializer then writes the list from it. That is why a re-read loads a fresh index first.
std::uint32_t XMLImpl::parseImplAliasList(const std::uint8_t* bytes, std::size_t length, std::uint8_t* buffer,
                                          std::size_t& size) {
    if (!m_index || length > kMaxDocumentBytes) return kErrLibraryParse;
    std::int32_t result = 0;
    {
        ParserHandle parser;
        MetaErrorInfo info{};
        result = ParseAliasList(text(bytes), static_cast<std::int32_t>(length), m_index, parser.handle, &info);
    }
    // Keeps the parse result, warnings included. The serializer's result below is logged and not
    // stored.
    m_lastLibraryResult = result;
    if (!libraryAccepted(result)) {
        XML_LOG(4, L"AliasStreamWriterImpl::parseImpl", L"alstParseAliasList error:%d", result);
        return kErrLibraryParse;
    }
    std::int32_t written = 0;
    result = alstSrlzAliasList(text(buffer), static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX)),
                               m_index, &written);
    if (result != META_OK || written < 0 || static_cast<std::size_t>(written) > size) {
        XML_LOG(4, L"AliasStreamWriterImpl::parseImpl", L"alstSrlzAliasList error:%d", result);
        return kErrSerialize;
    }
    size = static_cast<std::size_t>(written);
    return 0;
}

// The function name is passed in so that the log names the calling operation. As in
// serializeNrtMeta, size changes on success alone, but m_lastLibraryResult is left as the parse
// set it.
std::uint32_t XMLImpl::serializeDiscMeta(DmtDiscMeta* meta, std::uint8_t* buffer, std::size_t& size,
                                         const wchar_t* function) {
    std::int32_t written = 0;
    const std::int32_t result =
        dmtSrlzDiscmetaWithVersion(text(buffer), static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX)),
                                   meta, &written, discMetaVersion(), discMetaLibVersion());
    if (result != META_OK || written < 0 || static_cast<std::size_t>(written) > size) {
        XML_LOG(4, function, L"dmtSrlzDiscmetaWithVersion error:%d", result);
        return kErrSerialize;
    }
    size = static_cast<std::size_t>(written);
    return 0;
}

// The key frame against the index: halved on 720p discs, dropped when its clip is gone.
static std::uint32_t discMetaAgainstIndex(DmtDiscMeta* meta, IdxIndex* index, const wchar_t* function) {
    std::int32_t result = dmt720pEncodeFrame(meta, index);
    if (frameConversionFailed(result)) {
        XML_LOG(4, function, L"dmt720pEncodeFrame error:%d", result);
        return kErrSerialize;
    }
    // Stricter than the conversion above: here every result other than META_OK ends the operation.
    result = dmtParseDiscMetaPostProcess(meta, index);
    if (result != META_OK) {
        XML_LOG(4, function, L"dmtParseDiscMetaPostProcess error:%d", result);
        return kErrSerialize;
    }
    return 0;
}

std::uint32_t XMLImpl::parseImplDiscMeta(const std::uint8_t* bytes, std::size_t length, std::uint8_t* buffer,
                                         std::size_t& size) {
    const wchar_t* const function = L"DiscMetaStreamWriterImpl::parseImpl";
    if (!m_index || length > kMaxDocumentBytes) return kErrLibraryParse;
    std::int32_t result = 0;
    DiscMetaPtr meta = parseDiscMetaText(text(bytes), length, result);
    m_lastLibraryResult = result;
    if (!libraryAccepted(result) || !meta) {
        XML_LOG(4, function, L"dmtParseDiscMeta error:%d", result);
        return kErrLibraryParse;
    }
    // Runs between parse and serialize, so the text that is written already agrees with the loaded
    // index. The record is freed by its pointer on each way out.
    if (const std::uint32_t failed = discMetaAgainstIndex(meta.get(), m_index, function)) return failed;
    return serializeDiscMeta(meta.get(), buffer, size, function);
}

std::uint32_t XMLImpl::indexLoadAndCheck(const IndexFile& file, const _Clip_Param& param, bool& hasComponents,
                                         std::string& discId) {
    const wchar_t* const function = L"IndexStreamWriterImpl::loadAndCheck";
    // Set before anything can fail, so each refusal ahead of the component test reports false.
    hasComponents = false;
    freeIndex();
    if (file.getSize() > kMaxDocumentBytes) return kErrBadIndex;
    IdxIndex* index = nullptr;
    std::int32_t result = 0;
    {
        ParserHandle parser;
        MetaIndexErrorInfo info{};
        result = ParseIndex(text(file.getBuffer()), static_cast<std::int32_t>(file.getSize()), &index, parser.handle,
                            &info, file.clipLimit());
    }
    m_lastLibraryResult = result;
    // Stored before the result is judged, because the record of a refused index stays loaded for
    // the caller too. The disc id is likewise filled in for a refused index that has one, and
    // otherwise the caller's string is left alone.
    m_index = index;
    if (m_index && m_index->qarinIdRef) discId = fixedText(m_index->qarinIdRef, kIdxTextSize);
    // An unsupported result counts as a newer index just when a record came with it. Without a
    // record it falls through to the next test and is a bad index.
    if (result == META_UNSUPPORTED && m_index) {
        XML_LOG(4, function, L"idxParseIndex error:%d", result);
        return kErrNewerIndex;
    }
    if (result == META_FAIL || result == META_FORMAT_ERROR || result == META_WARNING || !m_index) {
        XML_LOG(4, function, L"idxParseIndex error:%d", result);
        return kErrBadIndex;
    }
    result = idx720pEncodeFrame(m_index);
    if (frameConversionFailed(result)) {
        XML_LOG(4, function, L"idx720pEncodeFrame error:%d", result);
        return kErrBadIndex;
    }
    result = idxCheckDiscFormat(m_index);
    // A mix of formats passes here, because whether mixing is allowed depends on the caller's
    // setting, which is looked at further down.
    if (result != META_OK && result != META_MIX_FORMAT) {
        XML_LOG(4, function, L"idxCheckDiscFormat error:%d", result);
        return kErrBadIndex;
    }
    hasComponents = m_index->components != nullptr;

    std::vector<MixedCheck::FormatRecord> clips, components;
    int walked = 0;
    for (const IdxClip* c = m_index->clips; c && walked < kMaxListWalk; c = c->next, ++walked)
        clips.push_back(componentFormatRecord(*c));
    // The counter goes on from the clip loop, so the two walks together stop at 200000 entries.
    // After 300 clips there is room for 199700 components.
    for (const IdxComponent* c = m_index->components; c && walked < 2 * kMaxListWalk; c = c->next, ++walked)
        components.push_back(componentFormatRecord(*c));
    const MixedCheck::FormatRecord* const clipsBegin = clips.data();
    const MixedCheck::FormatRecord* const componentsBegin = components.data();
    if (!MixedCheck::mixedCheck15(clipsBegin, clipsBegin + clips.size(), componentsBegin,
                                  componentsBegin + components.size()))
        return kErrBadIndex;
    // The first mix rule holds in every mode and makes the index bad. This second one applies when
    // mixed recording is off, and breaking it gives the code of a newer index.
    if (param.mixedRecordingMode == 0 &&
        !MixedCheck::mixedCheck12(clipsBegin, clipsBegin + clips.size(), componentsBegin,
                                  componentsBegin + components.size()))
        return kErrNewerIndex;

    const bool norl23 = isNorl23Mode();
    // Recording TESK lifts the clip test below, but not in the older mode, where one such clip
    // makes the index bad. Components are not looked at for this.
    if (param.recordTESK && !norl23) return 0;
    for (const MixedCheck::FormatRecord& clip : clips)
        if (MasterMetadata::getVideoStreamKind(clip.videoType) == kTeskStreamKind)
            return norl23 ? kErrBadIndex : kErrNewerIndex;
    return 0;
}

// The index comes first because the alias parser works on m_index. Any failure of IndexParse
// becomes kErrBadIndex here, so this check returns codes and an index error hides a missing alias
// file.
std::uint32_t XMLImpl::aliasLoadAndCheck(MetaVolumeFiles& volume, const std::wstring& aliasPath, const IndexFile& file) {
    try {
        IndexParse(file);
    } catch (const ImplException&) {
        return kErrBadIndex;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(1024);
    if (!readVolumeFile(volume, aliasPath, kMaxDocumentBytes, bytes)) return kErrAliasRead;
    if (bytes.empty()) return kErrLibraryParse;
    std::int32_t result = 0;
    {
        ParserHandle parser;
        MetaErrorInfo info{};
        result = ParseAliasList(text(bytes.data()), static_cast<std::int32_t>(bytes.size()), m_index, parser.handle,
                                &info);
    }
    m_lastLibraryResult = result;
    // More lenient than the re-read of an alias list: META_FAIL alone is refused, and every other
    // result passes the check.
    if (result == META_FAIL) {
        XML_LOG(4, L"AliasStreamWriterImpl::loadAndCheck", L"alstParseAliasList error:%d", result);
        return kErrLibraryParse;
    }
    return 0;
}

bool XMLImpl::parseDiscmeta(const std::uint8_t* bytes, std::size_t length, const std::string& indexDiscId,
                            bool& norl23) {
    const wchar_t* const function = L"DiscMetaStreamWriterImpl::parseDiscmeta";
    norl23 = false;
    if (!bytes || length > kMaxDocumentBytes) return false;
    // The exported check may be the first call of a process that started no library yet.
    if (!getMetaLibInitializer()) return false;
    std::int32_t result = 0;
    DiscMetaPtr meta = parseDiscMetaText(text(bytes), length, result);
    // A warning is refused here, although the re-read of the same text would accept it.
    if (result != META_OK || !meta) {
        XML_LOG(4, function, L"dmtParseDiscMeta error:%d", result);
        return false;
    }
    const std::string discId = fixedText(meta->qarinIdRef, sizeof meta->qarinIdRef);
    if (discId != indexDiscId) {
        XML_LOG(2, function, L"parseDiscmeta QarinIdRef=%hs not equal INDEX=%hs", discId.c_str(), indexDiscId.c_str());
        return false;
    }
    // Both numbers have to match: 100 with 0 is the older form, while 100 with 200 is not.
    norl23 = meta->discMetaNamespaceVersion == 100 && meta->libNamespaceVersion == 0;
    NorlLogger::logWrite(2, 1, false, L"XMLImpl", function, __LINE__, L"isNORL23Ver=%hs version=%d lib_version=%d",
                         norl23 ? "true" : "false", meta->discMetaNamespaceVersion, meta->libNamespaceVersion);
    return true;
}

// Takes the document out as text, edits the library's record of it and parses the result back. The
// DOM document is not replaced until the last step, so a failure before that leaves it as it was.
void XMLImpl::deleteDiscKeyFrame(const NRTMetaFileProvider& provider, const std::wstring& clipId) {
    const wchar_t* const function = L"DiscMetaStreamWriterImpl::deleteDiscKeyFrame";
    if (!m_document) throw ImplException(kErrNoDocument);
    std::string current;
    if (!writeDocument(current)) {
        XML_LOG(4, function, L"theSerializer->writeNode error");
        throw ImplException(kErrSerialize);
    }
    if (current.size() > kMaxDocumentBytes) throw ImplException(kErrLibraryParse);
    std::int32_t result = 0;
    DiscMetaPtr meta = parseDiscMetaText(current.data(), current.size(), result);
    m_lastLibraryResult = result;
    if (!libraryAccepted(result) || !meta) {
        XML_LOG(4, function, L"dmtParseDiscMeta error:%d", result);
        throw ImplException(kErrLibraryParse);
    }
    loadIndex(provider);

    std::uint32_t number = 0;
    // The first character is skipped unchecked and one to eight digits must follow, so C0012 gives
    // 12. Eight digits reach at most 99999999, which fits the 32-bit number.
    bool digits = clipId.size() > 1 && clipId.size() <= 9;
    for (std::size_t i = 1; digits && i < clipId.size(); ++i) {
        digits = clipId[i] >= L'0' && clipId[i] <= L'9';
        number = number * 10 + static_cast<std::uint32_t>(clipId[i] - L'0');
    }
    IdxClip* clip = nullptr;
    // The digits test comes first, as the number is meaningless after a character that is no
    // digit.
    if (!digits || dmtFindClipByNum(number, m_index, &clip) != META_OK || !clip) throw ImplException(kErrNotFound);
    result = dmtChkAndDltKeyFrameWithUmid(meta.get(), number, clip->umid);
    // META_CHANGED is the one result that means a key frame was removed. Even META_OK is answered
    // with kErrNotFound.
    if (result != META_CHANGED) {
        XML_LOG(4, function, L"dmtChkAndDltKeyFrameWithUmid error:%d", result);
        throw ImplException(kErrNotFound);
    }
    if (const std::uint32_t failed = discMetaAgainstIndex(meta.get(), m_index, function)) throw ImplException(failed);
    // Sized from the document's present text with a fixed margin, not by rewriteRoom: 500 bytes
    // give 1524. A longer result fails in the serializer with kErrSerialize.
    std::vector<std::uint8_t> buffer(current.size() + 1024);
    std::size_t written = buffer.size();
    if (const std::uint32_t failed = serializeDiscMeta(meta.get(), buffer.data(), written, function))
        throw ImplException(failed);
    // Passes true for the afterParse step, which reparse and nrtMeta leave out.
    parseWritten(buffer.data(), written, true);
}

// The output stays empty on failure, and exceptions of the XML library end here as false, so the
// caller has one failure to handle.
bool XMLImpl::writeDocument(std::string& out) const {
    out.clear();
    MemBufFormatTarget target(1023);
    // Objects of the XML library's load and save interface are given back with release, not
    // delete. The target is declared earlier and therefore outlives the output that points to it.
    std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(
        static_cast<DOMImplementationLS*>(m_implementation)->createLSOutput(), [](DOMLSOutput* o) { o->release(); });
    // The encoding is set explicitly because the metadata parser gets these bytes next, and the
    // serializer could otherwise follow the encoding the document was read in.
    static const std::u16string utf8 = u"UTF-8";
    output->setEncoding(utf8.c_str());
    output->setByteStream(&target);
    try {
        if (!m_writer->write(m_document, output.get())) return false;
    } catch (...) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    return true;
}

MixedCheck::FormatRecord componentFormatRecord(const IdxClip& entry) {
    MixedCheck::FormatRecord record;
    const IdxClipInfo* info = entry.info;
    // An entry without info gives a default record instead of being skipped, so it still takes
    // part in the mix checks.
    if (!info) return record;
    record.fpsType = MasterMetadata::fromMehfFps(static_cast<std::int32_t>(info->fps));
    // Capped while still unsigned, so a huge count becomes 8 and not a negative number. Eight is
    // also the number of audio formats the loop below fills at most.
    record.channels = static_cast<std::int32_t>(std::min<std::uint32_t>(info->ch, 8));
    if (info->video) record.videoType = MasterMetadata::fromMehfVideoCodec(static_cast<std::int32_t>(info->video->codec));
    int k = 0;
    for (const IdxMaterial* audio = info->audio; audio && k < 8; audio = audio->next, ++k)
        record.audioFormats[k] =
            static_cast<std::uint8_t>(MasterMetadata::fromMehfAudioQuantization(static_cast<std::int32_t>(audio->codec)));
    return record;
}

}  // namespace NorlWriter
