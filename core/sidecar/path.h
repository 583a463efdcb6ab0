#pragma once
// The core's small layer over the file system. Paths are UTF-8; names are matched the way the
// disc layout's home platform matches them: letter case is ignored when the exact name is absent.

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

namespace util {
namespace path {

std::string current();
// directory must be absolute; "." and ".." of the result are resolved; "/" and "\" both separate.
std::string combine(const std::string& directory, const std::string& name);
bool is_relative(const std::string& path);

// The path as it is spelled on disk: the exact path when it exists, else the first entry of
// each folder whose name equals the wanted one ignoring ASCII letter case. Empty when none.
std::string resolve(const std::string& path);

bool exists(const std::string& path);
std::int64_t file_size(const std::string& path);        // -1 when unreadable
std::int64_t last_write_time(const std::string& path);  // seconds since 1970 UTC, -1 when unreadable
bool is_directory(const std::string& path);
// Throws std::ios_base::failure "Cannot create directory: <path>" on failure.
void create_directory(const std::string& path);
void remove_all(const std::string& path);

// Entry names of one directory (no "." or ".."), in the order the system returns them.
class file_list {
public:
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string*;
        using reference = const std::string&;

        struct impl;

        const_iterator() = default;
        explicit const_iterator(std::shared_ptr<impl> state) : m_state(std::move(state)) {}

        const std::string& operator*() const;
        const_iterator& operator++();
        bool operator==(const const_iterator& other) const;
        bool operator!=(const const_iterator& other) const { return !(*this == other); }

    private:
        bool exhausted() const;
        std::shared_ptr<impl> m_state;
    };

    explicit file_list(std::string directory) : m_directory(std::move(directory)) {}
    const_iterator begin() const;
    const_iterator end() const { return const_iterator(); }

private:
    std::string m_directory;
};

// ASCII case-insensitive equality of two names, as the companion lookups use it.
bool names_equal_ignoring_case(const std::string& a, const std::string& b);

}  // namespace path
}  // namespace util
