#include "writer/volume/vol_manager.h"

#include <iterator>
#include <vector>
#include "writer/base/UtilFiles.h"
#include "platform/discfs/discfs.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/volume/calc_recordable_frame.h"
#include "writer/volume/vol_contents_funcs.h"
#include "writer/volume/vol_contents_naming.h"
#include "writer/disc/volume_common.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "writer/volume/zyma_volume.h"

namespace {

const wchar_t* const kFile = L"VolumeManagerImpl";
const wchar_t* const kCheckQarin = L"VolumeManagerImpl::checkQarinFile";
// Alias lists are small; a larger backup is not one to restore.
constexpr std::size_t kMaxAliasBytes = 16u << 20;

bool readBounded(const std::wstring& path, std::string& bytes) {
    return discfs::readWholeFile(AnnulusFileIO::nativePath(path), kMaxAliasBytes, bytes) == 0;
}

bool writeAll(const std::wstring& path, const std::string& bytes) {
    return discfs::writeWholeFile(AnnulusFileIO::nativePath(path), bytes.data(), bytes.size()) == 0;
}

bool idsOf(const std::vector<ContentsEntry>& entries, bool readable, std::vector<std::wstring>& ids) {
    ids.clear();
    if (!readable) return false;
    for (const auto& e : entries) ids.push_back(e.id);
    return true;
}

}  // namespace

std::uint32_t QarinVolumeDocuments::loadAndCheckIndex(const std::wstring& qarinPath, bool& hasComponents,
                                                      std::string& text) {
    return loadAndCheckIndex(qarinPath, _Volume_Param{}, hasComponents, text);
}

// The library's index checks run on the bytes of whichever index file could be read.
std::uint32_t QarinVolumeDocuments::loadAndCheckIndex(const std::wstring& qarinPath, const _Volume_Param& params,
                                                      bool& hasComponents, std::string& text) {
    hasComponents = false;
    QarinIndex index(qarinPath);
    if (index.status() == QarinIndex::kErrNoIndex) return VolumeManagerImpl::kErrNoIndex;
    const std::string& bytes = index.indexText();
    const NorlWriter::IndexFile file(qarinPath + L"INDEX.XML", std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                     AnnulusFileIO::nativePath(qarinPath));
    NorlWriter::IndexStreamWriterImpl check;
    return check.loadAndCheck(file, asClipParam(params), hasComponents, text);
}

std::uint32_t QarinVolumeDocuments::loadAndCheckAlias(const std::wstring& qarinPath, const std::wstring& fileName) {
    return QarinIndex(qarinPath).checkAlias(fileName);
}

bool QarinVolumeDocuments::clipIds(std::vector<std::wstring>& ids) const {
    QarinIndex index(m_qarinPath);
    return idsOf(index.clips(), index.readable(), ids);
}

bool QarinVolumeDocuments::componentIds(std::vector<std::wstring>& ids) const {
    QarinIndex index(m_qarinPath);
    return idsOf(index.components(), index.readable(), ids);
}

bool QarinVolumeDocuments::editlistIds(std::vector<std::wstring>& ids) const {
    QarinIndex index(m_qarinPath);
    return idsOf(index.editlists(), index.readable(), ids);
}

VolumeManagerImpl::VolumeManagerImpl(const std::wstring& rootPath, const IndexIdSource* ids, QarinDocuments* documents)
    : m_hold(std::make_unique<discfs::VolumeHold>(AnnulusFileIO::volumeRootFor(AnnulusFileIO::nativePath(rootPath)))),
      m_rootPath(rootPath),
      m_qarinPath(rootPath + L"\\QARIN\\"),
      m_clprPath(m_qarinPath + L"CLPR\\"),
      m_edtrPath(m_qarinPath + L"EDTR\\"),
      m_cmptrPath(m_qarinPath + L"CMPTR\\"),
      m_ids(ids),
      m_documents(documents) {
    if (!m_ids || !m_documents) m_own = std::make_unique<QarinVolumeDocuments>(m_qarinPath);
    if (!m_ids) m_ids = m_own.get();
    if (!m_documents) m_documents = m_own.get();
}

// Once the volume is given up, another process may change its documents: what this operation
// read is no news to the next one.
VolumeManagerImpl::~VolumeManagerImpl() { NorlWriter::IndexFile::clear(); }

// A volume that cannot be opened (unmounted, or no readable state) is not a sound one.
std::uint32_t VolumeManagerImpl::checkVolume() {
    ZymaCtrlVolume volume(m_rootPath);
    if (!volume.openVolumeHandle()) return kErrOpenVolume;
    switch (VolumeChecker(m_rootPath, m_ids).checkVolume()) {
        // Sound names on a volume a failed repair isolated: isolated still, until a repair clears it.
        case 0: return volume.isVolumeIsolated() ? kErrIsolated : 0;
        case 1: return kErrCheck1;
        case 2: return kErrCheck2;
        default: return kErrCheckOther;
    }
}

std::uint32_t VolumeManagerImpl::checkAndRepairVolume(bool alreadyPrivileged) {
    ZymaCtrlVolume volume(m_rootPath);
    if (!volume.openVolumeHandle()) return kErrOpenHandle;
    if (!alreadyPrivileged) {
        const std::uint32_t rc = volume.enterPrivilegedMode(true);
        if (rc != 0) return rc;
    }
    m_repairStatus = VolumeChecker(m_rootPath, m_ids).checkAndRepairAll(volume);
    if (m_repairStatus == VolumeChecker::kFailed) return kErrIsolated;
    // A sound repair of an isolated volume ends its isolation once nothing is left to repair.
    if (volume.isVolumeIsolated() &&
        (VolumeChecker(m_rootPath, m_ids).checkVolume() != 0 || !volume.clearVolumeIsolated()))
        return kErrIsolated;
    return 0;
}

