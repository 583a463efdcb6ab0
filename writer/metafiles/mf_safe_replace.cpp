#include "writer/metafiles/mf_safe_replace.h"

#include <mutex>

#include "writer/base/NorlLogger.h"
#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/mf_text.h"

namespace NorlWriter {

namespace {

#define MF_LOG(function, ...) \
    NorlLogger::logWrite(2, 1, false, L"UpdateFileBase", function, __LINE__, __VA_ARGS__)

std::mutex& clearMutex() {
    static std::mutex m;
    return m;
}
std::function<void()>& indexCacheClear() {
    static std::function<void()> clear;
    return clear;
}

void clearIndexCache() {
    std::function<void()> clear;
    {
        std::lock_guard<std::mutex> lock(clearMutex());
        clear = indexCacheClear();
    }
    if (clear) clear();
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name) { return folder + L"\\" + name; }

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
ReplaceStepHook& stepHook() {
    static ReplaceStepHook hook;
    return hook;
}

}  // namespace

void setReplaceStepHook(ReplaceStepHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex());
    stepHook() = std::move(hook);
}

void replaceStep(const char* step, const std::wstring& path) {
    ReplaceStepHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = stepHook();
    }
    if (hook) hook(step, path);
}

std::wstring makeWritingName(const std::wstring& prefix, const std::wstring& name) { return prefix + L"~" + name; }
std::wstring makeDeletingName(const std::wstring& prefix, const std::wstring& name) { return prefix + L"$" + name; }

void setIndexCacheClear(std::function<void()> clear) {
    std::lock_guard<std::mutex> lock(clearMutex());
    indexCacheClear() = std::move(clear);
}

UpdateFileBase::UpdateFileBase(MetaVolumeFiles* volume, std::wstring folder, std::wstring baseName,
                               std::wstring extension, bool backup)
    : m_volume(volume), m_baseName(std::move(baseName)), m_extension(std::move(extension)),
      m_folder(std::move(folder)) {
    m_fileName = m_baseName + L"." + (backup ? std::wstring(L"BUP") : m_extension);
}

std::wstring UpdateFileBase::getFilePath() const { return joinPath(m_folder, m_fileName); }
std::wstring UpdateFileBase::writingPath() const { return joinPath(m_folder, makeWritingName(L"", m_fileName)); }
std::wstring UpdateFileBase::deletingPath() const { return joinPath(m_folder, makeDeletingName(L"", m_fileName)); }

bool UpdateFileBase::renameOriginal() {
    const std::string from = toUtf8(getFilePath()), to = toUtf8(deletingPath());
    MF_LOG(L"UpdateFileBase::renameOriginal", L"INFO : UpdateFileBase::renameOriginal begin... (%hs -> %hs )\n",
           from.c_str(), to.c_str());
    replaceStep("renameOriginal", getFilePath());
    if (m_volume && m_volume->rename(getFilePath(), deletingPath())) {
        MF_LOG(L"UpdateFileBase::renameOriginal", L"INFO : UpdateFileBase::renameOriginal success(%hs -> %hs )\n",
               from.c_str(), to.c_str());
        return true;
    }
    MF_LOG(L"UpdateFileBase::renameOriginal", L"ERROR : UpdateFileBase::renameOriginal error(%hs -> %hs )\n",
           from.c_str(), to.c_str());
    return fail(kErrRename);
}

bool UpdateFileBase::restoreOriginal() {
    replaceStep("restoreOriginal", deletingPath());
    if (m_volume && m_volume->rename(deletingPath(), getFilePath())) return true;
    return fail(kErrRename);
}

bool UpdateFileBase::createAt(const std::wstring& path) {
    const std::string p = toUtf8(path);
    MF_LOG(L"UpdateFileBase::createNewFile", L"INFO : UpdateFileBase::createNewFile writeFile brgin... (%hs)\n",
           p.c_str());
    if (!m_volume) return fail(kErrCreate);
    replaceStep("createNewFile", path);
    const auto file = makeNRTMetaFile(*m_volume);
    if (!file->create(path)) {
        MF_LOG(L"UpdateFileBase::createNewFile", L"ERROR : UpdateFileBase::createNewFile createFile error(%hs)\n",
               p.c_str());
        return fail(file->getLastError());
    }
    for (const Extent& extent : m_extents) {
        if (!file->addFileAllocation(extent.firstBlock, extent.blockCount)) {
            MF_LOG(L"UpdateFileBase::createNewFile",
                   L"ERROR : UpdateFileBase::createNewFile addFileAllocation error(%hs)\n", p.c_str());
            return fail(file->getLastError());
        }
    }
    std::uint64_t count = m_content.size();
    static const std::uint8_t kNothing = 0;
    // The new version is on the medium before any rename puts it in place.
    if (!file->write(m_content.data() ? m_content.data() : &kNothing, count) || !file->flush()) {
        MF_LOG(L"UpdateFileBase::createNewFile", L"ERROR : UpdateFileBase::createNewFile writeFile error(%hs)\n",
               p.c_str());
        return fail(file->getLastError());
    }
    MF_LOG(L"UpdateFileBase::createNewFile", L"INFO : UpdateFileBase::createNewFile writeFile success(%hs)\n",
           p.c_str());
    return true;
}

