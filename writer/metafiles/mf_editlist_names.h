#pragma once
// Edit-list ids ("E0001") and their file names, and the ids and aliases a volume's index already
// uses.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "writer/metalib/meta_records.h"

namespace NorlWriter {

// -1 for a text shorter than 5 characters; throws ImplException when characters 2..5 are no number.
std::int32_t parseEditlistNumber(const std::u16string& text);
std::u16string formatEditlistId(std::int32_t number);
// The free edit-list number (1 to 99) among the used ones, the excluded one counting as free:
// the lowest or the highest; none when every number is used.
std::optional<std::int32_t> findFreeEditlistNumber(const std::vector<std::int32_t>& used, std::int32_t excluded,
                                                   bool lowest);

class EditlistNaming {
public:
    // metaFile: names of the edit list's metadata file ("M01") rather than of the list ("E01").
    explicit EditlistNaming(bool metaFile) : m_metaFile(metaFile) {}
    bool isIdForm(const std::u16string& text, bool rangeCheck) const;
    bool isValidId(const std::u16string& text, bool rangeCheck) const;
    bool isValidFileName(const std::u16string& text) const;
    bool isValidFullName(const std::u16string& text, std::u16string* id, bool rangeCheck) const;
    bool isValidTarget(const std::u16string& text) const;
    bool isValidName(const std::u16string& text, std::int32_t mode) const;
    std::u16string getIdPart(const std::u16string& text) const { return text.substr(0, 5); }
    std::u16string toEditlistId(const std::u16string& text) const;
    std::u16string makeFileName(const std::u16string& id) const { return id + suffix(); }
    std::u16string stripSuffix(const std::u16string& text) const;

private:
    std::u16string suffix() const { return m_metaFile ? u"M01" : u"E01"; }
    bool m_metaFile;
};

// Lookups over an index read through the library (aliases applied); a null index has no data.
class ContentsIdCache {
public:
    explicit ContentsIdCache(const IdxIndex* index) : m_index(index) {}
    bool getEditlistIds(std::vector<std::u16string>& out) const;
    bool getEditlistCount(std::int32_t* count) const;
    // ok false without an index.
    bool hasEditlistId(const std::u16string& id, bool* found) const;
    std::optional<std::u16string> findFreeEditlistIdEx(std::int32_t excluded) const;
    std::optional<std::u16string> findFreeEditlistId(std::int32_t excluded) const;
    bool findIdByAliasName(const std::u16string& alias, bool* found, std::u16string* id) const;
    bool findAliasNameById(const std::u16string& id, bool* found, std::u16string* alias) const;

private:
    std::optional<std::u16string> findFree(std::int32_t excluded, bool lowest) const;
    const IdxIndex* m_index;
};

}  // namespace NorlWriter