std::uint32_t VolumeManagerImpl::finishChange(std::uint32_t result, bool privileged) {
    if (result != 0 && m_volumeTouched) {
        checkAndRepairVolume(privileged);
        m_volumeTouched = false;
    }
    return result;
}

std::uint32_t VolumeManagerImpl::markVolumeDirty(ZymaCtrlVolume& volume) {
    if (!volume.writeOnce() || !m_dirtyMarkPending) return 0;
    // The clip end reaches here with a control object no call has opened yet: the mark goes
    // through a handle of the volume's own root.
    if (!volume.getVolumeHandle() && !volume.openVolumeHandle()) return kErrDirtyRefused;
    AnnulusFileIO::ZYMAVolume zv;
    zv.attachHandle(volume.getVolumeHandle());
    if (!zv.markVolumeDirty(m_flushPolicy)) return kErrDirtyRefused;
    m_dirtyMarkPending = false;
    return 0;
}

std::uint32_t VolumeManagerImpl::getRecordableFrame(int* status) {
    CalcRecordableFrame calc(m_qarinPath);
    std::int32_t st = -1;
    std::uint32_t seconds = 0;
    const std::uint32_t rc = calc.getRecordableFrame(st, seconds, 0, nullptr);
    if (status) *status = st;
    return rc;
}

// A corrupt ALIAS.XML is moved aside and replaced from a good ALIAS.BUP; the backup is kept.
std::uint32_t VolumeManagerImpl::repairCorruptAlias(ZymaCtrlVolume& volume) {
    VOLUME_LOG(kFile, kCheckQarin, 3, L"ALIAS.XML is corrupt. ALIAS.XML delete ...\n");
    const std::uint32_t rc = volume.enterPrivilegedMode(true);
    if (rc == kWriteProtected) return 0;
    if (rc != 0) return rc;
    const std::wstring live = m_qarinPath + L"ALIAS.XML";
    const std::wstring aside = m_qarinPath + L"ALIAS.BAD";
    const std::wstring backup = m_qarinPath + L"ALIAS.BUP";
    const std::wstring staged = m_qarinPath + L"~ALIAS.XML";
    if (Util::fileExists(volumeFsPath(live))) {
        if (Util::fileExists(volumeFsPath(aside)) && discfs::removeFile(AnnulusFileIO::nativePath(aside)) != 0) return kErrAliasDelete;
        if (discfs::renameFile(AnnulusFileIO::nativePath(live), AnnulusFileIO::nativePath(aside)) != 0)
            return kErrAliasDelete;
    }
    std::string bytes;
    if (!Util::fileExists(volumeFsPath(backup)) || m_documents->loadAndCheckAlias(m_qarinPath, L"ALIAS.BUP") != 0 ||
        !readBounded(backup, bytes))
        return 0;
    // Staged under the writing mark, so an interruption is finished by the repair walk.
    if (!writeAll(staged, bytes) ||
        discfs::renameFile(AnnulusFileIO::nativePath(staged), AnnulusFileIO::nativePath(live)) != 0) {
        discfs::removeFile(AnnulusFileIO::nativePath(staged));
        VOLUME_ERROR(kFile, kCheckQarin, L"ALIAS.XML could not be restored from ALIAS.BUP\n");
    } else {
        VOLUME_LOG(kFile, kCheckQarin, 3, L"ALIAS.XML restored from ALIAS.BUP\n");
    }
    return 0;
}

std::uint32_t VolumeManagerImpl::checkQarinFile(std::string& text) { return checkQarinFile(_Volume_Param{}, text); }

std::uint32_t VolumeManagerImpl::checkQarinFile(const _Volume_Param& params, std::string& text) {
    try {
        NorlWriter::ensureXmlPlatform();
    } catch (...) {
        return kErrXmlPlatform;
    }
    // Nothing of the index can be read without the metadata library.
    if (!getMetaLibInitializer()) return kErrXmlPlatform;
    metaInitNamespaceVerTbl();
    ZymaCtrlVolume volume(m_rootPath);
    if (!volume.openVolumeHandle()) return kErrOpenVolume;
    VolumeNaming::setClipLimit(m_rootPath, VolumeNaming::clipLimitFor(volume.writeOnce(), volume.tripleLayer()));

    bool hasComponents = false;
    std::uint32_t rc = m_documents->loadAndCheckIndex(m_qarinPath, params, hasComponents, text);
    if (rc != 0) return rc;
    if (!hasComponents) {
        std::vector<std::wstring> folders;
        // An unreadable CMPTR cannot be shown to be empty.
        const ContentsFolderState cmptr = contentsFolderState(m_cmptrPath);
        if (cmptr == ContentsFolderState::kUnlistable ||
            (cmptr == ContentsFolderState::kFolder &&
             (!Util::getFolderList(volumeFsPath(m_cmptrPath), L"*.*", folders) || !folders.empty()))) {
            VOLUME_LOG(kFile, kCheckQarin, 3, L"Componet exist but Index has not component");
            return kErrIndexMismatch;
        }
    }
    rc = m_documents->loadAndCheckAlias(m_qarinPath, L"ALIAS.XML");
    if (rc == 0 || rc == kErrIndexParse || rc == kErrAliasUnopenable) return rc == kErrIndexParse ? rc : 0;
    return repairCorruptAlias(volume);
}
