/*
 * Puts new versions of metadata files in place as a group. An UpdateFileBase knows one file's
 * content and its names: the new version is written under a name with a tilde, the old one may be
 * moved aside under a name with a dollar sign, and renames make the switch. replaceFiles runs
 * these steps over the group in two phases: a failure in the first is undone, and one in the
 * second is returned with the files left for the repair. Writing a new index version also clears
 * cached indexes, and steps announce themselves to a test hook through replaceStep.
 */
#include "writer/metafiles/mf_safe_replace.h"

#include <sys/stat.h>

#include <mutex>

#include "writer/base/NorlLogger.h"
#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/mf_index_file.h"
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

// A new index makes every cached one stale: the next load reads the disc again.
void clearIndexCache() {
    IndexFile::clear();
    std::function<void()> clear;
    {
        // The callback is copied under the lock and called after it is released, so it can call
        // setClear itself without deadlocking.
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
using StepHook = std::function<void(const char* step, const std::wstring& path)>;
StepHook& stepHook() {
    static StepHook hook;
    return hook;
}

}  // namespace

void ReplaceStepTestHooks::setHook(Hook hook) {
    std::lock_guard<std::mutex> lock(hookMutex());
    stepHook() = std::move(hook);
}

// Called just before a step touches the volume, so a hook sees the state the previous step left.
// It runs outside the lock, as a copy, and may replace itself.
void replaceStep(const char* step, const std::wstring& path) {
    StepHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = stepHook();
    }
    if (hook) hook(step, path);
}

// With an empty prefix, INDEX.XML becomes ~INDEX.XML while being written and $INDEX.XML while
// waiting to be deleted. Both stay in the file's own folder, so the switch is a plain rename.
std::wstring makeWritingName(const std::wstring& prefix, const std::wstring& name) { return prefix + L"~" + name; }
std::wstring makeDeletingName(const std::wstring& prefix, const std::wstring& name) { return prefix + L"$" + name; }

void IndexCacheTestHooks::setClear(std::function<void()> clear) {
    std::lock_guard<std::mutex> lock(clearMutex());
    indexCacheClear() = std::move(clear);
}

UpdateFileBase::UpdateFileBase(MetaVolumeFiles* volume, std::wstring folder, std::wstring baseName,
                               std::wstring extension, bool backup)
    : m_volume(volume), m_baseName(std::move(baseName)), m_extension(std::move(extension)),
      m_folder(std::move(folder)) {
    // A backup keeps the base name and takes the extension BUP, so INDEX.XML and INDEX.BUP have
    // separate writing and deleting names.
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

// Reverses renameOriginal. The undo in replaceFiles removes the new version before it calls this.
bool UpdateFileBase::restoreOriginal() {
    replaceStep("restoreOriginal", deletingPath());
    if (m_volume && m_volume->rename(deletingPath(), getFilePath())) return true;
    return fail(kErrRename);
}

// Common body of the three createNewFile variants, which differ only in the path. A failure can
// leave a partial file at that path; removing it is up to the caller.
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
    // The extents are added while the file is still empty, before its content is written.
    for (const Extent& extent : m_extents) {
        if (!file->addFileAllocation(extent.firstBlock, extent.blockCount)) {
            MF_LOG(L"UpdateFileBase::createNewFile",
                   L"ERROR : UpdateFileBase::createNewFile addFileAllocation error(%hs)\n", p.c_str());
            return fail(file->getLastError());
        }
    }
    std::uint64_t count = m_content.size();
    // Empty content may have no buffer, so write gets a valid address to go with its count of 0.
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
    // An empty name would make the path the folder itself with a trailing backslash.
    if (m_alternateName.empty()) return fail(kErrCreate);
    return createAt(joinPath(m_folder, m_alternateName));
}

// Reports success even when the removal failed; replaceFiles asks oldFileGone afterwards to learn
// whether the file is really gone.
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

// The old version sits under the deleting name if it was moved aside, otherwise under the file's
// own name. Without a volume it counts as gone.
bool UpdateFileBase::oldFileGone() const {
    return !m_volume || !m_volume->exists(movesOriginalAside() ? deletingPath() : getFilePath());
}

