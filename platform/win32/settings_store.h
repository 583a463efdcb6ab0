#pragma once
// Stands in for the registry: an INI file named by VERIDANE_SETTINGS_FILE, one section per key
// path ("[SOFTWARE\Maker\Product]"), "name=value" lines. No file, no section or no value means
// the caller's default applies.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win32 {

inline constexpr const char* kSettingsFileVariable = "VERIDANE_SETTINGS_FILE";

// A DWORD value: decimal or 0x-prefixed hexadecimal; nothing when absent or not a number.
std::optional<std::uint32_t> readSettingsDword(const std::wstring& key, const std::wstring& name);
std::optional<std::wstring> readSettingsString(const std::wstring& key, const std::wstring& name);
// The names of the keys directly under key, in the order the file first names them.
std::vector<std::wstring> listSettingsSubKeys(const std::wstring& key);

}  // namespace win32
