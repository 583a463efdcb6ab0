/*
 * Writes the metadata documents that complete a recorded clip and enters the clip in the volume's
 * index. writeClipEndDocuments chooses between a dry build in memory, when the target has no root,
 * and a real file set on the volume; fillClipEndWriters runs the same sequence for both, and
 * indexClipEntry supplies the index record. A non-zero code stops the steps that follow, while the
 * closing still takes place. checkClipUmid is a separate test for an identifier already listed on
 * the volume.
 */
#include "writer/recording/rec_clip_end.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "writer/base/NorlLogger.h"
#include "writer/metafiles/mf_alias_writer.h"
#include "writer/metafiles/mf_clip_info_writer.h"
#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_nrt_writer.h"
#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/metafiles/mf_safe_replace.h"
#include "writer/metafiles/rec_gen_meta.h"
#include "writer/volume/contents_objects.h"
#include "writer/volume/vol_file_sets.h"
#include "writer/volume/vol_manager.h"
#include "writer/disc/volume_common.h"

namespace NorlWriter {

namespace {

const wchar_t kFile[] = L"TRUVDriver2Impl";
const char kFilesStep[] = "NRTMetaStreamWriter error";

// Guards the replaceable document writer below. A function-local static is created on first use,
// and its creation is thread-safe.
std::mutex& writerLock() {
    static std::mutex m;
    return m;
}
// Empty unless a hook was set; empty selects the built-in ClipNRTMetaStreamWriter. Touch it with
// writerLock held.
ClipNrtDocumentWriter& nrtWriter() {
    static ClipNrtDocumentWriter w;
    return w;
}

// The provider is process-wide: clips that end together take turns.
std::mutex& providerTurn() {
    static std::mutex m;
    return m;
}

// Cuts the text to fit and always terminates it: an array of 13 takes 12 characters. The size must
// be at least 1, or size - 1 would wrap.
void copyId(wchar_t* out, std::size_t size, const std::wstring& text) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
    out[n] = L'\0';
}

// A negative length or position becomes 0; a bare cast would turn -1 into the largest 64-bit
// value.
std::uint64_t nonNegative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

// The volume's index by the one backup rule; false when there is none that parses.
bool loadVolumeIndex(MetaVolumeFiles& volume, IndexStreamWriterImpl& index) {
    const std::shared_ptr<const IndexFile> file = IndexFile::readIndexFile(volume, makeQarinPath(L"") + L"\\");
    return file && index.load(file->getBuffer(), file->getSize()) == 0;
}

// The volume's alias list to add to; a volume without one starts it for the index's disc.
std::uint32_t openAliasList(AliasStreamWriter& alias, MetaVolumeFiles& volume, IndexStreamWriterImpl& index) {
    const std::wstring qarin = makeQarinPath(L"");
    // An existing list is loaded so that its records survive when the new one is added.
    if (volume.exists(qarin + L"\\ALIAS.XML")) return alias.load(volume, qarin + L"\\");
    std::uint32_t code = 0;
    const Index::IndexData* data = index.getIndexData(code);
    // A missing index with a zero code still has to come back as an error, since the callers take
    // 0 for success.
    if (!data) return code ? code : kErrNoIndex;
    return alias.init(data->qarinId);
}

template <class Entries>
bool listsUmid(const Entries& entries, const std::uint8_t* tail) {
    // The comparison covers as many bytes as the entry's umid field has, so tail must point to at
    // least that many.
    return std::any_of(entries.begin(), entries.end(),
                       [&](const auto& e) { return std::memcmp(e.umid, tail, sizeof e.umid) == 0; });
}

}  // namespace

void ClipEndTestHooks::setNrtDocumentWriter(ClipNrtDocumentWriter writer) {
    std::lock_guard<std::mutex> lock(writerLock());
    nrtWriter() = std::move(writer);
}

