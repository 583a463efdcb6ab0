#include "volume/vol_file_sets.h"

#include <vector>
#include "api/UtilFiles.h"
#include "discfs.h"
#include "volume/vol_manager.h"
#include "volume/vol_repair.h"
#include "volume/volume_common.h"

namespace {

bool move(const std::wstring& from, const std::wstring& to) {
    return discfs::renameFile(AnnulusFileIO::nativePath(from), AnnulusFileIO::nativePath(to)) == 0;
}

}  // namespace

std::uint32_t ContentsRenamer::markFolder(int kind, const std::wstring& name) {
    if (m_target.volume) {
        const std::uint32_t rc = m_owner.markVolumeDirty(*m_target.volume);
        if (rc != 0) return rc;
    }
    const std::wstring& base = m_target.basePath;
    std::wstring marked;
    bool ok = false;
    switch (kind) {
        case kWriting:
            marked = makeWritingName(L"", m_target.targetId);
            ok = Util::createFolder(volumeFsPath(base + marked));  // an existing folder is accepted
            break;
        case kDeleting:
            marked = makeDeletingName(L"", name);
            ok = move(base + name, base + marked);
            break;
        case kRewriting:
            marked = makeRewritingName(m_target.targetId);
            ok = move(base + m_target.targetId, base + marked);
            break;
        case kAddingUserMeta:
            marked = makeWritingName(L"1", m_target.targetId);
            ok = move(base + name, base + marked);
            break;
        case kDeletingUserMeta:
            marked = makeDeletingName(L"1", name);
            ok = move(base + name, base + marked);
            break;
        default:
            return kErrMarkFailed;
    }
    if (!ok) return kErrMarkFailed;
    m_owner.setVolumeTouched();
    m_target.folderName = marked;
    return 0;
}

bool ContentsRenamer::removeMarkedFolder() {
    const std::wstring folder = m_target.basePath + m_target.folderName;
    std::vector<std::wstring> files;
    if (!Util::getFileList(volumeFsPath(folder + L"\\"), L"*.*", files)) return false;
    for (const auto& f : files)
        if (discfs::removeFile(AnnulusFileIO::nativePath(folder + L"\\" + f)) != 0) return false;
    return discfs::removeFolder(AnnulusFileIO::nativePath(folder)) == 0;
}

bool ContentsRenamer::restoreFolderName() {
    return move(m_target.basePath + m_target.folderName, m_target.basePath + m_target.targetId);
}

bool ContentsRenamer::finishRename(const std::wstring& folderPath, const std::wstring& oldId, const std::wstring& newId) {
    const std::wstring folder = m_target.basePath + m_target.folderName;
    std::vector<std::wstring> files;
    if (!Util::getFileList(volumeFsPath(folder + L"\\"), oldId + L"*.*", files)) return false;
    for (const auto& f : files)
        if (!move(folder + L"\\" + f, folder + L"\\" + newId + f.substr(oldId.size()))) return false;
    return move(folder, folderPath + newId);
}
