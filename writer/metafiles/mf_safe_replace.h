#pragma once
// Replacement of one metadata file by renames, so that an interruption leaves names that tell
// the volume check whether to finish or undo: "~"N is the new version, "$"N the moved-aside one.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "writer/metafiles/mf_stream_writer.h"

namespace NorlWriter {

std::wstring makeWritingName(const std::wstring& prefix, const std::wstring& name);
std::wstring makeDeletingName(const std::wstring& prefix, const std::wstring& name);

class UpdateFileBase {
public:
    struct Extent {
        std::uint32_t firstBlock = 0;
        std::uint32_t blockCount = 0;
    };

    // folder without a trailing backslash; backup names the file base + ".BUP".
    UpdateFileBase(MetaVolumeFiles* volume, std::wstring folder, std::wstring baseName,
                   std::wstring extension, bool backup = false);
    virtual ~UpdateFileBase() = default;

    virtual bool renameOriginal();
    virtual bool createNewFile();                           // under "~"N
    virtual bool createNewFileAtName();                     // under N
    virtual bool createNewFileAtAlternate();                // under the alternate name
    virtual bool deleteOriginal();
    virtual bool deleteOriginalWithStatus();
    virtual bool deleteRename();
    virtual bool renameNewFile();
    virtual bool rename();
    virtual bool deleteNewFile();
    // Moves "$"N back to N: the undo of renameOriginal.
    virtual bool restoreOriginal();

    // The index files move the current file aside before the new one is written.
    virtual bool movesOriginalAside() const { return false; }
    // A new backup with no old one beside it reads as a finished replacement on its own, so it
    // waits until the group is in place.
    virtual bool writtenAfterGroup() const { return false; }
    // Written under its own name, never renamed: a content file that did not exist, inside a
    // folder whose marker tells the repair what to do with it.
    void setInPlace(bool inPlace) { m_inPlace = inPlace; }
    bool inPlace() const { return m_inPlace; }
    // Neither the current file nor its moved-aside copy is left to block the new file's name.
    bool oldFileGone() const;

    std::wstring getFilePath() const;
    std::wstring writingPath() const;
    std::wstring deletingPath() const;
    const std::wstring& fileName() const { return m_fileName; }
    void setAlternateName(std::wstring name) { m_alternateName = std::move(name); }
    void setContent(SharedByteBuffer content) { m_content = std::move(content); }
    void addExtent(Extent extent) { m_extents.push_back(extent); }
    std::uint32_t status() const { return m_status; }
    MetaVolumeFiles* volume() const { return m_volume; }

protected:
    bool createAt(const std::wstring& path);
    bool fail(std::uint32_t code) {
        m_status = code;
        return false;
    }
    MetaVolumeFiles* m_volume;
    std::wstring m_baseName, m_extension, m_folder, m_fileName, m_alternateName;
    std::vector<Extent> m_extents;
    SharedByteBuffer m_content;
    std::uint32_t m_status = 0;
    bool m_inPlace = false;
};

// The index and its backup: the current file, when there is one, is moved aside first.
class UpdateFileIndexBase : public UpdateFileBase {
public:
    UpdateFileIndexBase(const NRTMetaFileProvider& provider, bool backup);
    bool movesOriginalAside() const override { return true; }
    bool renameOriginal() override;
    bool restoreOriginal() override;
    // The file was on the volume when this object was built.
    bool existed() const { return m_existed; }

private:
    bool m_existed = false;
};

class UpdateFileIndex : public UpdateFileIndexBase {
public:
    explicit UpdateFileIndex(const NRTMetaFileProvider& provider) : UpdateFileIndexBase(provider, false) {}
    bool createNewFile() override;
    bool createNewFileAtName() override;
    bool createNewFileAtAlternate() override;
};

class UpdateFileIndexBup : public UpdateFileIndexBase {
public:
    explicit UpdateFileIndexBup(const NRTMetaFileProvider& provider) : UpdateFileIndexBase(provider, true) {}
    bool writtenAfterGroup() const override { return !existed(); }
};

class UpdateFileContentsInfo : public UpdateFileBase {
public:
    explicit UpdateFileContentsInfo(const NRTMetaFileProvider& provider);
};

class UpdateFileClipInfo : public UpdateFileContentsInfo {
public:
    using UpdateFileContentsInfo::UpdateFileContentsInfo;
};

class UpdateFileDiscMeta : public UpdateFileBase {
public:
    explicit UpdateFileDiscMeta(const NRTMetaFileProvider& provider);
};

// Tests only, through testing/writeraccess/metafiles_access.h: called when a new index file has
// been written.
class IndexCacheTestHooks {
    friend struct MetafilesTestAccess;
    // Null removes it.
    static void setClear(std::function<void()> clear);
};

// Tests only, through testing/writeraccess/metafiles_access.h: called before every step of a
// replacement that changes the disc (write, rename, delete), and before the clip end's folder
// moves, with the step's name and path.
class ReplaceStepTestHooks {
    friend struct MetafilesTestAccess;
    using Hook = std::function<void(const char* step, const std::wstring& path)>;
    // Null removes it.
    static void setHook(Hook hook);
};
void replaceStep(const char* step, const std::wstring& path);

// Paths through the process-wide provider; empty without one.
std::wstring clipInfoFilePath();
std::wstring discMetaFilePath();
std::wstring indexFilePath(bool backup);

// Replaces a group of files together, in the one order the volume's repair reads right (a group
// with anything but a regular file at a member's name is refused first, 0x84000014, with
// nothing changed):
// 1. the index files moved aside and their new versions written, then the early steps, then every
//    other new version ("~"N, or N itself for a file written in place); a failure here undoes
//    all of it, newest first;
// 2. the install steps; the old index and the others' old versions dropped; the new versions
//    put in place, the index last;
// 3. an index backup the volume did not have, written once the rest is in place.
// Returns 0 or the status of the failed step.
std::uint32_t replaceFiles(const std::vector<UpdateFileBase*>& group, const std::vector<FolderStep>& early = {},
                           const std::vector<FolderStep>& install = {});

}  // namespace NorlWriter
