#pragma once
// The folder and file operations of the two user areas of a volume: the user-data area
// (QARIN\USERDATA) and the general area (Dummies). Each returns 0 or a code.

#include <cstdint>
#include <string>

namespace TRUVKOB {

// The path of a caller's name in an area; false when the name is empty, absolute or climbs
// out of the area with "..".
bool userDataPath(const std::wstring& root, const std::wstring& name, bool generalArea, std::wstring& path);

std::uint32_t CreateUserDataDirectory(const std::wstring& root, const std::wstring& name, const void* security,
                                      bool generalArea);
std::uint32_t DeleteUserDataFile(const std::wstring& root, const std::wstring& name, bool generalArea);
std::uint32_t MoveUserDataFile(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                               bool generalArea);
std::uint32_t MoveUserDataFileEx(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                                 std::uint32_t flags, bool generalArea);
std::uint32_t RemoveUserDataDirectory(const std::wstring& root, const std::wstring& name, bool generalArea);
std::uint32_t SetUserDataFileAttributes(const std::wstring& root, const std::wstring& name, std::uint32_t attributes,
                                        bool generalArea);

}  // namespace TRUVKOB