bool UpdateFileBase::createNewFile() { return createAt(writingPath()); }
bool UpdateFileBase::createNewFileAtName() { return createAt(getFilePath()); }
bool UpdateFileBase::createNewFileAtAlternate() {
    if (m_alternateName.empty()) return fail(kErrCreate);
    return createAt(joinPath(m_folder, m_alternateName));
}

bool UpdateFileBase::deleteOriginal() {
    deleteOriginalWithStatus();
    return true;
}

bool UpdateFileBase::deleteOriginalWithStatus() {
    const std::string p = toUtf8(getFilePath());
    MF_LOG(L"UpdateFileBase::deleteOriginalWithStatus", L"INFO : UpdateFileBase::deleteOriginal begin... (%hs)\n",
           p.c_str());
    replaceStep("deleteOriginal", getFilePath());
    if (m_volume && m_volume->remove(getFilePath())) {
        MF_LOG(L"UpdateFileBase::deleteOriginalWithStatus", L"INFO : UpdateFileBase::deleteOriginal success(%hs)\n",
               p.c_str());
        return true;
    }
    MF_LOG(L"UpdateFileBase::deleteOriginalWithStatus", L"WARNING : UpdateFileBase::deleteOriginal error(%hs)\n",
           p.c_str());
    return fail(kErrDelete);
}

bool UpdateFileBase::oldFileGone() const {
    return !m_volume || !m_volume->exists(movesOriginalAside() ? deletingPath() : getFilePath());
}

bool UpdateFileBase::deleteRename() {
    const std::string p = toUtf8(deletingPath());
    MF_LOG(L"UpdateFileBase::deleteRename", L"INFO : UpdateFileBase::deleteRename begin... (%hs)\n", p.c_str());
    replaceStep("deleteRename", deletingPath());
    if (m_volume && m_volume->remove(deletingPath()))
        MF_LOG(L"UpdateFileBase::deleteRename", L"INFO : UpdateFileBase::deleteRename success(%hs)\n", p.c_str());
    else
        MF_LOG(L"UpdateFileBase::deleteRename", L"WARNING : UpdateFileBase::deleteRename error(%hs)\n", p.c_str());
    return true;
}

bool UpdateFileBase::renameNewFile() {
    const std::string from = toUtf8(writingPath()), to = toUtf8(getFilePath());
    MF_LOG(L"UpdateFileBase::renameNewFile", L"INFO : UpdateFileBase::renameNewFile begin... (%hs -> %hs )\n",
           from.c_str(), to.c_str());
    replaceStep("renameNewFile", writingPath());
    if (m_volume && m_volume->rename(writingPath(), getFilePath())) {
        MF_LOG(L"UpdateFileBase::renameNewFile", L"INFO : UpdateFileBase::renameNewFile success(%hs -> %hs )\n",
               from.c_str(), to.c_str());
        return true;
    }
    MF_LOG(L"UpdateFileBase::renameNewFile", L"ERROR : UpdateFileBase::renameNewFile error(%hs -> %hs )\n",
           from.c_str(), to.c_str());
    return fail(kErrRename);
}

bool UpdateFileBase::rename() {
    const std::wstring target = joinPath(m_folder, m_alternateName);
    const std::string from = toUtf8(getFilePath()), to = toUtf8(target);
    MF_LOG(L"UpdateFileBase::rename", L"INFO : UpdateFileBase::rename begin (%hs -> %hs )\n", from.c_str(),
           to.c_str());
    if (m_volume && !m_alternateName.empty() && m_volume->rename(getFilePath(), target)) {
        MF_LOG(L"UpdateFileBase::rename", L"INFO : UpdateFileBase::rename success(%hs -> %hs )\n", from.c_str(),
               to.c_str());
        return true;
    }
    MF_LOG(L"UpdateFileBase::rename", L"ERROR : UpdateFileBase::rename error(%hs -> %hs )\n", from.c_str(),
           to.c_str());
    return fail(kErrRename);
}

