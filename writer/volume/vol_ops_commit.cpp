/*
 * Replaces the metadata documents of a volume, sets its label and flushes it. A close call goes
 * through one shared path: open the file set, load the index, apply the caller's text to the right
 * writer, check its references against the index, and only then commit. The outcome passes through
 * the owner's finishChange, which may repair the volume but keeps the original result. The flush
 * is separate: it judges the mount state, then unifies the documents, with a full file list only
 * when they were modified.
 */
#include "writer/volume/vol_ops_commit.h"

#include <memory>

#include "writer/volume/vol_manager.h"
#include "writer/volume/vol_refcheck.h"
#include "writer/volume/vol_repair.h"
#include "writer/disc/volume_common.h"
#include "writer/volume/nrt_unification.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace VolumeOps {

using namespace NorlWriter;

namespace {

const wchar_t* const kFile = L"VolumeManagerImpl";
// Layout path, relative to the volume. Code that needs a full path puts the owner's root path in
// front.
const std::wstring kQarin = L"\\QARIN";

ProviderTarget targetFor(MetaVolumeFiles* files, std::int32_t kind, const std::wstring& id) {
    ProviderTarget t;
    t.qarinPath = kQarin;
    t.targetId = id;
    t.volume = files;
    const std::wstring folder = kind == 3 ? kQarin + L"\\CLPR" : kind == 8 ? kQarin + L"\\EDTR" : kQarin;
    t.basePath = folder + L"\\";
    t.targetFolderPath = id.empty() ? folder : folder + L"\\" + id;
    return t;
}

// A disc without its disc metadata, or with a damaged one, takes a new document of the disc
// its index names.
std::uint32_t newDiscMeta(MetaVolumeFiles& files, DiscMetaStreamWriter& meta) {
    // The index is read straight from the volume, because the label change that calls this opens
    // its file set for the disc metadata alone. Without a valid id in the index no document is
    // made.
    IndexStreamWriter index;
    IndexData data;
    if (index.loadFromVolume(files, kQarin) != 0 || !index.getIndexData(data) || !data.qarinIdValid)
        return kErrTableUnreadable;
    return meta.init(data.qarinId);
}

// A caller's text is re-read through the metadata library; an empty one keeps the volume's
// document (layout path `current`). Either is stored.
template <class Writer>
std::uint32_t applyParsedText(Writer* writer, MetaVolumeFiles& files, const std::wstring& current,
                              const std::string& text) {
    if (!writer) return kErrNoDocument;
    std::uint32_t rc = 0;
    // A document the writer already holds is not loaded again. A failed parse or load skips the
    // store.
    if (!text.empty())
        rc = writer->parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    else if (!writer->impl().document())
        rc = writer->load(files, current);
    return rc != 0 ? rc : writer->store();
}

// A clip's or an edit list's M01.XML: its reference checker, and the caller's text applied.
template <class Checker, class Writer>
std::uint32_t applyNrtMeta(const VolFileSet& set, const std::shared_ptr<Writer>& writer, MetaVolumeFiles& files,
                           const std::wstring& id, const std::string& text, std::unique_ptr<RefCheckerBase>& checker) {
    // The checker gets the same shared writer the text is then parsed into, so it must be run
    // after this function. For id C0001 of a clip the current document is
    // \QARIN\CLPR\C0001\C0001M01.XML.
    auto c = std::make_unique<Checker>(set.index(), writer);
    c->setTargetId(id);
    checker = std::move(c);
    return applyParsedText(writer.get(), files, set.target().targetFolderPath + L"\\" + id + L"M01.XML", text);
}

}  // namespace

// Gives 2 when the volume is in no state to be flushed, otherwise bit 4 of the volume status: 1 to
// go on, 0 for nothing to do. A status of 0x80 gives 0 and 0x90 gives 1, while 0x81 gives 2
// because its low four bits must be zero.
int judgeFlushTarget(const discfs::ZYMA_MOUNT_INFORMATION& info) {
    const bool mounted = info.MountStatus == 0 || info.MountStatus == 0x80000500;
    // Only the two bits of the mask are tolerated; any other protect reason, such as 4, ends in 2.
    const bool protectOk = (info.WriteProtectReasonFlags & ~0x00080800u) == 0;
    const bool accessOk = info.AccessMode == 0 || info.AccessMode == 1;
    const bool statusOk = (info.VolumeStatus & 0x0F) == 0 && (info.VolumeStatus & 0x80) != 0;
    if (!mounted || !protectOk || !accessOk || info.MediumType != 0xD2 || info.MediaStatus != 1 || !statusOk) return 2;
    return (info.VolumeStatus >> 4) & 1;
}

