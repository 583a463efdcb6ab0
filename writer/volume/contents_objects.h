#pragma once
// The target objects of clips, components, edit lists and user metadata, which resolve and check
// a content's name against the volume's index and alias files, and the table views over the
// parsed index and alias files that they share.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/discfs/discfs.h"
#include "writer/volume/obase.h"
#include "writer/metafiles/mf_alias_writer.h"
#include "writer/metafiles/mf_index_writer.h"

struct IdxIndex;
struct MetaParserHandle;

namespace NorlWriter {

// The volume root of a QARIN path ("<root>\QARIN\"), for the layout paths of the volume files.
std::wstring rootOfQarinPath(const std::wstring& qarinPath);

// The parsed index and alias files of one volume, each loaded at most once per success.
class IndexAliasCache {
public:
    explicit IndexAliasCache(const std::wstring& qarinPath);
    ~IndexAliasCache();
    IndexAliasCache(const IndexAliasCache&) = delete;
    IndexAliasCache& operator=(const IndexAliasCache&) = delete;

    // Null when the file cannot be read; the next call tries again.
    const Index::IndexData* getIndex();
    const Alias::AliasData* getAlias();
    // The index as the metadata library reads it, with the alias list applied (the edit-list
    // lookups work on it); null when it cannot be read.
    const IdxIndex* getLibraryIndex();
    // Whether a clip, component or edit list (other than the one called name) has the UMID's tail.
    bool isUmidUsed(const std::uint8_t umid[32], const std::wstring& name);
    std::uint32_t lastError() const { return m_lastError; }
    const std::wstring& qarinPath() const { return m_qarinPath; }

private:
    bool hasVolume() const;
    MetaVolumeFiles& volume();

    bool m_xmlPlatform = false;
    std::unique_ptr<IndexStreamWriterImpl> m_indexReader;
    std::unique_ptr<AliasStreamWriterImpl> m_aliasReader;
    const Alias::AliasData* m_alias = nullptr;
    const Index::IndexData* m_index = nullptr;
    std::wstring m_qarinPath;
    std::uint32_t m_lastError = 0;
    std::unique_ptr<MetaVolumeFiles> m_volume;
    IdxIndex* m_libraryIndex = nullptr;
    MetaParserHandle* m_handle = nullptr;
};

class ClipTableInfo {
public:
    static constexpr std::int32_t kFound = 257;
    static constexpr std::int32_t kNotFound = 1;

    static const wchar_t* folderName() { return L"CLPR"; }
    explicit ClipTableInfo(const std::wstring& qarinPath) : m_cache(qarinPath) {}
    // {table readable, found}
    std::pair<bool, bool> findClip(const std::wstring& id, Index::Clip* entry);
    std::int32_t hasClipFileOfKind(const std::wstring& id, std::int32_t kind);
    std::int32_t findAlias(const std::wstring& name, std::wstring& id);
    std::optional<std::wstring> getLastClipId() const { return std::wstring(); }
    // {check possible, may be recorded}: the format must be one the disc layout records and,
    // unless mixed recording is allowed, one that may stand beside the first clip the volume's
    // index lists. Without a volume (an empty QARIN path) only the first holds; a volume whose
    // index cannot be read makes the check impossible.
    std::pair<bool, bool> formatCheck(std::int32_t videoType, std::int32_t audioBits, std::int32_t channels,
                                      std::int32_t fps, std::int32_t umidMode, std::int32_t mixedMode);
    IndexAliasCache& cache() { return m_cache; }

private:
    IndexAliasCache m_cache;
};

class ComponentTableInfo {
public:
    static const wchar_t* folderName() { return L"CMPTR"; }
    explicit ComponentTableInfo(const std::wstring& qarinPath) : m_cache(qarinPath) {}
    // {check possible, allowed}; the frame rate in the index's code set (1 50i ... 8 24p).
    std::pair<bool, bool> formatCheck(std::int32_t fps, bool mixed);
    std::optional<std::wstring> findComponentByAlias(const std::wstring& name);
    IndexAliasCache& cache() { return m_cache; }

private:
    IndexAliasCache m_cache;
};

inline constexpr std::uint32_t kObjNameRefused = 0x86000003;
inline constexpr std::uint32_t kObjIndexUnreadableCount = 0x86000004;
inline constexpr std::uint32_t kObjTooManyEditlists = 0x86000005;
inline constexpr std::uint32_t kObjAliasUnreadable = 0x86000007;
inline constexpr std::uint32_t kObjAliasUsed = 0x86000008;
inline constexpr std::uint32_t kObjNoFreeIdForAlias = 0x86000009;
inline constexpr std::uint32_t kObjIndexUnreadable = 0x8600000A;
inline constexpr std::uint32_t kObjIdPresent = 0x8600000B;
inline constexpr std::uint32_t kObjNoFreeId = 0x8600000C;
inline constexpr std::uint32_t kObjAliasNotFound = 0x86000010;
inline constexpr std::uint32_t kObjEditlistNotFound = 0x86000011;
inline constexpr std::uint32_t kObjUserMetaPresent = 0x86000015;
inline constexpr std::uint32_t kObjUserMetaAbsent = 0x86000016;

// The target object of a clip (at most A clips, B on write-once or triple-layer media; a new one
// reserves C files and D folders) or of a component.
template <class TableInfo, int A, int B, int C, int D>
class OContents : public OBase {
public:
    static constexpr int kMaxContents = A;
    static constexpr int kMaxContentsLargeMedia = B;

