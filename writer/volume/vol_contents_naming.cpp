/*
 * Sorts clip and component names into automatic ids, user ids and other names, and builds the name
 * checks, rename checks and id allocation on those classes. A check classifies the name first,
 * then validates it under the rule for its class, and returns 0 or an error code. For allocation,
 * the ids held by a folder's entries are reduced to a set of numbers, which the caller passes to
 * the free-id search. Apart from the clip limit, which the index builder keeps for each volume, no
 * state is held here.
 */
#include "writer/volume/vol_contents_naming.h"

#include <algorithm>
#include <cwchar>
#include <vector>
#include "writer/base/UtilFiles.h"
#include "writer/disc/volume_common.h"
#include "writer/volume/vol_repair.h"
#include "writer/xml/xml_index_builder.h"

namespace VolumeNaming {
namespace {

bool hasIdForm(const std::wstring& name, wchar_t letter) {
    if (name.size() != 5 || name[0] != letter) return false;
    for (std::size_t i = 1; i < 5; ++i)
        if (name[i] < L'0' || name[i] > L'9') return false;
    return true;
}

// Reads four digits without checking them, so the caller must have established the id form first.
// "C0123" gives 123.
int idNumber(const std::wstring& name) {
    int n = 0;
    for (std::size_t i = 1; i < 5; ++i) n = n * 10 + (name[i] - L'0');
    return n;
}

// The valid flag is tested before any digit is read, because an invalid name may be shorter than
// five characters. 4999 is the last user number and 5000 the first automatic one.
int classify(const std::wstring& name, bool valid) {
    if (!valid) return kOtherNameClass;
    const int n = idNumber(name);
    if (n >= 1 && n < kAutoIdFirst) return kUserIdClass;
    if (n >= kAutoIdFirst && n <= kAutoIdLast) return kAutoIdClass;
    return kOtherNameClass;
}

// The width of 4 is a minimum, not a limit: 7 gives "C0007", but 10000 would give "C10000", which
// no longer has the id form. Callers must keep the number within 0 to 9999.
std::wstring makeId(wchar_t letter, int number) {
    wchar_t buf[16];
    std::swprintf(buf, 16, L"%lc%04d", static_cast<wint_t>(letter), number);
    return buf;
}

wchar_t upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

int classOf(const std::wstring& name, bool component) {
    return component ? classifyComponentName(name) : classifyClipName(name);
}

// The name's class picks the rule: ids are held to the strict id check (mode 1), other names to
// the free-name check (mode 2). This mode is separate from the caller's naming mode.
bool validByMode(const std::wstring& name, int cls, bool component) {
    const std::int32_t mode = cls == kOtherNameClass ? 2 : 1;
    if (!(component ? isValidComponentName(name, mode) : Util::isValidContentName(name, mode))) return false;
    // "." and ".." fail the dot rule of the free-name check; devices are refused here.
    return cls != kOtherNameClass || !isDeviceName(name);
}

}  // namespace

bool hasComponentIdForm(const std::wstring& name) { return hasIdForm(name, L'P'); }
bool isValidComponentId(const std::wstring& name) { return hasComponentIdForm(name) && name != L"P0000"; }

int classifyClipName(const std::wstring& name) { return classify(name, Util::isValidClipId(name)); }
int classifyComponentName(const std::wstring& name) { return classify(name, isValidComponentId(name)); }

bool isValidComponentName(const std::wstring& name, std::int32_t mode) {
    // A name of the id form is judged as an id in either mode, so P0000 cannot slip through as a
    // free name.
    if (mode == 1 || hasComponentIdForm(name)) return isValidComponentId(name);
    return Util::isValidFileNameUtf8(name, kAliasByteLimit);
}

std::wstring makeClipId(int number) { return makeId(L'C', number); }
std::wstring makeComponentId(int number) { return makeId(L'P', number); }

bool isDeviceName(const std::wstring& name) {
    // Only the part before the first dot counts, so "nul.xml" is tested as "NUL". Without a dot,
    // find returns npos and the whole name is kept.
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    for (auto& c : stem) c = upper(c);
    for (const wchar_t* d : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (stem == d) return true;
    // Exactly one digit must follow, so "COM1" matches while "COM10" does not.
    if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0))
        return stem[3] >= L'0' && stem[3] <= L'9';
    return false;
}