// Nothing reaches the volume's documents before the commit at the end, so each earlier return
// leaves them as they were.
std::uint32_t VolumeCommitOps::rewriteNRTMetaFile(const WriterContent& content, const std::string& text,
                                                  std::int32_t kind, std::uint32_t flags) {
    const auto files = makeVolumeFiles(AnnulusFileIO::nativePath(m_owner.rootPath()));
    ZymaCtrlVolume volume(m_owner.rootPath());
    if (const std::uint32_t open = volume.openVolumeHandleForChange()) return open;
    // Declared after the files and the control volume it points to, so it is destroyed before
    // them. Keep this order.
    VolFileSet set(m_owner, &volume);
    // The index is always opened too, since each reference checker below is built on it.
    std::uint32_t rc = set.open(targetFor(files.get(), kind, content.targetId), kind, flags | kFlagIndex);
    if (rc == 0) rc = set.loadIndex();
    if (rc != 0) return rc;

    // From here rc is 0; an empty text keeps the volume's document, any other replaces it.
    std::unique_ptr<RefCheckerBase> checker;
    switch (kind) {
        case 10: {
            checker = std::make_unique<NullRefChecker>(set.index());
            VolAliasDoc* alias = set.alias().get();
            if (!alias) return kErrNoDocument;
            // An alias list that cannot be loaded is started anew from the index. With an empty
            // text that fresh list is what gets stored.
            if (set.loadAlias() != 0) {
                IndexData data;
                if (!set.index()->getIndexData(data)) return kErrTableUnreadable;
                if ((rc = alias->initFromIndex(data)) != 0) return rc;
            }
            if (!text.empty()) rc = alias->loadText(text);
            if (rc == 0) rc = alias->store();
            break;
        }
        case 3:
            rc = applyNrtMeta<ClipNRTMetaRefChecker>(set, set.clipNrt(), *files, content.targetId, text, checker);
            break;
        case 8:
            rc = applyNrtMeta<EditlistNRTMetaRefChecker>(set, set.editlistNrt(), *files, content.targetId, text,
                                                         checker);
            break;
        case 9: {
            checker = std::make_unique<DiscMetaRefChecker>(set.index(), set.discMeta());
            // With an empty text an unreadable DISCMETA.XML is an error here; unlike the label
            // change, this path builds no replacement.
            rc = applyParsedText(set.discMeta().get(), *files, kQarin + L"\\DISCMETA.XML", text);
            break;
        }
        // Other kinds succeed without a check or a commit.
        default:
            return 0;
    }
    // The check follows the store but precedes the commit, so it judges the new content while it
    // can still be dropped.
    if (rc == 0) rc = checker->check();
    // A refused text leaves the volume untouched, so no repair follows.
    if (rc != 0) return rc;
    return set.commit();
}

// Asks through a new control object, because the one the rewrite used is gone by now. The answer
// tells the repair whether to skip entering privileged mode.
bool VolumeCommitOps::privilegeHeld() const {
    return !m_owner.rootPath().empty() && ZymaCtrlVolume(m_owner.rootPath()).isEnterPrivilegedMode();
}

std::uint32_t VolumeCommitOps::close(const WriterContent& content, const std::string& text, std::int32_t kind,
                                     std::uint32_t flags, bool versionUpdate) {
    const std::uint32_t result = rewriteNRTMetaFile(content, text, kind, flags);
    const std::uint32_t rc = m_owner.finishChange(result, privilegeHeld());
    // finishChange hands back the original failure even after a repair, so the repair status is
    // asked as well: a change carried forward by the repair counts as made. The result of the
    // version step does not alter what the caller gets.
    if (versionUpdate && (rc == 0 || m_owner.repairStatus() == VolumeChecker::kForward))
        updateDiscMetaVersion(content);
    return rc;
}

// The alias list and the disc metadata close without the version step; clips and edit lists ask
// for it.
std::uint32_t VolumeCommitOps::closeAliasFile(const WriterContent& content, const std::string& text) {
    return close(content, text, 10, kFlagAlias, false);
}

std::uint32_t VolumeCommitOps::closeClipNRTMetaFile(const WriterContent& content, const std::string& text) {
    return close(content, text, 3, kFlagClipNrt, true);
}

std::uint32_t VolumeCommitOps::closeDiscMetaFile(const WriterContent& content, const std::string& text) {
    return close(content, text, 9, kFlagDiscMeta, false);
}

std::uint32_t VolumeCommitOps::closeEdlNRTMetaFile(const WriterContent& content, const std::string& text) {
    return close(content, text, 8, kFlagEditlistNrt, true);
}

std::uint32_t VolumeCommitOps::updateDiscMetaVersion(const WriterContent& content) {
    if (ZymaCtrlVolume::isNorl23Mode()) {
        VOLUME_LOG(kFile, L"VolumeManagerImpl::updateDiscMetaVersion", 2,
                   L"running on NORL2.3 mode, updateDiscMetaVersion() process is skipped.");
        return 0;
    }
    const auto files = makeVolumeFiles(AnnulusFileIO::nativePath(m_owner.rootPath()));
    VolFileSet set(m_owner, nullptr);
    const std::uint32_t rc = set.open(targetFor(files.get(), 9, content.targetId), 9, kFlagDiscMeta);
    // Closed whether or not the open succeeded, before any error is logged.
    set.close();
    if (rc != 0) VOLUME_ERROR(kFile, L"VolumeManagerImpl::updateDiscMetaVersion", L"error code 0x%08X", rc);
    return rc;
}