// Like deleteOriginal, it only logs a failed removal and returns true, so the caller has to check
// oldFileGone.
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

// The switch itself: the complete new version takes the real name. The old file must have left
// that name by then, moved aside or deleted.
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

// Moves the file from its real name to the alternate name in the same folder; without an alternate
// name it fails before touching the volume.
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
    // Noted at construction, while the index is still under its own name. Once the replacement has
    // begun, the name may be empty merely because the file was moved aside.
    m_existed = m_volume && m_volume->exists(getFilePath());
}

// On a volume with no index yet there is nothing to move aside, so both steps succeed without a
// rename instead of failing the whole group.
bool UpdateFileIndexBase::renameOriginal() { return m_existed ? UpdateFileBase::renameOriginal() : true; }
bool UpdateFileIndexBase::restoreOriginal() { return m_existed ? UpdateFileBase::restoreOriginal() : true; }

// The caches are cleared only after a successful write; a failed one leaves them as they were.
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

// For target C0001 the file is C0001C01.SMI in the clip's folder.
UpdateFileContentsInfo::UpdateFileContentsInfo(const NRTMetaFileProvider& provider)
    : UpdateFileBase(provider.volume(), provider.targetFolderPath(), provider.targetId() + L"C01", L"SMI") {}

UpdateFileDiscMeta::UpdateFileDiscMeta(const NRTMetaFileProvider& provider)
    : UpdateFileBase(provider.volume(), provider.qarinPath(), L"DISCMETA", L"XML") {}

// The path comes from a temporary update object, so it follows the same naming as the replacement.
// With no current provider the result is an empty string.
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

