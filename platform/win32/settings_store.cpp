/*
 * Looks up values in an INI-style file named by an environment variable, with section names
 * standing for backslash-separated keys. Each call reads the file again, so there is no cache and
 * a change is seen by the next call. Keys and names are converted to UTF-8 and compared with the
 * file's bytes, ignoring case, and only the results are turned back into wide text. A missing
 * file, a missing entry and unusable text all give an empty result.
 */
#include "platform/win32/settings_store.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <utf8.h>

namespace win32 {

namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;

// Also strips the carriage return that a CRLF file leaves at the end of each line. Blank text
// gives an empty string.
std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::string();
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

bool sameKey(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values, which a plain char can have for UTF-8
        // bytes above 0x7F.
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (std::tolower(ca) != std::tolower(cb)) return false;
    }
    return true;
}

// The settings file's lines, trimmed, without empty and comment lines; false without a file.
bool readSettingsLines(std::vector<std::string>& lines) {
    const char* path = std::getenv(kSettingsFileVariable);
    if (!path || !*path) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // At most the cap is ever held: a file without line ends must not become one huge line.
    std::string text(kMaxFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // End of file is reached only when the read ran out before filling the buffer; otherwise the
    // last line may be incomplete.
    const bool whole = in.eof();
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        // A line the cap cuts is not read.
        if (end == std::string::npos && !whole) break;
        // The last line of a complete file may lack a line end. begin then becomes size + 1 and
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(begin, end - begin));
        begin = end + 1;
        if (!line.empty() && line[0] != ';' && line[0] != '#') lines.push_back(std::move(line));
    }
    return true;
}

// The key a section line "[key]" names; empty for any other line.
std::string sectionOf(const std::string& line) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::string();
    return trim(line.substr(1, line.size() - 2));
}

// Returns the first match in file order. A section may appear several times; its parts are
// searched as if they were one.
std::optional<std::string> lookup(const std::wstring& key, const std::wstring& name) {
    std::string wantedKey, wantedName;
    try {
        utf8::utf32to8(key.begin(), key.end(), std::back_inserter(wantedKey));
        utf8::utf32to8(name.begin(), name.end(), std::back_inserter(wantedName));
    } catch (const utf8::exception&) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    if (!readSettingsLines(lines)) return std::nullopt;
    bool inSection = false;
    for (const std::string& line : lines) {
        // front() is valid because readSettingsLines drops empty lines. A malformed header such as
        // "[abc" also comes here and, for a non-empty key, closes the current section.
        if (line.front() == '[') {
            inSection = sameKey(sectionOf(line), wantedKey);
            continue;
        }
        if (!inSection) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first equals sign only, so "a=b=c" gives the value "b=c".
        if (sameKey(trim(line.substr(0, eq)), wantedName)) return trim(line.substr(eq + 1));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> readSettingsDword(const std::wstring& key, const std::wstring& name) {
    const auto text = lookup(key, name);
    if (!text || text->empty()) return std::nullopt;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    // Base 0 follows the C prefixes: "0x10" gives 16, "010" gives 8 and "10" gives 10.
    const unsigned long long value = std::strtoull(text->c_str(), &end, 0);
    // The whole text must be a number, so "12x" is refused. The minus sign needs its own test
    // because strtoull accepts it and wraps: "-18446744073709551615" would come out as 1.
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull || (*text)[0] == '-') return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::wstring> readSettingsString(const std::wstring& key, const std::wstring& name) {
    const auto text = lookup(key, name);
    if (!text) return std::nullopt;
    std::wstring out;
    // Checked first because utf8to32 throws on malformed input. An empty value passes and gives an
    // empty string, unlike a missing one.
    if (!utf8::is_valid(text->begin(), text->end())) return std::nullopt;
    utf8::utf8to32(text->begin(), text->end(), std::back_inserter(out));
    return out;
}

// Lists direct children only: for key A, the section [A\B] gives B, while [A\B\C] gives nothing.
std::vector<std::wstring> listSettingsSubKeys(const std::wstring& key) {
    std::vector<std::wstring> names;
    std::string prefix;
    try {
        utf8::utf32to8(key.begin(), key.end(), std::back_inserter(prefix));
    } catch (const utf8::exception&) {
        return names;
    }
    prefix += '\\';
    std::vector<std::string> lines;
    if (!readSettingsLines(lines)) return names;
    for (const std::string& line : lines) {
        const std::string section = sectionOf(line);
        // The size test also drops a section that is just the prefix and so has no child name.
        if (section.size() <= prefix.size() || !sameKey(section.substr(0, prefix.size()), prefix)) continue;
        const std::string rest = section.substr(prefix.size());
        if (rest.find('\\') != std::string::npos || !utf8::is_valid(rest.begin(), rest.end())) continue;
        std::wstring name;
        utf8::utf8to32(rest.begin(), rest.end(), std::back_inserter(name));
        // Repeated sections give one name, in the order of first appearance.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

}  // namespace win32