std::uint32_t VolumeCommitOps::setVolumeLabel(const std::wstring& label) {
    const auto files = makeVolumeFiles(AnnulusFileIO::nativePath(m_owner.rootPath()));
    ZymaCtrlVolume volume(m_owner.rootPath());
    if (const std::uint32_t open = volume.openVolumeHandleForChange()) return open;
    // Wrapped in a lambda so that each early return still passes through finishChange, and so that
    // the file set is destroyed before a repair can start.
    const auto run = [&]() -> std::uint32_t {
        VolFileSet set(m_owner, &volume);
        std::uint32_t rc = set.open(targetFor(files.get(), 9, L""), 9, kFlagDiscMeta);
        if (rc == 0) rc = set.loadDiscMeta();
        // Only a missing document is replaced by a new one; any other load error ends the change.
        if (rc == kErrNoIndexFile) rc = newDiscMeta(*files, *set.discMeta());
        if (rc != 0) return rc;
        // An empty label removes the user's disc id instead of storing an empty one.
        rc = label.empty() ? set.discMeta()->deleteUserDiscId() : set.discMeta()->setUserDiscId(label);
        if (rc == 0) rc = set.discMeta()->store();
        return rc != 0 ? rc : set.commit();
    };
    return m_owner.finishChange(run(), false);
}

// Builds full paths in a fixed order: disc documents first, then clips, then edit lists.
// DISCMETA.XML and INDEX.XML are listed without asking whether they exist, the two others only if
// they do. On an unreadable index the list already holds these first entries, so use it only when
// the result is 0.
std::uint32_t VolumeCommitOps::collectNRTFiles(std::vector<std::wstring>& list) {
    list.clear();
    const auto files = makeVolumeFiles(AnnulusFileIO::nativePath(m_owner.rootPath()));
    const auto add = [&](const std::wstring& layout) { list.push_back(m_owner.rootPath() + layout); };
    add(kQarin + L"\\DISCMETA.XML");
    if (files->exists(kQarin + L"\\DISCINFO.XML")) add(kQarin + L"\\DISCINFO.XML");
    add(kQarin + L"\\INDEX.XML");
    if (files->exists(kQarin + L"\\ALIAS.XML")) add(kQarin + L"\\ALIAS.XML");
    NorlWriter::IndexStreamWriter index;
    IndexData data;
    if (index.loadFromVolume(*files, kQarin) != 0 || !index.getIndexData(data)) return kErrTableUnreadable;
    for (const auto& clip : data.clips) {
        const std::wstring folder = kQarin + L"\\CLPR\\" + clip.id + L"\\" + clip.id;
        add(folder + L"M01.XML");
        // One matching type is enough; the break keeps the PPN file from being listed twice for a
        // clip.
        for (const auto& type : clip.metaTypes)
            if (type == L"LM-PP") {
                add(folder + L"I01.PPN");
                break;
            }
    }
    for (const auto& edl : data.editlists) {
        const std::wstring folder = kQarin + L"\\EDTR\\" + edl.id + L"\\" + edl.id;
        add(folder + L"M01.XML");
        add(folder + L"E01.SMI");
    }
    return 0;
}

std::uint32_t VolumeCommitOps::flushVolumeImpl() {
    const wchar_t* const fn = L"VolumeManagerImpl::flushVolumeImpl";
    ZymaCtrlVolume volume(m_owner.rootPath());
    if (!volume.openVolumeHandle()) return kErrOpenVolumeFlush;
    if (volume.enterPrivilegedModeShared() != 0) return kErrSharedPrivilege;
    discfs::ZYMA_MOUNT_INFORMATION info{};
    if (volume.getVolumeMountInformation(info) != 0) return kErrMountInfo;
    const int judgement = judgeFlushTarget(info);
    if (judgement == 2) return kErrFlushState;
    // Bit 4 of the status is clear, so the call succeeds without unifying anything.
    if (judgement == 0) {
        volume.exitPrivilegedMode();
        return 0;
    }
    const std::wstring qarin = m_owner.rootPath() + kQarin;
    // With no document modified, unification runs without a file list and the modified flag needs
    // no reset.
    if (!ZymaCtrlVolume::isSerializedNRTFilesModified()) {
        VOLUME_LOG(kFile, fn, 2, L"Not run the FlushVolume, because NRTFiles is no change.");
        return AnnulusFileIO::FileUnificator(qarin).unification();
    }
    VOLUME_LOG(kFile, fn, 2, L"FlushVolume start.");
    std::vector<std::wstring> list;
    std::uint32_t rc = collectNRTFiles(list);
    if (rc != 0) return rc;
    rc = AnnulusFileIO::FileUnificator(qarin, list).unification();
    if (rc != 0) return rc;
    // Cleared only after unification succeeded, so a failed flush leaves the flag set and the next
    // one collects the full list again.
    ZymaCtrlVolume::setSerializedNRTFilesModified(false);
    volume.exitPrivilegedMode();
    return 0;
}

}  // namespace VolumeOps