namespace {

// An empty destination marks a removal, anything else a move.
bool runStep(MetaVolumeFiles* volume, const FolderStep& step) {
    replaceStep(step.to.empty() ? "removeInFolder" : "moveInFolder", step.from);
    if (!volume) return false;
    // A file to remove that is not there (a folder without its information file) is gone.
    if (step.to.empty()) return !volume->exists(step.from) || volume->remove(step.from);
    return volume->rename(step.from, step.to);
}

// Works for moves only: a removal has no destination to bring the file back from.
bool undoStep(MetaVolumeFiles* volume, const FolderStep& step) {
    replaceStep("moveInFolder", step.to);
    return volume && volume->rename(step.to, step.from);
}

// Something other than a regular file at the file's own name (a folder, a FIFO, a link of any
// kind): it can be neither moved aside nor replaced, and no rename may put a file over it.
bool noFileAtName(const UpdateFileBase& file) {
    MetaVolumeFiles* volume = file.volume();
    const std::string native = volume ? resolveLayoutPath(volume->nativeRoot(), file.getFilePath()) : std::string();
    struct stat st{};
    // lstat looks at a link itself, so a link to a regular file is refused too. A name that does
    // not exist makes lstat fail and passes, which lets a file be created for the first time.
    return !native.empty() && ::lstat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Removes the new version the first phase wrote; one never written is gone already.
bool removeNewVersion(UpdateFileBase& file, MetaVolumeFiles* volume) {
    // An in-place file was written under its real name, any other under its writing name.
    const std::wstring path = file.inPlace() ? file.getFilePath() : file.writingPath();
    // With a volume, a missing file counts as removed; without one, nothing can be confirmed and
    // the result is false.
    if (!volume || !volume->exists(path)) return volume != nullptr;
    if (!file.inPlace()) return file.deleteNewFile();
    replaceStep("deleteNewFile", path);
    return volume->remove(path);
}

}  // namespace

// Take INDEX.XML, which moves its original aside, and A.SMI, which does not. Phase one renames
// INDEX.XML to $INDEX.XML, writes ~INDEX.XML, runs the early steps and writes ~A.SMI. Phase two
// runs the install steps, deletes $INDEX.XML and the old A.SMI, then renames ~A.SMI and finally
// ~INDEX.XML. The group's order matters as well: index files take their names in reverse, so the
// first one listed is named last.
std::uint32_t replaceFiles(const std::vector<UpdateFileBase*>& group, const std::vector<FolderStep>& early,
                           const std::vector<FolderStep>& install) {
    // A file written after the group goes to late even if it also moves its original aside, so it
    // takes no part in either phase or in the undo.
    std::vector<UpdateFileBase*> index, others, late;
    for (UpdateFileBase* file : group)
        (file->writtenAfterGroup() ? late : file->movesOriginalAside() ? index : others).push_back(file);
    // The folder steps use the first file's volume. An empty group has none, so any folder step
    // then fails.
    MetaVolumeFiles* volume = group.empty() ? nullptr : group.front()->volume();

    // Refused before anything is moved aside: the group could never be put in place.
    for (const UpdateFileBase* file : group)
        if (noFileAtName(*file)) return kErrRename;

    // Phase one: nothing is in place yet.
    std::vector<UpdateFileBase*> begun;  // moved aside, or written (in part)
    // Counts the early steps that have completed, so the undo reverses those and not the one that
    // failed.
    std::size_t earlyDone = 0;
    // Undoes phase one backwards: new versions of the other files go first, then the early moves
    // are reversed, then the index originals return. It returns the code of the failure that
    // started it, even if the undo itself stops partway.
    const auto undo = [&](std::uint32_t code) {
        // A removal that fails leaves the rest to the repair, which then sees a consistent state.
        for (auto it = begun.rbegin(); it != begun.rend(); ++it)
            if (!(*it)->movesOriginalAside() && !removeNewVersion(**it, volume)) return code;
        // The decrement comes before the access: with two steps done, early[1] is reversed first,
        // then early[0].
        while (earlyDone > 0)
            if (!undoStep(volume, early[--earlyDone])) return code;
        for (auto it = begun.rbegin(); it != begun.rend(); ++it) {
            if (!(*it)->movesOriginalAside()) continue;
            // The new version goes before the original returns, so no half-written index is left
            // beside a restored one.
            if (!removeNewVersion(**it, volume) || !(*it)->restoreOriginal()) return code;
        }
        return code;
    };
    for (UpdateFileBase* file : index) {
        // A failed rename moved nothing, so this file is not yet in begun; the index files before
        // it are still undone.
        if (!file->renameOriginal()) return undo(file->status());
        // Recorded between the rename and the write, so a failed write still brings the original
        // back.
        begun.push_back(file);
        if (!file->createNewFile()) return undo(file->status());
    }
    for (; earlyDone < early.size(); ++earlyDone)
        if (!runStep(volume, early[earlyDone])) return undo(kErrRename);
    for (UpdateFileBase* file : others) {
        // Recorded before the write, because a failed one may leave a partial file that the undo
        // has to remove.
        begun.push_back(file);
        if (!(file->inPlace() ? file->createNewFileAtName() : file->createNewFile())) return undo(file->status());
    }

    // Phase two: every new version is complete; what is left the repair can finish.
    for (const FolderStep& step : install)
        if (!runStep(volume, step)) return step.to.empty() ? kErrDelete : kErrRename;
    for (UpdateFileBase* file : index) {
        // The result is ignored because it is always true; the check on the next line decides.
        file->deleteRename();
        if (!file->oldFileGone()) return kErrDelete;
    }
    for (UpdateFileBase* file : others) {
        // An in-place file already has its new content under its real name, so deleting that name
        // would lose it.
        if (file->inPlace()) continue;
        file->deleteOriginal();
        // An old file left in place would stop its new one from taking the name.
        if (!file->oldFileGone()) return kErrDelete;
    }
    // These renames start only after every old file in the group has been confirmed gone.
    for (UpdateFileBase* file : others)
        if (!file->inPlace() && !file->renameNewFile()) return file->status();
    // The index takes its name last: while its new version waits, the repair finishes the group.
    for (auto it = index.rbegin(); it != index.rend(); ++it)
        if (!(*it)->renameNewFile()) return (*it)->status();
    // The group is in place: a backup the volume had none of before and that cannot be written
    // now leaves the volume as it was in that, and the change stands.
    for (UpdateFileBase* file : late)
        if (!file->createNewFile() || !file->renameNewFile()) removeNewVersion(*file, volume);
    return 0;
}

}  // namespace NorlWriter
