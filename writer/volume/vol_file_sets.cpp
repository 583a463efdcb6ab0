/*
 * Drives the changing operations on a volume's content folders: it opens the metadata writers an
 * operation needs, commits what they stored and takes the folder through a marked name to its
 * final one. ContentsFileSet describes the content to a provider, creates the writers on it in a
 * fixed order and flushes them together. ContentsRenamer works on the same ContentsTarget, which
 * links the two: markFolder changes folderName, and commit reads it to write inside the marked
 * folder. A rename therefore runs as open, store, markFolder, commit, finishRename and close.
 */
#include "writer/volume/vol_file_sets.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>
#include "writer/base/UtilFiles.h"
#include "platform/discfs/discfs.h"
#include "writer/metafiles/mf_alias_writer.h"
#include "writer/metafiles/mf_clip_info_writer.h"
#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/mf_discmeta_writer.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/volume/vol_manager.h"
#include "writer/volume/vol_repair.h"
#include "writer/disc/volume_common.h"
#include "writer/metafiles/mf_volume_files.h"

namespace {

// A folder's new name survives a crash once this answers.
bool move(const std::wstring& from, const std::wstring& to) {
    const std::string a = AnnulusFileIO::nativePath(from), b = AnnulusFileIO::nativePath(to);
    // The rename comes first and the sync second, so false can also mean that the new name already
    // stands but may not survive a crash.
    return discfs::renameFile(a, b) == 0 && NorlWriter::syncMovedName(a, b);
}

// Only an operation's own folder stands at a mark's name: anything else there is a stray entry
// that would stop the mark being made, and is removed (a link as a name, never what it names).
bool clearStrayAt(const std::wstring& path) {
    struct stat st{};
    const std::string native = AnnulusFileIO::nativePath(path);
    // lstat judges a link as a link, so one that points to a folder is not taken for a folder and
    // goes on to be removed. A failed lstat, normally a missing name, counts as clear.
    if (::lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
    return discfs::removeEntry(native) == 0;
}

using NorlWriter::NRTMetaStreamWriter;

// A writer kind this library does not fill yet: it registers like the others, and storing it
// reports that it holds no document instead of writing nothing as if it had succeeded.
class EmptyWriterImpl : public NorlWriter::NRTMetaStreamWriterImpl {
public:
    std::uint32_t store() override { return NorlWriter::kErrNoDocument; }
    // There is nothing to release, so closing reports success; only store tells the caller that no
    // document exists.
    void close(std::uint32_t& code) override { code = 0; }
};

class EmptyWriter : public NRTMetaStreamWriter {
public:
    explicit EmptyWriter(std::int32_t kind) : NRTMetaStreamWriter(kind, std::make_unique<EmptyWriterImpl>()) {}
};

const std::wstring kQarinPart = L"\\QARIN\\";

// The volume root of a content path: what comes before its QARIN folder.
std::wstring rootOf(const ContentsTarget& content) {
    if (!content.rootPath.empty()) return content.rootPath;
    const std::size_t at = content.basePath.find(kQarinPart);
    return at == std::wstring::npos ? std::wstring() : content.basePath.substr(0, at);
}

std::wstring withoutTrailingSeparator(std::wstring path) {
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

// Accepts E0001 to E9999: an upper-case E and four ASCII digits. E0000 has the right shape but is
// refused.
bool hasEditlistIdForm(const std::wstring& id) {
    if (id.size() != 5 || id[0] != L'E') return false;
    for (std::size_t i = 1; i < 5; ++i)
        if (id[i] < L'0' || id[i] > L'9') return false;
    return id != L"E0000";
}

}  // namespace

ContentsObject::ContentsObject(const std::wstring& root, const std::wstring& base, const std::wstring& id, int naming,
                               int write, int type)
    : ownVolume(root) {
    basePath = base;
    targetId = id;
    folderName = id;
    // Points into this very object, so the content must stay alive and in place while anything
    // uses volume.
    volume = &ownVolume;
    rootPath = root;
    namingMode = naming;
    writeMode = write;
    fileType = type;
    // A constructor cannot return an error, so a naming mode other than 1 or 2 is left in status,
    // which openMade returns before any provider is made.
    if (naming != 1 && naming != 2) status = 0x86000006;
}

const std::vector<std::uint32_t>& ContentsFileSet::openingOrder() {
    // This is not the numeric order of the bits: kAlias (0x004) comes before kClipInfo (0x002),
    // and kDiscMeta (0x080) before kClipNrtMeta (0x008).
    static const std::vector<std::uint32_t> order{kIndex,     kAlias,     kClipInfo,    kEditlist,   kEditlistNrtMeta,
                                                  kDiscMeta,  kClipNrtMeta, kDiscInfo, kGeneralMeta};
    return order;
}

std::int32_t ContentsFileSet::writerKindOf(std::uint32_t flag) {
    switch (flag) {
        case kIndex: return NorlWriter::kIndexWriter;
        case kAlias: return NorlWriter::kAliasWriter;
        case kClipInfo: return NorlWriter::kClipInfoWriter;
        case kEditlist: return NorlWriter::kEditlistWriter;
        case kEditlistNrtMeta: return NorlWriter::kEditlistNrtMetaWriter;
        case kDiscMeta: return NorlWriter::kDiscMetaWriter;
        case kClipNrtMeta: return NorlWriter::kClipNrtMetaWriter;
        case kDiscInfo: return NorlWriter::kDiscInfoWriter;
        case kGeneralMeta: return NorlWriter::kGeneralMetaWriter;
        // makeWriter turns this 0 into a null pointer, which openTarget reports as
        // kErrKindNotAllowed.
        default: return 0;
    }
}

std::shared_ptr<NRTMetaStreamWriter> ContentsFileSet::makeWriter(std::uint32_t flag) {
    switch (flag) {
        case kIndex: return std::make_shared<NorlWriter::IndexStreamWriter>();
        case kAlias: return std::make_shared<NorlWriter::AliasStreamWriter>();
        case kDiscMeta: return std::make_shared<NorlWriter::DiscMetaStreamWriter>();
        case kClipInfo: return std::make_shared<NorlWriter::ClipInfoStreamWriter>();
        case kDiscInfo: return std::make_shared<NorlWriter::DiscInfoStreamWriter>();
        case kGeneralMeta: return std::make_shared<NorlWriter::GeneralMetaStreamWriter>();
        default: {
            const std::int32_t kind = writerKindOf(flag);
            // Reached by kEditlist, kEditlistNrtMeta and kClipNrtMeta, which have a kind but no
            // case above; their EmptyWriter registers normally and fails only when asked to store.
            return kind ? std::make_shared<EmptyWriter>(kind) : nullptr;
        }
    }
}

ContentsFileSet::ContentsFileSet(VolumeManagerImpl& owner, WriterMaker maker, ZymaCtrlVolume* volume)
    : m_owner(owner), m_maker(std::move(maker)), m_volume(volume) {}

// Builds the provider's target from a content and hands it to openTarget. Nothing from an earlier
// open is cleared here, so a set that was open must be closed first.
std::uint32_t ContentsFileSet::open(std::shared_ptr<ContentsTarget> content, int contentsKind, std::uint32_t flags,
                                    const std::wstring& id) {
    m_content = std::move(content);
    if (!m_content) return kErrNoProvider;
    const std::wstring root = rootOf(*m_content);
    const std::wstring& base = m_content->basePath;
    m_layoutBase = base.compare(0, root.size(), root) == 0 ? base.substr(root.size()) : base;
    const std::wstring& layoutBase = m_layoutBase;
    NorlWriter::ProviderTarget target;
    target.basePath = layoutBase;
    // A content given a new id has its documents written under that id, so a marked folder
    // holding them tells the repair which way the rename went.
    target.targetId = id.empty() ? m_content->targetId : id;
    target.qarinPath = L"\\QARIN";
    // Opening C0001 with the new id C0002 gives a targetId of C0002 but a folder path ending in
    // C0001, because the folder still has its old name.
    target.targetFolderPath = withoutTrailingSeparator(layoutBase + m_content->folderName);
    m_files = NorlWriter::makeVolumeFiles(AnnulusFileIO::nativePath(root));
    target.volume = m_files.get();
    return openTarget(target, contentsKind, flags, id);
}

// Can be called directly for a target without a content; commit then leaves the folder path as
// given. An error part way keeps the provider and the writers created so far, and close releases
// them.
std::uint32_t ContentsFileSet::openTarget(const NorlWriter::ProviderTarget& target, int contentsKind,
                                          std::uint32_t flags, const std::wstring& id) {
    // The record points to this member copy, so the caller's target need not outlive the call.
    m_target = target;
    NorlWriter::NRTMetaFileProviderRecord record;
    record.target = &m_target;
    record.contentsKind = contentsKind;
    // The id as up to five UTF-16 units and a terminator.
    for (std::size_t i = 0; i < id.size() && i < 5; ++i) {
        // Units are stored low byte first, so C becomes 43 00. A character above 0xFFFF does not
        // fit one unit and is replaced by U+FFFD.
        const auto unit = static_cast<std::uint16_t>(id[i] > 0xFFFF ? 0xFFFD : id[i]);
        record.idBytes[2 * i] = static_cast<std::uint8_t>(unit & 0xFF);
        record.idBytes[2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
    m_provider = NorlWriter::createNRTMetaFileProvider(record);
    // Creation is refused while another set's provider is the current one.
    if (!m_provider) return kErrNoProvider;

    // Walks the fixed list, not the bits of flags, so the caller chooses the writers but not their
    // sequence. Bits outside the list, such as 0x410, are ignored.
    for (const std::uint32_t flag : openingOrder()) {
        if (!(flags & flag)) continue;
        std::shared_ptr<NRTMetaStreamWriter> w = m_maker(flag);
        if (!w) return NorlWriter::kErrKindNotAllowed;
        if (const std::uint32_t rc = w->create(m_provider)) return rc;
        // Writer and flag are added together, because shared finds a writer by the index of its
        // flag. A refused writer enters neither list.
        m_writers.push_back(std::move(w));
        m_flags.push_back(flag);
    }
    return 0;
}

std::uint32_t ContentsFileSet::openMade(std::shared_ptr<ContentsObject> content, int contentsKind,
                                        std::uint32_t flags, const std::wstring& id) {
    // An unusable content is kept so that the caller can inspect it through content(), but nothing
    // is opened on it.
    if (content->status != 0) {
        m_content = std::move(content);
        return m_content->status;
    }
    return open(std::move(content), contentsKind, flags, id);
}

std::uint32_t ContentsFileSet::openClip(const std::wstring& root, const std::wstring& name, int contentsKind,
                                        std::uint32_t flags, const std::wstring& id) {
    const int write = contentsKind == 1 ? 2 : contentsKind == 3 ? 3 : 1;
    const int type = contentsKind == 3 ? 3 : 2;
    return openMade(std::make_shared<ContentsObject>(root, root + L"\\QARIN\\CLPR\\", name, 1, write, type),
                    contentsKind, flags, id);
}

std::uint32_t ContentsFileSet::openComponent(const std::wstring& root, const std::wstring& name, int contentsKind,
                                             std::uint32_t flags, const std::wstring& id) {
    return openMade(std::make_shared<ContentsObject>(root, root + L"\\QARIN\\CMPTR\\", name, 1,
                                                     contentsKind == 15 ? 2 : 1, 8),
                    contentsKind, flags, id);
}

std::uint32_t ContentsFileSet::openEditlist(const std::wstring& root, const std::wstring& name, int contentsKind,
                                            std::uint32_t flags, const std::wstring& id) {
    // These defaults serve the kinds not listed below, such as 4 and 7. Kind 8 keeps write mode 3
    // and changes only the type.
    int write = 3, type = 4;
    switch (contentsKind) {
        case 5: write = 2; break;
        case 6: write = 1; break;
        case 8: type = 5; break;
        default: break;
    }
    // E0001E01.SMI gives E0001. A shorter or empty name does not throw here; the form check
    // refuses it.
    const std::wstring editlistId = name.substr(0, 5);
    auto content =
        std::make_shared<ContentsObject>(root, root + L"\\QARIN\\EDTR\\", editlistId, 1, write, type);
    if (!hasEditlistIdForm(editlistId)) content->status = kErrBadEditlistName;
    return openMade(std::move(content), contentsKind, flags, id);
}

std::uint32_t ContentsFileSet::openUserMeta(const std::wstring& root, const std::wstring& name, int contentsKind,
                                            std::uint32_t flags, const std::wstring& id) {
    const int write = contentsKind == 11 ? 0 : contentsKind == 12 ? 3 : 2;
    return openMade(std::make_shared<ContentsObject>(root, root + L"\\QARIN\\CLPR\\", name, 1, write, 0),
                    contentsKind, flags, id);
}

std::uint32_t ContentsFileSet::commit() {
    // Comes before every step that can fail, so a commit that stops early still counts as having
    // touched the volume.
    m_owner.setVolumeTouched();
    // A set opened through openTarget alone has no content, and the volume given to the
    // constructor is marked instead. A null volume skips the mark.
    if (ZymaCtrlVolume* volume = m_content ? m_content->volume : m_volume) {
        // Returns with m_steps intact, so the commit can be tried again with the same steps.
        if (const std::uint32_t rc = m_owner.markVolumeDirty(*volume)) return rc;
    }
    if (!m_provider) return kErrNoProvider;
    if (!files()) return NorlWriter::kErrCreate;
    // The folder is marked by now; its files are written under the marked name.
    if (m_content) m_provider->setTargetFolderPath(layoutFolder());
    const std::uint32_t rc = m_provider->flush(m_steps);
    // Cleared whatever flush answered: steps and new files serve one flush and must be added again
    // for another.
    m_steps = NorlWriter::CommitSteps();
    return rc;
}

// Writers go first, then the provider they are registered with, then the data the provider's
// target points to. Every member is left empty, so a second call, as from the destructor, finds
// nothing to do.
void ContentsFileSet::close() {
    m_steps = NorlWriter::CommitSteps();
    for (auto& w : m_writers) {
        // Closed explicitly, since a pointer obtained from sharedAs can keep the writer alive
        // after the reset.
        w->close();
        w.reset();
    }
    m_writers.clear();
    m_flags.clear();
    // Destroys the provider only while it is still the current one, so a set that was refused or
    // already closed leaves another set's provider alone.
    if (m_provider && NorlWriter::currentNRTMetaFileProvider() == m_provider) NorlWriter::destroyNRTMetaFileProvider();
    m_provider = nullptr;
    // The target holds a raw pointer to m_files, so it is emptied before they are freed.
    m_target = NorlWriter::ProviderTarget();
    m_files.reset();
    m_content.reset();
}

// Worked out at each call because markFolder changes folderName: once C0001 is marked as ~1C0001,
// the result is \QARIN\CLPR\~1C0001.
std::wstring ContentsFileSet::layoutFolder() const {
    return withoutTrailingSeparator(m_layoutBase + (m_content ? m_content->folderName : std::wstring()));
}

std::shared_ptr<NRTMetaStreamWriter> ContentsFileSet::shared(std::uint32_t flag) const {
    for (std::size_t i = 0; i < m_flags.size(); ++i)
        if (m_flags[i] == flag) return m_writers[i];
    return nullptr;
}

// Marks the volume dirty before the folder changes, then creates or renames the folder and records
// its marked name in the shared target. Deleting C0001 gives $C0001, and adding user metadata to
// it gives ~1C0001.
std::uint32_t ContentsRenamer::markFolder(int kind, const std::wstring& name) {
    if (m_target.volume) {
        const std::uint32_t rc = m_owner.markVolumeDirty(*m_target.volume);
        if (rc != 0) return rc;
    }
    const std::wstring& base = m_target.basePath;
    std::wstring marked;
    std::wstring from;  // the folder renamed to the marked name, unless a new one is made
    switch (kind) {
        case kWriting:
            marked = makeWritingName(L"", m_target.targetId);
            break;
        case kDeleting:
            marked = makeDeletingName(L"", name);
            from = name;
            break;
        case kRewriting:
            marked = makeRewritingName(m_target.targetId);
            from = m_target.targetId;
            break;
        case kAddingUserMeta:
            marked = makeWritingName(L"1", m_target.targetId);
            from = name;
            break;
        case kDeletingUserMeta:
            marked = makeDeletingName(L"1", name);
            from = name;
            break;
        default:
            return kErrMarkFailed;
    }
    // An existing writing folder is accepted.
    const bool ok = clearStrayAt(base + marked) &&
                    (kind == kWriting ? Util::createFolder(volumeFsPath(base + marked)) : move(base + from, base + marked));
    // On failure folderName keeps its old value and this call does not set the touched flag.
    if (!ok) return kErrMarkFailed;
    m_owner.setVolumeTouched();
    m_target.folderName = marked;
    return 0;
}

bool ContentsRenamer::removeMarkedFolder() {
    // Needs a successful markFolder first: until then folderName is still the plain folder, and
    // that one would be removed.
    return removeContentsFolder(m_target.basePath + m_target.folderName, m_target.targetId);
}

bool ContentsRenamer::restoreFolderName() {
    // The folder returns under targetId, whatever name was passed to markFolder. folderName keeps
    // the marked name, so the target is out of step with the disc until the next mark.
    return move(m_target.basePath + m_target.folderName, m_target.basePath + m_target.targetId);
}

bool ContentsRenamer::finishRename(const std::wstring& folderPath, const std::wstring& oldId, const std::wstring& newId) {
    const std::wstring folder = m_target.basePath + m_target.folderName;
    std::vector<std::wstring> files;
    if (!Util::getFileList(volumeFsPath(folder + L"\\"), oldId + L"*.*", files)) return false;
    // Once the information file has its new name, the repair finishes the rename.
    informationFileFirst(files, oldId);
    for (const auto& f : files) {
        // With C0001 and C0002, C0001M01.XML keeps its tail M01.XML and becomes C0002M01.XML.
        const std::wstring to = folder + L"\\" + newId + f.substr(oldId.size());
        // The commit already wrote this document under the new id; the old one is outdated.
        if (Util::fileExists(volumeFsPath(to))) {
            if (discfs::removeFile(AnnulusFileIO::nativePath(folder + L"\\" + f)) != 0) return false;
            continue;
        }
        if (!move(folder + L"\\" + f, to)) return false;
    }
    // The folder loses its mark last, so an interruption during the file moves still leaves a
    // marked folder for the repair to resolve.
    return move(folder, folderPath + newId);
}