Index::Clip indexClipEntry(const MasterMetadata::TRUVKOBMasterMetadataEx& constMaster, const std::wstring& clipId) {
    auto& master = const_cast<MasterMetadata::TRUVKOBMasterMetadataEx&>(constMaster);  // getDuration is not const
    // Room for 12 characters and the terminator. The suffixes used here directly have 7, which
    // leaves 5 for the clip id; a longer id would push the end of the file name out.
    const auto name = [&](const wchar_t* suffix, wchar_t (&out)[13]) { copyId(out, 13, clipId + suffix); };
    Index::Clip c;
    copyId(c.clipId, std::size(c.clipId), clipId);
    // The index stores the identifier without its first 10 bytes. checkClipUmid compares the same
    // tail, so the two offsets must stay equal.
    std::memcpy(c.umid, master.getMaterialPackageUID() + 10, sizeof c.umid);
    name(L"C01.SMI", c.file);
    c.fps = master.getFps();
    c.dur = nonNegative(master.getDuration());
    // At most 8 channels: the file name has one digit for the channel, and header sizes 1 to 8
    // belong to audio.
    c.ch = std::min<std::uint32_t>(master.getDiscChNum(), 8);
    // The ratio is compared as written, not reduced: 16:9 gives 2, while 32:18 gives 0.
    const auto& aspect = master.getAspectRatio();
    c.aspectRatio = aspect.numerator == 4 && aspect.denominator == 3    ? 1
                    : aspect.numerator == 16 && aspect.denominator == 9 ? 2
                                                                        : 0;
    c.playable = master.getPlayable() ? 1 : 0;
    std::memcpy(c.video.umid, master.getVideoUmid() + 10, sizeof c.video.umid);
    name(L"V01.MXF", c.video.file);
    c.video.type = master.getType();
    c.video.header = nonNegative(master.headerSize[0]);
    c.video.clipBegin = nonNegative(master.getVideoClipBegin());
    const auto bits = static_cast<std::int32_t>(master.getDiscQuantizationBits());
    for (std::uint32_t k = 0; k < c.ch; ++k) {
        Index::Audio& a = c.audio[k];
        std::memcpy(a.umid, master.getDiscAudioUmid(static_cast<int>(k)) + 10, sizeof a.umid);
        const wchar_t file[] = {L'A', L'0', static_cast<wchar_t>(L'1' + k), L'.', L'M', L'X', L'F', L'\0'};
        name(file, a.file);
        // Channels share an audio mode in pairs, so k = 0 and 1 read mode 0, and k = 2 and 3 read
        // mode 1.
        a.type = toAudioCodecType(static_cast<std::int32_t>(master.getAudioMode(static_cast<int>(k / 2))), bits);
        // headerSize holds the video at 0, the audio channels from 1, the sub-stream at 9 and the
        // real-time metadata at 10.
        a.header = nonNegative(master.headerSize[1 + k]);
        a.trackDst = {k + 1};
    }
    // The proxy sub-stream as the clip information and the non-real-time document name it: the
    // disc's format check asks every clip entry for one.
    std::memcpy(c.subStream.umid, master.getSubStreamUmid() + 10, sizeof c.subStream.umid);
    name(L"S01.MXF", c.subStream.file);
    c.subStream.type = parseSubStreamType(L"LM-SubStream");
    c.subStream.header = nonNegative(master.headerSize[9]);
    c.subStream.clipBegin = nonNegative(master.getSubStreamClipBegin());
    // The clip's metadata files: its non-real-time document always, then what else it carries.
    std::vector<std::int32_t> kinds{1};
    const std::uint32_t entries = std::min<std::uint32_t>(master.getMetaNumber(), 3);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::int32_t code = master.getMetaType(static_cast<int>(i));
        // Unknown codes and repeats are dropped, so a kind cannot be listed twice. Types 3 and 1
        // in the master end up as 1, 3 after the sort.
        if (code >= 1 && code <= 3 && std::find(kinds.begin(), kinds.end(), code) == kinds.end()) kinds.push_back(code);
    }
    std::sort(kinds.begin(), kinds.end());
    for (const std::int32_t code : kinds) {
        Index::Meta m;
        m.type.code = code;
        name(metaFileSuffix(code).c_str(), m.file);
        c.meta.push_back(m);
    }
    name(L"R01.BIM", c.rtmeta.file);
    // A type of 0 is entered in the index as 1.
    c.rtmeta.type = master.getRTMetaType() == 0 ? 1 : master.getRTMetaType();
    c.rtmeta.header = nonNegative(master.headerSize[10]);
    return c;
}