std::uint32_t checkContentsName(const std::wstring& name, int namingMode, bool component) {
    const int cls = classOf(name, component);
    // This comes before the validity check, so in naming mode 1 a malformed name such as P0000
    // yields kErrNotPermitted; in mode 2 it yields kErrBadName.
    if (namingMode == 1 && cls == kOtherNameClass) return kErrNotPermitted;
    return validByMode(name, cls, component) ? 0 : kErrBadName;
}

bool isRenamePermitted(int namingMode, const std::wstring& /*oldName*/, const std::wstring& newName, bool component) {
    if (namingMode == 1) return false;
    // No rename may hand out an automatic id: those are the volume manager's to give.
    return classOf(newName, component) != kAutoIdClass;
}

std::uint32_t checkRename(int namingMode, const std::wstring& oldName, const std::wstring& newName, bool component) {
    // Both names are validated before permission is considered, so a bad name is reported as
    // kErrBadName even in naming mode 1, where every rename is refused.
    if (!validByMode(oldName, classOf(oldName, component), component) ||
        !validByMode(newName, classOf(newName, component), component))
        return kErrBadName;
    return isRenamePermitted(namingMode, oldName, newName, component) ? 0 : kErrNotPermitted;
}

std::optional<int> findFreeIdInRange(const std::set<int>& used, int first, int last) {
    if (first > last) return std::nullopt;
    const auto lo = used.lower_bound(first);
    const auto hi = used.upper_bound(last);
    // Numbers outside the range don't count: with only 1 and 4999 in use, the answer is 5000.
    if (lo == hi) return first;
    // hi lies just past the last used number in the range, and the range is known to hold one, so
    // stepping back is valid.
    int n = *std::prev(hi);
    bool wrapped = false;
    for (;;) {
        if (n > last) {
            // Passing the end a second time means the whole range was walked from first and found
            // full. This is what ends the loop.
            if (wrapped) return std::nullopt;
            wrapped = true;
            n = first;
        }
        if (!used.count(n)) return n;
        ++n;
    }
}

std::optional<std::wstring> findFreeAutoClipId(const std::optional<std::set<int>>& used) {
    // An absent set means the numbers in use are not known, so no id is given; an empty set means
    // none are in use and gives C5000.
    if (!used) return std::nullopt;
    const auto n = findFreeIdInRange(*used);
    return n ? std::optional<std::wstring>(makeClipId(*n)) : std::nullopt;
}

std::optional<std::wstring> findFreeAutoComponentId(const std::optional<std::set<int>>& used) {
    if (!used) return std::nullopt;
    const auto n = findFreeIdInRange(*used);
    return n ? std::optional<std::wstring>(makeComponentId(*n)) : std::nullopt;
}

std::set<std::wstring> heldIds(const std::wstring& folderPath) {
    std::wstring folder = folderPath;
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    std::vector<std::wstring> names;
    std::set<std::wstring> ids;
    if (Util::getEntryList(volumeFsPath(folder), names))
        for (const std::wstring& n : names) ids.insert(n.size() > 5 ? n.substr(n.size() - 5) : n);
    return ids;
}

bool isContentsId(wchar_t letter, const std::wstring& id) {
    return id.size() == 5 && id[0] == letter &&
           std::all_of(id.begin() + 1, id.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

std::set<int> numbersOf(const std::set<std::wstring>& ids, wchar_t letter) {
    std::set<int> numbers;
    for (const std::wstring& id : ids)
        if (isContentsId(letter, id)) numbers.insert(std::stoi(id.substr(1)));
    return numbers;
}

std::set<int> heldNumbers(const std::wstring& folderPath, wchar_t letter) {
    return numbersOf(heldIds(folderPath), letter);
}

// The index builder's limit for the volume is the one its tree check sets: the one a parse of
// its INDEX.XML obeys.
int getClipLimit(const std::wstring& volumePath) {
    // Getter and setter derive the key in the same way, so a limit set through a path is found
    // again through that path.
    return metaIndexClipLimitSet(AnnulusFileIO::volumeRootFor(AnnulusFileIO::nativePath(volumePath)));
}
void setClipLimit(const std::wstring& volumePath, int limit) {
    metaSetIndexClipLimit(AnnulusFileIO::volumeRootFor(AnnulusFileIO::nativePath(volumePath)), limit);
}
int clipLimitFor(bool writeOnce, bool tripleLayerRewritable) { return writeOnce || tripleLayerRewritable ? 1200 : 300; }

}  // namespace VolumeNaming