bool UpdateFileBase::deleteNewFile() {
    replaceStep("deleteNewFile", writingPath());
    if (m_volume && m_volume->remove(writingPath())) return true;
    const std::wstring p = writingPath();
    MF_LOG(L"UpdateFileBase::deleteNewFile", L"ERROR : UpdateFileBase::deleteNewFile error(%ls)\n", p.c_str());
    return fail(kErrDelete);
}

UpdateFileIndexBase::UpdateFileIndexBase(const NRTMetaFileProvider& provider, bool backup)
    : UpdateFileBase(provider.volume(), provider.qarinPath(), L"INDEX", L"XML", backup) {
    m_existed = m_volume && m_volume->exists(getFilePath());
}

bool UpdateFileIndexBase::renameOriginal() { return m_existed ? UpdateFileBase::renameOriginal() : true; }
bool UpdateFileIndexBase::restoreOriginal() { return m_existed ? UpdateFileBase::restoreOriginal() : true; }

bool UpdateFileIndex::createNewFile() {
    if (!UpdateFileBase::createNewFile()) return false;
    clearIndexCache();
    return true;
}
bool UpdateFileIndex::createNewFileAtName() {
    if (!UpdateFileBase::createNewFileAtName()) return false;
    clearIndexCache();
    return true;
}
bool UpdateFileIndex::createNewFileAtAlternate() {
    if (!UpdateFileBase::createNewFileAtAlternate()) return false;
    clearIndexCache();
    return true;
}

UpdateFileContentsInfo::UpdateFileContentsInfo(const NRTMetaFileProvider& provider)
    : UpdateFileBase(provider.volume(), provider.targetFolderPath(), provider.targetId() + L"C01", L"SMI") {}

UpdateFileDiscMeta::UpdateFileDiscMeta(const NRTMetaFileProvider& provider)
    : UpdateFileBase(provider.volume(), provider.qarinPath(), L"DISCMETA", L"XML") {}

std::wstring clipInfoFilePath() {
    const NRTMetaFileProvider* provider = currentNRTMetaFileProvider();
    return provider ? UpdateFileClipInfo(*provider).getFilePath() : std::wstring();
}
std::wstring discMetaFilePath() {
    const NRTMetaFileProvider* provider = currentNRTMetaFileProvider();
    return provider ? UpdateFileDiscMeta(*provider).getFilePath() : std::wstring();
}
std::wstring indexFilePath(bool backup) {
    const NRTMetaFileProvider* provider = currentNRTMetaFileProvider();
    if (!provider) return std::wstring();
    if (backup) return UpdateFileIndexBup(*provider).getFilePath();
    return UpdateFileIndex(*provider).getFilePath();
}

std::uint32_t replaceFiles(const std::vector<UpdateFileBase*>& group, const std::vector<UpdateFileBase*>& placedFirst) {
    std::vector<UpdateFileBase*> all(placedFirst);
    all.insert(all.end(), group.begin(), group.end());
    std::size_t begun = 0;
    std::uint32_t failure = 0;
    for (UpdateFileBase* file : all) {
        if (file->movesOriginalAside() && !file->renameOriginal()) {
            failure = file->status();
            break;
        }
        ++begun;
        if (!file->createNewFile()) {
            failure = file->status();
            break;
        }
    }
    if (failure != 0) {
        for (std::size_t i = 0; i < begun; ++i) {
            all[i]->deleteNewFile();
            if (all[i]->movesOriginalAside()) all[i]->restoreOriginal();
        }
        return failure;
    }
    // Files placed first take their names while the old index still stands: an interruption
    // before the commit point then undoes them with the group, one after it finishes them.
    for (UpdateFileBase* file : placedFirst) {
        file->deleteOriginal();
        if (!file->oldFileGone()) return kErrDelete;
        if (!file->renameNewFile()) return file->status();
    }
    // Every old file goes before any new one takes its name: an interruption then leaves either
    // no member begun or the first one (the index, when it is in the group) past its old file,
    // which tells the volume's repair to finish them all.
    for (UpdateFileBase* file : group) {
        if (file->movesOriginalAside())
            file->deleteRename();
        else
            file->deleteOriginal();
        // An old file left in place would stop its new one from taking the name.
        if (!file->oldFileGone()) return kErrDelete;
    }
    for (UpdateFileBase* file : group)
        if (!file->renameNewFile()) return file->status();
    return 0;
}

}  // namespace NorlWriter