std::uint32_t checkClipUmid(const std::wstring& root, const MasterMetadata::TRUVKOBMasterMetadataEx& master,
                            std::string& step) {
    // The check applies to UMID mode 2 on a real volume. Other modes, and a volume whose index is
    // absent or does not parse, give 0, so a zero result does not prove the identifier unused.
    if (master.getUmidMode() != 2 || root.empty()) return 0;
    const auto volume = makeVolumeFiles(AnnulusFileIO::nativePath(root));
    IndexStreamWriterImpl index;
    std::uint32_t code = 0;
    const Index::IndexData* data = loadVolumeIndex(*volume, index) ? index.getIndexData(code) : nullptr;
    if (!data) return 0;
    const std::uint8_t* tail = master.getMaterialPackageUID() + 10;
    // Clips, components and edit lists are all searched, because any of them may already carry the
    // identifier.
    if (!listsUmid(data->clipTable.clips, tail) && !listsUmid(data->componentTable.components, tail) &&
        !listsUmid(data->editlistTable.editlists, tail))
        return 0;
    step = "UMID is already exist.";
    NorlLogger::logWrite(1, 4, false, kFile, L"TRUVDriver2Impl::writeImpl", __LINE__, L"UMID is already exist.");
    return kEngineUmidUsed;
}

