#pragma once
// Content ids, the classes of names callers give, the name checks, the free automatic id and the
// process-wide clip limit.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace VolumeNaming {

inline constexpr std::uint32_t kErrNotPermitted = 0x87000001;
inline constexpr std::uint32_t kErrBadName = 0x87000002;

inline constexpr int kAutoIdClass = 0;
inline constexpr int kUserIdClass = 1;
inline constexpr int kOtherNameClass = 2;

inline constexpr int kAutoIdFirst = 5000;
inline constexpr int kAutoIdLast = 9999;
inline constexpr std::size_t kAliasByteLimit = 56;

bool hasComponentIdForm(const std::wstring& name);  // P and 4 digits, P0000 included
bool isValidComponentId(const std::wstring& name);  // P0001 to P9999
int classifyClipName(const std::wstring& name);
int classifyComponentName(const std::wstring& name);
bool isValidComponentName(const std::wstring& name, std::int32_t mode);

std::wstring makeClipId(int number);
std::wstring makeComponentId(int number);

// True for names the file system would take as a device ("CON", "LPT1.XML", ...).
bool isDeviceName(const std::wstring& name);
// A name a caller may give to a clip (component when component is set) in a naming mode.
std::uint32_t checkContentsName(const std::wstring& name, int namingMode, bool component);
bool isRenamePermitted(int namingMode, const std::wstring& oldName, const std::wstring& newName, bool component);
std::uint32_t checkRename(int namingMode, const std::wstring& oldName, const std::wstring& newName, bool component);

// The first free number after the highest one in use, wrapping once to the range's start.
std::optional<int> findFreeIdInRange(const std::set<int>& used, int first = kAutoIdFirst, int last = kAutoIdLast);
std::optional<std::wstring> findFreeAutoClipId(const std::optional<std::set<int>>& usedClipNumbers);
std::optional<std::wstring> findFreeAutoComponentId(const std::optional<std::set<int>>& usedComponentNumbers);

// The ids that the entries of a contents folder (its layout path) hold, whatever their kind or
// mark: "C0002", "~C0002", "$C0002" and "$1C0002" all hold C0002, be they folders, files, FIFOs or
// links. A content's folder could not take such a name at its end, so no new or renamed content
// is ever given one of them.
std::set<std::wstring> heldIds(const std::wstring& folderPath);
// The numbers of the held ids of the id form of the letter (C, P or E).
std::set<int> heldNumbers(const std::wstring& folderPath, wchar_t letter);
std::set<int> numbersOf(const std::set<std::wstring>& ids, wchar_t letter);
// An id of the contents folder of the letter (C, P or E): the letter and four digits.
bool isContentsId(wchar_t letter, const std::wstring& id);

// Clip entries an INDEX.XML of that volume may hold; 0 until its tree was checked. Each volume
// keeps its own: the index parses on it take that one.
int getClipLimit(const std::wstring& volumePath);
void setClipLimit(const std::wstring& volumePath, int limit);
int clipLimitFor(bool writeOnce, bool tripleLayerRewritable);

}  // namespace VolumeNaming