    OContents(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode, WriteMode writeMode,
              FILE_TYPE fileType, Access access = Access::Change)
        : OBase(root, name, namingMode, writeMode, fileType, 1, access) {
        if (good() != 0) return;
        m_qarinPath = qarinPathOf(root);
        m_basePath = m_qarinPath + TableInfo::folderName() + L"\\";
        m_status = 0;
    }
    ReserveFileCreationInfo getReserveFileCreationInfo() const override {
        if (m_writeMode != 0) return {};
        return {C, D};
    }
    static std::wstring qarinPathOf(const std::wstring& root) {
        std::wstring path = root;
        if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
        return path + L"QARIN\\";
    }
};

using OClip = OContents<ClipTableInfo, 300, 1200, 15, 1>;

inline constexpr std::uint32_t kObjNoVolume = 0x86000012;
// The clip's writing folder could not be made.
inline constexpr std::uint32_t kObjFolderFailed = 0x8A000001;

// A clip about to be recorded on a volume. Its id comes from the name: in naming mode 1 a user
// id (C0001 to C4999); an empty name, or in mode 2 an alias, takes the next automatic id from
// C5000 and keeps the name as the alias. An id the index lists or a folder of the clip folder
// already holds is never given again, so no clip on the volume is ever written over.
class ORecordingClip : public OClip {
public:
    ORecordingClip(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode);
    ~ORecordingClip() override;
    ORecordingClip(const ORecordingClip&) = delete;
    ORecordingClip& operator=(const ORecordingClip&) = delete;
    // The writing folder is no longer written: a repair may take it as any unfinished write.
    void endWriting() { m_writing.reset(); }

private:
    std::uint32_t resolve(const std::wstring& name);
    // The clip's writing folder ("~" + id), made new; the Win32 code of a failure.
    std::uint32_t makeWritingFolder();

    std::string m_madeFolder;
    std::uint64_t m_madeDevice = 0;
    std::uint64_t m_madeInode = 0;
    // While the clip records, checks in every process leave its writing folder alone.
    std::unique_ptr<discfs::WritingMark> m_writing;
};

// A component; its id is the name (naming mode 1) or, for an alias name (mode 2), the lowest
// id the index does not list, with the name kept as the alias.
class OComponent : public OContents<ComponentTableInfo, 99, 99, 2, 1> {
public:
    OComponent(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode, WriteMode writeMode,
               FILE_TYPE fileType);

private:
    void resolveId(const std::wstring& name);
};

class OEditList : public OBase {
public:
    OEditList(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode, WriteMode writeMode,
              FILE_TYPE fileType, Access access = Access::Change);
    ReserveFileCreationInfo getReserveFileCreationInfo() const override {
        if (m_writeMode != 0) return {};
        return {2, 1};
    }

private:
    std::uint32_t resolve(const std::wstring& name);
};

class OUserMeta : public OBase {
public:
    OUserMeta(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode, WriteMode writeMode,
              Access access = Access::Change);

private:
    std::uint32_t resolve(const std::wstring& name);
};

}  // namespace NorlWriter