namespace {

// The writers of one clip end over the set's provider; each step's code stops the later ones.
std::uint32_t fillClipEndWriters(NRTMetaFileProvider& provider, ContentsFileSet* set, MetaVolumeFiles& volume,
                                 const ClipEndTarget& target, MasterMetadata::TRUVKOBMasterMetadataEx& master,
                                 const ClipNrtDocumentWriter& nrtSeam, bool general) {
    ClipInfoStreamWriter ownInfo;
    ClipNRTMetaStreamWriter ownNrt;
    IndexStreamWriter ownIndex;
    DiscInfoStreamWriter ownDiscInfo;
    GeneralMetaStreamWriter ownGeneral;
    AliasStreamWriter alias;
    PicturePointerStreamWriter pictures;
    const bool withAlias = target.namingMode == 2 && !target.aliasName.empty();
    // With a file set its writers are the ones registered; without one (no volume) these are.
    auto* clipInfo = set ? set->writerAs<ClipInfoStreamWriter>(ContentsFileSet::kClipInfo) : &ownInfo;
    auto* clipNrt = set ? set->writerAs<ClipNRTMetaStreamWriter>(ContentsFileSet::kClipNrtMeta) : &ownNrt;
    auto* index = set ? set->writerAs<IndexStreamWriter>(ContentsFileSet::kIndex) : &ownIndex;
    auto* generalWriter = set ? set->writerAs<GeneralMetaStreamWriter>(ContentsFileSet::kGeneralMeta) : &ownGeneral;
    std::uint32_t rc = 0;
    if (!set) {
        rc = ownInfo.create(&provider);
        if (rc == 0 && !nrtSeam) rc = ownNrt.create(&provider);
        if (rc == 0) rc = ownIndex.create(&provider);
        if (rc == 0) rc = ownDiscInfo.create(&provider);
    }
    if (rc == 0 && target.hd) rc = pictures.create(&provider);
    if (rc == 0 && withAlias) rc = alias.create(&provider);
    // Settled before the first document is built: a writer the set does not supply ends the run
    // here instead of being dereferenced below. The clip document writer may be missing when a
    // hook takes its place.
    if (rc == 0 && (!clipInfo || !index || (!nrtSeam && !clipNrt) || (general && !generalWriter)))
        rc = kErrKindNotAllowed;

    // From here the order matters: the clip's own documents come before the index entry, so a
    // failure in one of them leaves the clip unlisted.
    if (rc == 0 && target.hd) rc = pictures.init(master.picturePointerTable);
    if (rc == 0 && target.hd) rc = pictures.store();
    if (rc == 0) rc = clipInfo->init(master);
    if (rc == 0) rc = clipInfo->store();
    if (rc == 0 && nrtSeam) rc = nrtSeam(provider, master);
    if (rc == 0 && !nrtSeam) rc = clipNrt->init(master);
    if (rc == 0 && !nrtSeam) rc = clipNrt->store();
    // A volume without an index is no disc of this format: the clip stays out of an index
    // that is not there rather than getting one with an invented disc id.
    const bool indexed = rc == 0 && loadVolumeIndex(volume, index->impl());
    // Without an index this step is passed over with rc still 0, so the remaining documents are
    // written all the same.
    if (indexed) {
        rc = index->addClip(indexClipEntry(master, target.clipId));
        if (rc == 0) rc = index->store();
    }
    if (rc == 0 && set) rc = VolumeManagerImpl(target.root).registerClipFiles();
    // Like the index entry, the alias record needs the disc's index.
    if (rc == 0 && withAlias && indexed) {
        Alias::ClipAlias record;
        copyId(record.clipId, std::size(record.clipId), target.clipId);
        std::memcpy(record.umid, master.getMaterialPackageUID() + 10, sizeof record.umid);
        copyId(record.value, std::size(record.value), target.aliasName);
        // The list is loaded, or started with the disc id from the index, before the record is
        // added; a failed load stops the store, so an existing list is not replaced by one with a
        // single entry.
        rc = openAliasList(alias, volume, index->impl());
        if (rc == 0) rc = alias.addClipAliasName(record);
        if (rc == 0) rc = alias.store();
    }
    if (rc == 0 && general) rc = generalWriter->setData(master.getGmData());
    if (rc == 0 && general) rc = generalWriter->store();
    // The commit comes last and only with rc still 0, so a failure in any step above leaves the
    // set uncommitted.
    if (rc == 0 && set) rc = set->commit();

    // Reached after failures too. The writers of a file set are not closed here, since the caller
    // closes the set.
    pictures.close();
    alias.close();
    if (!set) {
        for (NRTMetaStreamWriter* w : std::initializer_list<NRTMetaStreamWriter*>{&ownInfo, &ownNrt, &ownIndex,
                                                                                 &ownDiscInfo, &ownGeneral})
            w->close();
    }
    return rc;
}

}  // namespace

