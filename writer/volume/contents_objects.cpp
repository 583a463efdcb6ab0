/*
 * Decides under which id, alias and folder a clip, component, edit list or user metadata is stored
 * on a volume, and refuses names that do not fit. A constructor runs a resolve step once its base
 * class reports no error; that step reads the index and alias list through a cache living only for
 * the call, and leaves either a target id or a nonzero status. Callers must therefore look at the
 * status before using the target. A recording clip goes further: it makes its writing folder under
 * a hold of the volume and keeps it marked while the object writes.
 */
#include "writer/volume/contents_objects.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "writer/base/NorlLogger.h"
#include "writer/base/UtilFiles.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_editlist_names.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/meta_records.h"
#include "writer/metafiles/mf_load_checks.h"
#include "writer/disc/mixed_check.h"
#include "writer/volume/vol_manager.h"
#include "writer/volume/vol_repair.h"
#include "writer/volume/vol_contents_naming.h"
#include "writer/disc/volume_common.h"
#include "platform/discfs/discfs.h"
#include "platform/win32/last_error.h"

namespace NorlWriter {

namespace {

const wchar_t kQarinLayout[] = L"\\QARIN\\";

// fromXmlText gets only a pointer, so the text ends at its first null character. The cast relies
// on XMLCh being a 16-bit unit like char16_t.
std::wstring fromU16(const std::u16string& text) { return fromXmlText(reinterpret_cast<const XMLCh*>(text.c_str())); }

// Reads a fixed-size text field that may fill its array with no terminator. The bound is tested
// before the character, so four characters in an array of four are all taken and nothing past the
// end is read.
template <std::size_t N>
std::wstring field(const wchar_t (&text)[N]) {
    std::size_t n = 0;
    while (n < N && text[n]) ++n;
    return std::wstring(text, n);
}

}  // namespace

// Turns the path of the QARIN folder into the volume's root: "/mnt/vol/QARIN/" becomes "/mnt/vol".
// Separators are stripped before the comparison, so that the folder name stands at the end, and
// again after it. "/QARIN/" and "/" both become empty, which hasVolume takes as no volume. A path
// that does not end in the folder name only loses its trailing separators.
std::wstring rootOfQarinPath(const std::wstring& qarinPath) {
    std::wstring path = qarinPath;
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    if (path.size() >= 5 && path.compare(path.size() - 5, 5, L"QARIN") == 0) path.erase(path.size() - 5);
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// ---- index and alias cache

// The XML library starts once for the process's life: a start or end of it per cache would
// race with every other thread's parser.
IndexAliasCache::IndexAliasCache(const std::wstring& qarinPath) : m_qarinPath(qarinPath) {
    // A failed start is remembered rather than thrown; getIndex and getAlias then return null.
    try {
        ensureXmlPlatform();
        m_xmlPlatform = true;
    } catch (...) {
        m_xmlPlatform = false;
    }
}

// The library index is freed here, so a pointer from getLibraryIndex must not outlive the cache.
// The readers that supplied m_index and m_alias go as well.
IndexAliasCache::~IndexAliasCache() {
    if (m_libraryIndex) idxFreeIndex(m_libraryIndex);
    if (m_handle) metaDestroyParserHandle(m_handle);
    m_indexReader.reset();
    m_aliasReader.reset();
}

// An empty root is no volume: nothing is read from the process's current folder.
bool IndexAliasCache::hasVolume() const { return !rootOfQarinPath(m_qarinPath).empty(); }

// Made on first use and kept for later reads. The getters call hasVolume first, so an empty root
// never gets as far as this.
MetaVolumeFiles& IndexAliasCache::volume() {
    if (!m_volume) m_volume = makeVolumeFiles(AnnulusFileIO::nativePath(rootOfQarinPath(m_qarinPath)));
    return *m_volume;
}

// Only a successful load is cached; after a failure the next call reads the file again. Null with
// kErrNoIndexFile means that the index file could not be had, any other code that it did not load.
// m_lastError is shared with getAlias and is not cleared on success, so it has to be read straight
// after the call that failed. Without a volume or the XML library it is not set at all.
const Index::IndexData* IndexAliasCache::getIndex() {
    if (!m_xmlPlatform || !hasVolume()) return nullptr;
    if (!m_indexReader) m_indexReader = std::make_unique<IndexStreamWriterImpl>();
    if (m_index) return m_index;
    const std::shared_ptr<const IndexFile> file = IndexFile::readIndexFile(volume(), kQarinLayout);
    if (!file) {
        m_lastError = kErrNoIndexFile;
        return nullptr;
    }
    std::uint32_t code = m_indexReader->load(file->getBuffer(), file->getSize());
    const Index::IndexData* data = code == 0 ? m_indexReader->getIndexData(code) : nullptr;
    if (!data) {
        m_lastError = code ? code : kErrParse;
        return nullptr;
    }
    m_index = data;
    return m_index;
}

// Works like getIndex, with the same caching of success only and the same m_lastError.
const Alias::AliasData* IndexAliasCache::getAlias() {
    if (!m_xmlPlatform || !hasVolume()) return nullptr;
    if (!m_aliasReader) m_aliasReader = std::make_unique<AliasStreamWriterImpl>();
    if (m_alias) return m_alias;
    std::uint32_t code = m_aliasReader->load(volume(), std::wstring(kQarinLayout) + L"ALIAS.XML");
    const Alias::AliasData* data = code == 0 ? m_aliasReader->getAliasData(code) : nullptr;
    if (!data) {
        m_lastError = code ? code : kErrParse;
        return nullptr;
    }
    m_alias = data;
    return m_alias;
}

// Parses the same index file with the other library, which gives linked lists of clips and
// components and takes in the aliases too. Failures return null without setting m_lastError; a
// caller that needs the reason has to ask getIndex.
const IdxIndex* IndexAliasCache::getLibraryIndex() {
    if (m_libraryIndex) return m_libraryIndex;
    if (!hasVolume()) return nullptr;
    const std::shared_ptr<const IndexFile> file = IndexFile::readIndexFile(volume(), kQarinLayout);
    if (!file) return nullptr;
    // This copy of the text is kept until the end because a failed alias list makes a second parse
    // necessary.
    const std::vector<std::uint8_t> text(file->getBuffer(), file->getBuffer() + file->getSize());
    getMetaLibInitializer();
    if (!m_handle) m_handle = metaCreateParserHandle();
    if (!m_handle) return nullptr;
    IdxIndex* index = nullptr;
    MetaIndexErrorInfo info{};
    const std::int32_t rc = ParseIndex(reinterpret_cast<const char*>(text.data()), static_cast<std::int32_t>(text.size()),
                                       &index, m_handle, &info, file->clipLimit());
    if (rc != META_OK || !index) {
        // A parse that fails may still have handed back an index, which has to be freed here.
        if (index) idxFreeIndex(index);
        return nullptr;
    }
    std::vector<std::uint8_t> alias;
    // The alias list is applied whole or not at all.
    if (readVolumeFile(volume(), std::wstring(kQarinLayout) + L"ALIAS.XML", kMaxDocumentBytes, alias) && !alias.empty()) {
        MetaErrorInfo aliasInfo{};
        if (ParseAliasList(reinterpret_cast<const char*>(alias.data()), static_cast<std::int32_t>(alias.size()), index,
                           m_handle, &aliasInfo) != META_OK) {
            // ParseAliasList works directly on the index, so a failure midway can leave some
            // aliases in it. The index is dropped and parsed afresh from the saved text; the
            // caller then gets an index without the aliases of ALIAS.XML rather than an error.
            idxFreeIndex(index);
            index = nullptr;
            if (ParseIndex(reinterpret_cast<const char*>(text.data()), static_cast<std::int32_t>(text.size()), &index,
                           m_handle, &info, file->clipLimit()) != META_OK) {
                if (index) idxFreeIndex(index);
                return nullptr;
            }
        }
    }
    m_libraryIndex = index;
    return m_libraryIndex;
}

// Compares only the last 22 of the 32 bytes, so two values that differ just in their first 10
// count as the same. The entry whose id equals name is passed over, which lets an item keep its
// own value; an empty name exempts no entry. False also comes back when the index cannot be read.
bool IndexAliasCache::isUmidUsed(const std::uint8_t umid[32], const std::wstring& name) {
    const Index::IndexData* data = getIndex();
    if (!data) return false;
    const auto used = [&](const std::uint8_t (&tail)[22], const std::wstring& id) {
        return std::memcmp(tail, umid + 10, 22) == 0 && (name.empty() || id != name);
    };
    for (const auto& c : data->clipTable.clips)
        if (used(c.umid, field(c.clipId))) return true;
    for (const auto& c : data->componentTable.components)
        if (used(c.umid, field(c.componentId))) return true;
    for (const auto& e : data->editlistTable.editlists)
        if (used(e.umid, field(e.editlistId))) return true;
    return false;
}

// ---- table views

std::pair<bool, bool> ClipTableInfo::findClip(const std::wstring& id, Index::Clip* entry) {
    // The first value tells whether the index could be read, the second whether the clip is in it.
    // The entry is filled only when both are true.
    const Index::IndexData* data = m_cache.getIndex();
    if (!data) return {false, false};
    for (const auto& c : data->clipTable.clips)
        if (field(c.clipId) == id) {
            if (entry) *entry = c;
            return {true, true};
        }
    return {true, false};
}

// kNotFound covers three cases alike: an unreadable index, an unlisted clip and a clip without
// metadata of this kind.
std::int32_t ClipTableInfo::hasClipFileOfKind(const std::wstring& id, std::int32_t kind) {
    Index::Clip clip;
    if (!findClip(id, &clip).second) return kNotFound;
    for (const auto& m : clip.meta)
        if (m.type.code == kind) return kFound;
    return kNotFound;
}

// The id is written only on kFound. An alias list that cannot be read gives kNotFound, just as a
// missing alias does.
std::int32_t ClipTableInfo::findAlias(const std::wstring& name, std::wstring& id) {
    const Alias::AliasData* data = m_cache.getAlias();
    if (!data) return kNotFound;
    for (const auto& a : data->clipTable.aliases)
        if (field(a.value) == name) {
            id = field(a.clipId);
            return kFound;
        }
    return kNotFound;
}

// The first value tells whether the check could be made, the second whether the format may be
// recorded. The tests go from narrow to wide: the format alone, then its frame rate against every
// clip and component of the volume, then, with mixedMode 0, the whole format against the first
// clip.
std::pair<bool, bool> ClipTableInfo::formatCheck(std::int32_t videoType, std::int32_t audioBits, std::int32_t channels,
                                                 std::int32_t fps, std::int32_t, std::int32_t mixedMode) {
    std::int32_t category = 0, expectedChannels = 0;
    std::uint8_t flag = 0;
    if (MixedCheck::formatCheck(videoType, audioBits, channels, fps, category, expectedChannels, flag) == 2)
        return {true, false};
    // With no volume to compare against, the format alone decides.
    if (m_cache.qarinPath().empty()) return {true, true};
    const IdxIndex* index = m_cache.getLibraryIndex();
    if (!index) {
        // A volume without an index holds no clip yet.
        const bool noIndex = !m_cache.getIndex() && m_cache.lastError() == kErrNoIndexFile;
        return {noIndex, noIndex};
    }
    MixedCheck::FormatRecord clip;
    clip.fpsType = fps;
    // The cap also bounds the loop below that fills audioFormats.
    clip.channels = std::min(channels, 8);
    clip.videoType = videoType;
    // 24 bits is marked 2 and every other depth 1.
    const std::uint8_t format = audioBits == 24 ? 2 : 1;
    for (std::int32_t i = 0; i < clip.channels; ++i) clip.audioFormats[i] = format;
    // The index's load check holds every clip and component to one frame-rate group, mixed
    // recording or not: a clip outside it would leave a volume its own check refuses.
    std::vector<MixedCheck::FormatRecord> clips, components;
    // The listed clips go in before the new one, so clips.front() further down is the volume's
    // first clip and not the one being checked.
    for (const IdxClip* c = index->clips; c; c = c->next) clips.push_back(componentFormatRecord(*c));
    clips.push_back(clip);
    for (const IdxComponent* c = index->components; c; c = c->next) components.push_back(componentFormatRecord(*c));
    if (!MixedCheck::mixedCheck15(clips.data(), clips.data() + clips.size(), components.data(),
                                  components.data() + components.size()))
        return {true, false};
    // An empty clip list has to leave here too: front() would otherwise be the new clip, compared
    // with itself.
    if (mixedMode != 0 || !index->clips) return {true, true};
    // The new clip must stand beside the first clip as every later clip of the volume does.
    const MixedCheck::FormatRecord first = clips.front();
    std::int32_t firstCategory = 0;
    // The first clip has to pass with exactly 0, while the new clip above was turned away only for
    // 2. The call also fills firstCategory, which the comparison below needs.
    if (MixedCheck::formatCheck(first.videoType, MixedCheck::commonAudioBits(first.channels, first.audioFormats),
                                first.channels, first.fpsType, firstCategory, expectedChannels, flag) != 0)
        return {true, false};
    return {true, MixedCheck::mixedCheck12Func(first.videoType,
                                               MixedCheck::commonAudioBits(first.channels, first.audioFormats),
                                               first.channels, first.fpsType, firstCategory, clip)};
}

// The first value is false only when the index cannot be read. The mixed flag picks the grouping,
// and the same one is used for the new rate and the listed ones, since group numbers from
// different groupings cannot be compared.
std::pair<bool, bool> ComponentTableInfo::formatCheck(std::int32_t fps, bool mixed) {
    const Index::IndexData* data = m_cache.getIndex();
    if (!data) return {false, false};
    const auto groupOf = [mixed](std::int32_t f) { return mixed ? MixedCheck::fpsGroup15(f) : MixedCheck::fpsGroup12(f); };
    const auto log = [](const wchar_t* text) {
        NorlLogger::logWrite(1, NorlLogger::LOG_ERROR, false, L"ComponentTableInfo.cpp",
                             L"ComponentTableInfo::formatCheck", __LINE__, L"%ls", text);
    };
    const std::int32_t group = groupOf(fps);
    if (group == 0) {
        log(L"Fps is illegal.");
        return {true, false};
    }
    // Listed components set the frame-rate group; clips are consulted only when there are no
    // components. With neither, every rate that belongs to a group passes.
    std::vector<std::int32_t> others;
    for (const auto& c : data->componentTable.components) others.push_back(c.fps);
    if (others.empty())
        for (const auto& c : data->clipTable.clips) others.push_back(c.fps);
    for (std::int32_t f : others)
        if (groupOf(f) != group) {
            log(mixed ? L"mixedCheck15Func failed." : L"Fps is illegal.");
            return {true, false};
        }
    return {true, true};
}

// Returns the id behind an alias, or nothing both when no component has it and when the alias list
// cannot be read.
std::optional<std::wstring> ComponentTableInfo::findComponentByAlias(const std::wstring& name) {
    const Alias::AliasData* data = m_cache.getAlias();
    if (!data) return std::nullopt;
    for (const auto& a : data->componentTable.aliases)
        if (field(a.value) == name) return field(a.componentId);
    return std::nullopt;
}

// ---- target objects

OComponent::OComponent(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode,
                       WriteMode writeMode, FILE_TYPE fileType)
    : OContents(root, name, namingMode, writeMode, fileType) {
    // Only write mode 0 chooses a target here; in other modes the object is left as the base class
    // set it up.
    if (good() == 0 && writeMode == 0) resolveId(name);
}

// Picks the target without making anything on the volume. An id is taken as it stands if it is
// free; an alias gets an automatic id and is kept in m_aliasName.
void OComponent::resolveId(const std::wstring& name) {
    // A name of the id form is an id in either mode; any other name is an alias (mode 2 only).
    const int mode = m_namingMode == 2 && VolumeNaming::hasComponentIdForm(name) ? 1 : m_namingMode;
    if (m_rootPath.empty() || name.empty() || !VolumeNaming::isValidComponentName(name, mode) || VolumeNaming::isDeviceName(name) ||
        (mode == 1 && VolumeNaming::classifyComponentName(name) != VolumeNaming::kUserIdClass)) {
        m_status = kObjNameRefused;
        return;
    }
    ComponentTableInfo table(m_qarinPath);
    const Index::IndexData* data = table.cache().getIndex();
    if (!data) {
        m_status = kObjIndexUnreadable;
        return;
    }
    // Any entry of the component folder keeps its id, as for clips: the component's folder could
    // not take that name at its end.
    const std::set<std::wstring> held = VolumeNaming::heldIds(m_basePath);
    // Numbers in use come from two sources, the entries in the folder and the index, because
    // either may hold an id that the other lacks.
    std::set<int> used = VolumeNaming::numbersOf(held, L'P');
    bool listed = held.count(name) != 0;
    for (const auto& c : data->componentTable.components) {
        const std::wstring id = field(c.componentId);
        listed = listed || id == name;
        // The form is tested first because std::stoi throws on text without a leading number.
        // Dropping the first character turns P0012 into 12.
        if (VolumeNaming::hasComponentIdForm(id)) used.insert(std::stoi(id.substr(1)));
    }
    if (data->componentTable.components.size() >= static_cast<std::size_t>(kMaxContents)) {
        m_status = kObjNoFreeId;
        return;
    }
    if (mode == 1) {
        if (listed) {
            m_status = kObjIdPresent;
            return;
        }
        m_targetId = name;
        return;
    }
    if (table.findComponentByAlias(name)) {
        m_status = kObjAliasUsed;
        return;
    }
    const std::optional<std::wstring> id = VolumeNaming::findFreeAutoComponentId(used);
    if (!id) {
        m_status = kObjNoFreeId;
        return;
    }
    m_targetId = *id;
    m_aliasName = name;
}

ORecordingClip::ORecordingClip(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode)
    : OContents(root, name, namingMode, 0, 2) {
    if (good() != 0) return;
    // A native path that does not start at "/" would depend on the process's current folder, so it
    // is refused before the volume is held.
    const std::string native = AnnulusFileIO::nativePath(m_rootPath);
    if (native.empty() || native.front() != '/') {
        m_status = kObjNoVolume;
        return;
    }
    // The id is chosen and its writing folder made in one hold of the volume, so no other
    // thread or process can choose the same id in between: a folder that is there already
    // belongs to another clip.
    discfs::VolumeHold hold(AnnulusFileIO::volumeRootFor(native));
    for (int attempt = 0; attempt < kMaxContents; ++attempt) {
        m_status = resolve(name);
        if (m_status != 0) return;
        const std::uint32_t made = makeWritingFolder();
        if (made == 0) break;
        // Only an id that was picked automatically may be swapped for another when its folder
        // turns out to exist. One the caller named fails with kObjIdPresent.
        const bool automatic = name.empty() || (m_namingMode == 2 && !Util::hasClipIdForm(name));
        if (made != win32::kErrorAlreadyExists || !automatic) {
            m_status = made == win32::kErrorAlreadyExists ? kObjIdPresent : kObjFolderFailed;
            return;
        }
        // The next attempt must not start with the id and alias of this one.
        m_targetId.clear();
        m_aliasName.clear();
        // Stays as the result if this was the last attempt, so running out of tries ends as an
        // error and not as success.
        m_status = kObjNoFreeId;
    }
    if (m_status == 0) m_targetFolderName = m_targetId;
}

ORecordingClip::~ORecordingClip() {
    endWriting();
    // Empty when no folder was made, or when it could not be identified after it was made; nothing
    // is removed then.
    if (m_madeFolder.empty()) return;
    // Only an empty folder that is still the one made here goes: a clip that ended renamed it,
    // a failed one leaves its files to the repair.
    discfs::VolumeHold hold(AnnulusFileIO::volumeRootFor(m_madeFolder));
    // The path alone does not prove that this is the same folder, since another may have taken the
    // name after a rename. Device and inode must both match what was noted when it was made.
    struct stat st{};
    if (::stat(m_madeFolder.c_str(), &st) == 0 && st.st_dev == m_madeDevice && st.st_ino == m_madeInode)
        discfs::removeFolder(m_madeFolder);
}

std::uint32_t ORecordingClip::makeWritingFolder() {
    const std::string folder = AnnulusFileIO::nativePath(m_basePath + makeWritingName(L"", m_targetId));
    if (folder.empty()) return kObjFolderFailed;
    // The clip folder's missing parents too, all through the volume's walk: never beyond a link.
    if (const std::uint32_t error = discfs::makeFolders(std::filesystem::path(folder).parent_path().string()))
        return error;
    // This call has to fail when the folder exists: that failure is how the constructor learns
    // that the id belongs to another clip.
    if (const std::uint32_t error = discfs::makeFolder(folder)) return error;
    struct stat st{};
    // If this fails, m_madeFolder stays empty and the destructor leaves the folder where it is.
    if (::stat(folder.c_str(), &st) == 0) {
        m_madeFolder = folder;
        m_madeDevice = st.st_dev;
        m_madeInode = st.st_ino;
    }
    // Marked before the volume's hold ends, so no check sees the folder unmarked.
    m_writing = std::make_unique<discfs::WritingMark>(folder);
    return 0;
}

// Chooses the id but makes no folder, so the answer holds only while the constructor keeps the
// volume. A name of the id form is used as the id itself, an empty name gets an automatic id
// without alias, and any other name in mode 2 gets an automatic id with the name as its alias.
std::uint32_t ORecordingClip::resolve(const std::wstring& name) {
    // The volume is named by its absolute root; nothing is resolved against the current folder.
    const std::string native = AnnulusFileIO::nativePath(m_rootPath);
    if (native.empty() || native.front() != '/') return kObjNoVolume;
    const int mode = m_namingMode == 2 && Util::hasClipIdForm(name) ? 1 : m_namingMode;
    const bool automatic = name.empty() || mode == 2;
    if (!name.empty()) {
        if (!Util::isValidContentName(name, mode) || VolumeNaming::isDeviceName(name)) return kObjNameRefused;
        if (mode == 1 && VolumeNaming::classifyClipName(name) != VolumeNaming::kUserIdClass) return kObjNameRefused;
    }
    ClipTableInfo table(m_qarinPath);
    const Index::IndexData* data = table.cache().getIndex();
    // A clip is listed in the index in place: with none (only the staged copies of a change cut
    // short, or none at all) the clip would be recorded and listed nowhere, so the volume is to be
    // repaired first, as its check says. One whose index does not read is refused.
    if (!data)
        return table.cache().lastError() == kErrNoIndexFile ? VolumeManagerImpl::kErrCheck1 : kObjIndexUnreadable;
    // The medium of this clip's own volume sets its limit.
    const bool largeMedium = m_ctrlVolume.writeOnce() || m_ctrlVolume.tripleLayer();
    const int limit = largeMedium ? kMaxContentsLargeMedia : kMaxContents;
    // Only clips listed in the index count towards the limit; leftover folders block their ids but
    // not the number of clips.
    if (data->clipTable.clips.size() >= static_cast<std::size_t>(limit)) return kObjNoFreeId;
    std::set<std::wstring> taken;
    for (const auto& c : data->clipTable.clips) taken.insert(field(c.clipId));
    // An entry that is there without an index entry (a clip being written, deleted or left
    // behind, or anything else at such a name) keeps its id too.
    const std::set<std::wstring> held = VolumeNaming::heldIds(m_basePath);
    taken.insert(held.begin(), held.end());
    if (!automatic) {
        if (taken.count(name)) return kObjIdPresent;
        m_targetId = name;
        return 0;
    }
    if (!name.empty()) {
        std::wstring listed;
        if (table.findAlias(name, listed) == ClipTableInfo::kFound) return kObjAliasUsed;
        m_aliasName = name;
    }
    // Ids of another form have no number to compare and are left out, which also keeps std::stoi
    // from throwing.
    std::set<int> used;
    for (const std::wstring& id : taken)
        if (Util::hasClipIdForm(id)) used.insert(std::stoi(id.substr(1)));
    const std::optional<std::wstring> id = VolumeNaming::findFreeAutoClipId(used);
    if (!id) return kObjNoFreeId;
    m_targetId = *id;
    return 0;
}

OEditList::OEditList(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode,
                     WriteMode writeMode, FILE_TYPE fileType, Access access)
    : OBase(root, name, namingMode, writeMode, fileType, 1, access) {
    // Each step runs only while the status is 0, so the first failure is the one reported and no
    // space is reserved for a name that was refused.
    if (good() != 0) return;
    m_qarinPath = OClip::qarinPathOf(root);
    m_basePath = m_qarinPath + L"EDTR\\";
    m_status = resolve(name);
    // The free-space query and the reservation go through the volume's handle.
    if (m_status == 0 && !openVolumeHandle()) m_status = 0x86000012;
    if (m_status == 0) m_status = checkZymaFreeSpaceAndReserve();
    if (m_status == 0) m_targetFolderName = m_targetId;
}

std::uint32_t OEditList::resolve(const std::wstring& wideName) {
    const EditlistNaming naming(m_fileType == 5);
    const std::u16string name = toXmlText(wideName);
    std::int32_t mode = m_namingMode;
    // In mode 2 a name that is already a valid file name is taken as an id and not as an alias.
    if (mode == 2 && naming.isValidFileName(name)) mode = 1;
    // An empty name passes only in mode 1, and the next test limits it to creation, where it asks
    // for a free id.
    if (!(mode == 1 && name.empty()) && !naming.isValidName(name, mode)) return kObjNameRefused;
    const bool creating = m_writeMode == 0;
    if (!creating && name.empty()) return kObjNameRefused;

    // The id lookup works on the index owned by this cache, so the cache is declared first and is
    // destroyed last.
    IndexAliasCache cache(m_qarinPath);
    const ContentsIdCache ids(cache.getLibraryIndex());
    if (creating) {
        std::int32_t count = 0;
        if (!ids.getEditlistCount(&count)) return kObjIndexUnreadableCount;
        // The limit applies to creation only: with 98 listed one more is accepted, with 99 none.
        if (count >= 99) return kObjTooManyEditlists;
    }
    if (mode == 2) {
        std::u16string tentative;
        if (naming.isValidTarget(name)) tentative = naming.toEditlistId(name);
        // Aliases are looked up and stored without the suffix, so a name with it and one without
        // it mean the same edit list.
        const std::u16string alias = naming.stripSuffix(name);
        bool found = false;
        std::u16string id;
        if (!cache.getLibraryIndex() || !ids.findIdByAliasName(alias, &found, &id)) return kObjAliasUnreadable;
        if (!creating) {
            if (!found) return kObjAliasNotFound;
            m_targetId = fromU16(id);
        } else {
            if (found) return kObjAliasUsed;
            // If the alias can itself be turned into an id, that id is used or the call fails; a
            // free one is searched for only when it cannot.
            if (!tentative.empty()) {
                bool listed = false;
                if (!ids.hasEditlistId(tentative, &listed)) return kObjIndexUnreadable;
                if (listed) return kObjIdPresent;
                m_targetId = fromU16(tentative);
            } else {
                const std::optional<std::u16string> free = ids.findFreeEditlistId(0);
                if (!free) return kObjNoFreeIdForAlias;
                m_targetId = fromU16(*free);
            }
        }
        m_aliasName = fromU16(alias);
        return 0;
    }
    if (!name.empty()) {
        const std::u16string id = naming.getIdPart(name);
        bool listed = false;
        if (!ids.hasEditlistId(id, &listed)) return kObjIndexUnreadable;
        // An existing edit list must be listed under its id, and a new one must not be.
        if (!creating && !listed) return kObjEditlistNotFound;
        if (creating && listed) return kObjIdPresent;
        m_targetId = fromU16(id);
        return 0;
    }
    // Only creation with an empty name gets this far.
    const std::optional<std::u16string> free = ids.findFreeEditlistIdEx(0);
    if (!free) return kObjNoFreeId;
    m_targetId = fromU16(*free);
    return 0;
}

OUserMeta::OUserMeta(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode,
                     WriteMode writeMode, Access access)
    : OBase(root, name, namingMode, writeMode, 7, 0, access) {
    if (good() != 0) return;
    m_status = resolve(name);
}

// User metadata belongs to a clip, so no new id is made: the target is the clip's own id, given
// directly or found through its alias. An unknown alias is an error even in write mode 0.
std::uint32_t OUserMeta::resolve(const std::wstring& name) {
    if (name.empty()) return kObjNameRefused;
    m_qarinPath = OClip::qarinPathOf(m_rootPath);
    m_basePath = m_qarinPath + L"CLPR\\";
    m_targetId = name;
    const std::int32_t mode = m_namingMode == 2 && Util::hasClipIdForm(name) ? 1 : m_namingMode;
    if (!Util::isValidContentName(name, mode)) return kObjNameRefused;
    ClipTableInfo table(m_qarinPath);
    if (mode == 2) {
        std::wstring id;
        if (table.findAlias(name, id) != ClipTableInfo::kFound) return kObjAliasNotFound;
        m_targetId = id;
        m_aliasName = name;
    }
    // Write mode 0 needs a clip without this metadata, and the other modes need it to be there
    // already.
    const bool present = table.hasClipFileOfKind(m_targetId, 3) == ClipTableInfo::kFound;
    if (m_writeMode != 0 && !present) return kObjUserMetaAbsent;
    if (m_writeMode == 0 && present) return kObjUserMetaPresent;
    m_targetFolderName = m_targetId;
    return 0;
}

}  // namespace NorlWriter
