#pragma once
// Delete, lock and rename of clips, components and edit lists. Each operation edits the index
// and alias documents in memory, marks the content's folder, commits the documents and then
// finishes the folder, so an interruption leaves a state the volume repair resolves.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "writer/volume/vol_ops_docs.h"

class VolumeManagerImpl;

namespace VolumeOps {

inline constexpr std::uint32_t kErrFolderOp = 0x87000009;
inline constexpr std::uint32_t kErrNoContent = 0x8700000A;
inline constexpr std::uint32_t kErrInUse = 0x8700000B;
inline constexpr std::uint32_t kErrLocked = 0x8700000C;
inline constexpr std::uint32_t kErrHasAlias = 0x8700000D;
inline constexpr std::uint32_t kErrNoFreeEditlistId = 0x8700001E;
inline constexpr std::uint32_t kErrNoAutoId = 0x87000016;
inline constexpr std::uint32_t kErrAttributes = 0x87000018;
inline constexpr std::uint32_t kErrRefMaterial = 0x8700001D;
inline constexpr std::uint32_t kErrLowSpace = 0x8700002B;

// Drop (newId empty, rename false) or rename an edit-list id in the reference lists of every
// clip and component.
std::uint32_t updateEditlistRefs(NorlWriter::IndexStreamWriter& index, const std::wstring& editlistId, bool rename,
                                 const std::wstring& newId);
inline std::uint32_t removeEditlistRefs(NorlWriter::IndexStreamWriter& index, const std::wstring& editlistId) {
    return updateEditlistRefs(index, editlistId, false, std::wstring());
}
// Adds the edit-list id to the reference list of every clip and component an item of the edit
// list uses; an item of another kind or of material the index does not list: 0x8700001D.
std::uint32_t addEditlistRefs(NorlWriter::IndexStreamWriter& index, const NorlWriter::EditlistRecord& list,
                              const std::wstring& editlistId);
std::uint32_t deleteEditlistFromIndex(NorlWriter::IndexStreamWriter& index, const std::wstring& editlistId, const std::wstring& alias,
                                      VolAliasDoc* aliasDoc);

// The operations of one volume; every call ends with the owner's repair-after-failure rule.
class VolumeContentsOps {
public:
    explicit VolumeContentsOps(VolumeManagerImpl& owner) : m_owner(owner) {}

    std::uint32_t deleteClipFile(const std::wstring& name, int namingMode);
    std::uint32_t deleteComponentFile(const std::wstring& name, int namingMode);
    std::uint32_t deleteEdlFile(const std::wstring& name, int namingMode);
    std::uint32_t deleteUserMetaFile(const std::wstring& name, int namingMode);
    std::uint32_t lockClipFile(const std::wstring& name, bool lock, int namingMode);
    std::uint32_t lockComponentFile(const std::wstring& name, bool lock, int namingMode);
    std::uint32_t renameClipFile(const std::wstring& oldName, const std::wstring& newName, int namingMode);
    std::uint32_t renameComponentFile(const std::wstring& oldName, const std::wstring& newName, int namingMode);
    std::uint32_t renameEdlFile(const std::wstring& oldName, const std::wstring& newName, int namingMode);

    struct Flavour;

private:
    std::uint32_t deleteContents(const Flavour& f, const std::wstring& name, int mode);
    std::uint32_t lockContents(const Flavour& f, const std::wstring& name, bool lock, int mode);
    std::uint32_t renameContents(const Flavour& f, const std::wstring& oldName, const std::wstring& newName, int mode);
    std::uint32_t changeId(const Flavour& f, const std::wstring& currentId, const std::wstring& newId,
                           const std::wstring& addAliasName, const std::wstring& dropAliasName, std::uint32_t flags);
    std::uint32_t deleteEdl(const std::wstring& name, int mode);
    std::uint32_t renameEdl(const std::wstring& oldName, const std::wstring& newName, int mode);
    // Gives an edit list a new id (folder, files, index entry, reference lists), dropping an alias.
    // dropAlias: the alias the edit list loses; addAlias: the one it gains under its new id.
    std::uint32_t changeEdlId(const std::wstring& id, const std::wstring& newId, const std::wstring& dropAlias,
                              const std::wstring& addAlias = L"");
    std::uint32_t deleteUserMeta(const std::wstring& name, int mode);
    // Opens the volume for one operation, runs it and applies the repair-after-failure rule.
    std::uint32_t run(const std::function<std::uint32_t()>& body);
    std::uint32_t finish(std::uint32_t result);

    VolumeManagerImpl& m_owner;
    ZymaCtrlVolume* m_volume = nullptr;
    std::unique_ptr<NorlWriter::MetaVolumeFiles> m_files;
};

}  // namespace VolumeOps