std::uint32_t writeClipEndDocuments(const ClipEndTarget& target, MasterMetadata::TRUVKOBMasterMetadataEx& master,
                                    std::string& step) {
    ClipNrtDocumentWriter nrt;
    {
        // Copied under the lock and called after its release, so a long-running hook does not
        // block setNrtDocumentWriter, and the hook cannot change halfway through this clip.
        std::lock_guard<std::mutex> lock(writerLock());
        nrt = nrtWriter();
    }
    const bool general = carriesGeneralMeta(master);
    if (general) {
        const std::uint32_t n = master.getMetaNumber();
        // The general metadata is announced in the master before the index entry is built from it.
        // With n = 1 the type goes into slot 1 and the count becomes 2; with three entries there
        // is no slot left and the list stays as it is.
        if (n < 3) {
            master.setMetaType(static_cast<MasterMetadata::QORVAMetadataType>(3), static_cast<int>(n));
            master.setMetaNumber(n + 1);
        }
    }
    // Held until the function returns, over the creation, use and release of the provider on both
    // branches.
    std::lock_guard<std::mutex> turn(providerTurn());
    std::uint32_t rc = 0;
    if (target.root.empty()) {
        // The check's road: every document is built in memory and nothing is flushed.
        const std::unique_ptr<MetaVolumeFiles> none = makeVolumeFiles("");
        ProviderTarget where;
        where.basePath = L"\\";
        where.targetId = target.clipId;
        where.qarinPath = makeQarinPath(L"");
        where.targetFolderPath = makeClipFolderPath(L"", target.clipId);
        where.volume = none.get();
        NRTMetaFileProviderRecord record;
        // The record points to locals, so the provider has to be destroyed before this block ends.
        record.target = &where;
        NRTMetaFileProvider* provider = createNRTMetaFileProvider(record);
        if (!provider) {
            step = "createNRTMetaFileProvider() error";
            return kEngineNoProvider;
        }
        rc = fillClipEndWriters(*provider, nullptr, *none, target, master, nrt, general);
        // Runs whatever rc is; a provider left behind would still refer to the locals of this
        // block.
        destroyNRTMetaFileProvider();
    } else {
        VolumeManagerImpl owner(target.root);
        // Another writer of the volume may have ended a clip under the same alias since this
        // one was named; with the volume held the list is as the end will find it.
        if (target.namingMode == 2 && !target.aliasName.empty()) {
            ClipTableInfo table(OClip::qarinPathOf(target.root));
            std::wstring listed;
            // Returns before the folder is marked or a document opened, so a refused alias changes
            // nothing in the clip's folder.
            if (table.findAlias(target.aliasName, listed) == ClipTableInfo::kFound) {
                step = "alias name is already used";
                return kObjAliasUsed;
            }
        }
        // Replaces the factory's writer for one kind; fillClipEndWriters asks the set for exactly
        // this class.
        const auto maker = [&](std::uint32_t flag) -> std::shared_ptr<NRTMetaStreamWriter> {
            if (flag == ContentsFileSet::kClipNrtMeta) return std::make_shared<ClipNRTMetaStreamWriter>();
            return ContentsFileSet::makeWriter(flag);
        };
        ContentsFileSet set(owner, maker);
        std::uint32_t flags = ContentsFileSet::kIndex | ContentsFileSet::kClipInfo | ContentsFileSet::kDiscInfo;
        // With a hook the set is not asked for this document, which is why fillClipEndWriters
        // accepts a missing writer then.
        if (!nrt) flags |= ContentsFileSet::kClipNrtMeta;
        if (general) flags |= ContentsFileSet::kGeneralMeta;
        rc = set.openClip(target.root, target.clipId, 0, flags, L"");
        // Given its own step text and engine code; other failures of openClip pass through to the
        // general text at the end.
        if (rc == ContentsFileSet::kErrNoProvider) {
            step = "createNRTMetaFileProvider() error";
            return kEngineNoProvider;
        }
        // The documents join the essence in the clip's folder under its writing mark.
        const std::shared_ptr<ContentsTarget> content = set.content();
        if (rc == 0) replaceStep("markFolder", target.clipId);
        if (rc == 0) rc = ContentsRenamer(owner, *content).markFolder(ContentsRenamer::kWriting, target.clipId);
        if (rc == 0) rc = fillClipEndWriters(*set.provider(), &set, *set.files(), target, master, nrt, general);
        // Closed on success and failure alike, and before the rename, so the set is finished with
        // the files when their folder changes its name.
        set.close();
        // Listed by the index now: the folder takes its name.
        if (rc == 0) replaceStep("placeFolder", target.clipId);
        // Done only when everything before it succeeded. After a failure nothing here takes the
        // writing mark off, so a marked folder remains recognisable as unfinished.
        if (rc == 0 && !ContentsRenamer(owner, *content).restoreFolderName()) rc = ContentsRenamer::kErrMarkFailed;
    }
    // The early returns above set their own text; a failure that gets this far is reported under
    // this common one, and rc tells them apart.
    if (rc != 0) step = kFilesStep;
    return rc;
}

}  // namespace NorlWriter
