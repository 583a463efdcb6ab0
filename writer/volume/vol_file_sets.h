#pragma once
// Folder markers of the changing operations and the moves that finish them; a folder that
// still carries its marker after an interruption is what the repair walk resolves.

#include <cstdint>
#include <string>

class VolumeManagerImpl;
class ZymaCtrlVolume;

// The content a changing operation works on: its parent folder (ending with "\"), its id and
// the folder name it has now.
struct ContentsTarget {
    std::wstring basePath;
    std::wstring targetId;
    std::wstring folderName;
    ZymaCtrlVolume* volume = nullptr;
};

class ContentsRenamer {
public:
    static constexpr std::uint32_t kErrMarkFailed = 0x87000009;
    enum Kind { kWriting = 0, kDeleting = 1, kRewriting = 2, kAddingUserMeta = 3, kDeletingUserMeta = 4 };

    ContentsRenamer(VolumeManagerImpl& owner, ContentsTarget& target) : m_owner(owner), m_target(target) {}

    std::uint32_t markFolder(int kind, const std::wstring& name);
    bool removeMarkedFolder();
    bool restoreFolderName();
    bool finishRename(const std::wstring& folderPath, const std::wstring& oldId, const std::wstring& newId);

private:
    VolumeManagerImpl& m_owner;
    ContentsTarget& m_target;
};
