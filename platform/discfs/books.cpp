// The books: which blocks are free and which each file holds, and how they follow the files.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>
#include "platform/discfs/state_internal.h"

namespace discfs {

using namespace detail;

void allocate(State& state, const Area& area) {
    const std::uint64_t begin = area.start, end = begin + area.count;
    std::vector<Area> out;
    for (const Area& r : state.freeRuns) {
        const std::uint64_t rb = r.start, re = rb + r.count;
        if (r.zone != area.zone || re <= begin || rb >= end) {
            out.push_back(r);
            continue;
        }
        if (rb < begin) out.push_back({r.zone, r.start, static_cast<std::uint32_t>(begin - rb)});
        if (re > end) out.push_back({r.zone, static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(re - end)});
    }
    state.freeRuns.swap(out);
}

void release(State& state, const Area& area) {
    if (!areaInZone(state, area)) return;
    state.freeRuns.push_back(area);
    normalize(state.freeRuns);
}

std::uint64_t bookedBlocks(const State& state, const std::string& relative) {
    const auto it = state.extents.find(relative);
    std::uint64_t n = 0;
    if (it != state.extents.end())
        for (const Area& a : it->second) n += a.count;
    return n;
}

std::uint64_t freeBlocks(const State& state) {
    std::uint64_t n = 0;
    for (const Area& a : state.freeRuns) n += a.count;
    return n;
}

std::uint32_t bookFile(State& state, const std::string& relative, std::uint64_t blocks) {
    const std::uint64_t have = bookedBlocks(state, relative);
    if (have >= blocks) return 0;
    std::uint64_t need = blocks - have;
    if (freeBlocks(state) < need) return kErrorDiskFull;
    auto& list = state.extents[relative];
    const auto take = [&](const Area& run) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(need, run.count));
        const Area area{run.zone, run.start, n};
        Area* last = list.empty() ? nullptr : &list.back();
        if (last && last->zone == area.zone && std::uint64_t{last->start} + last->count == area.start &&
            std::uint64_t{last->count} + n <= 0xFFFFFFFFu)
            last->count += n;
        else
            list.push_back(area);
        allocate(state, area);
        need -= n;
    };
    // The file grows in place where the blocks behind it are free.
    if (!list.empty()) {
        const Area last = list.back();
        for (const Area& run : state.freeRuns)
            if (run.zone == last.zone && run.start == std::uint64_t{last.start} + last.count) {
                take(run);
                break;
            }
    }
    // Zone 1 first, the zone a file without extents reports; then the others in order.
    while (need > 0 && !state.freeRuns.empty()) {
        const auto inZone1 = std::find_if(state.freeRuns.begin(), state.freeRuns.end(),
                                          [](const Area& r) { return r.zone == 1; });
        take(inZone1 != state.freeRuns.end() ? *inZone1 : state.freeRuns.front());
    }
    return 0;
}

void trimFile(State& state, const std::string& relative, std::uint64_t blocks) {
    const auto it = state.extents.find(relative);
    if (it == state.extents.end()) return;
    std::vector<Area> kept;
    for (const Area& a : it->second) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks, a.count));
        if (n > 0) kept.push_back({a.zone, a.start, n});
        if (n < a.count) release(state, {a.zone, a.start + n, a.count - n});
        blocks -= n;
    }
    if (kept.empty()) state.extents.erase(it);
    else it->second = std::move(kept);
}

void dropFile(State& state, const std::string& relative) { trimFile(state, relative, 0); }

namespace {

// What the volume's folders hold, walked down from the root without following a link: each
// regular file's length, the folders being written, and what the walk saw whole.
struct VolumeFiles {
    std::map<std::string, std::uint64_t> files;  // regular files under names the books can hold
    std::set<std::string> folders;               // every folder met, listed or not
    std::set<std::string> listed;                // folders whose every name was seen ("" the root)
    std::vector<std::string> written;            // folders with a writing mark
    std::size_t budget = kMaxRuns;
    bool heldBack(const std::string& path) const {
        return std::any_of(written.begin(), written.end(),
                           [&](const std::string& f) { return path.size() > f.size() && path.rfind(f + "/", 0) == 0; });
    }
    // Whether the walk saw that no regular file stands at the path: a folder on its way was listed
    // whole without the next step as a folder, or the file's own folder without the file. A
    // folder it could not open, or did not reach, tells nothing.
    bool seenGone(const std::string& path) const {
        std::string folder;
        for (std::size_t slash = path.find('/');; slash = path.find('/', slash + 1)) {
            if (!listed.count(folder)) return false;
            if (slash == std::string::npos) return !files.count(path);
            const std::string next = path.substr(0, slash);
            if (!listed.count(next)) return !folders.count(next);
            folder = next;
        }
    }
};

void walkFolder(int folder, const std::string& prefix, VolumeFiles& out) {
    std::vector<std::string> names;
    {
        DIR* dir = ::fdopendir(::dup(folder));
        if (!dir) return;
        bool whole = true;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            // The driver's own files at the root are no files of the volume.
            if (prefix.empty() && name.rfind(kStateFileName, 0) == 0) continue;
            if (out.budget == 0) {
                whole = false;
                break;
            }
            --out.budget;
            names.push_back(name);
        }
        ::closedir(dir);
        if (whole) out.listed.insert(prefix.empty() ? std::string() : prefix.substr(0, prefix.size() - 1));
    }
    for (const std::string& name : names) {
        struct stat st{};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string relative = prefix + name;
        // A name the books cannot hold has no books: it is passed over, never booked.
        if (S_ISREG(st.st_mode)) {
            if (validRelativePath(relative)) out.files[relative] = static_cast<std::uint64_t>(st.st_size);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) continue;
        out.folders.insert(relative);
        // Below a path the books cannot hold no file has books to find, however deep it goes.
        if (relative.size() >= kMaxPathBytes) continue;
        const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        // A mark is a shared flock of the writer's; this probe's own open is a lock apart.
        if (::flock(sub, LOCK_EX | LOCK_NB) != 0) out.written.push_back(relative);
        else ::flock(sub, LOCK_UN);
        walkFolder(sub, relative + "/", out);
        ::close(sub);
    }
}

std::uint32_t walkVolume(const std::string& root, VolumeFiles& found) {
    struct stat st{};
    std::uint32_t error = 0;
    const int folder = openRoot(root, error, st);
    if (folder < 0) return error;
    walkFolder(folder, "", found);
    ::close(folder);
    return 0;
}

// Claimed blocks of one zone: start to end, disjoint.
using Claims = std::map<std::uint64_t, std::uint64_t>;

// The parts of the area that no claim holds yet, in order; they are claimed with it.
std::vector<Area> claimFree(Claims& claims, const Area& a) {
    std::vector<Area> out;
    std::uint64_t at = a.start;
    const std::uint64_t end = std::uint64_t{a.start} + a.count;
    auto it = claims.upper_bound(at);
    if (it != claims.begin() && std::prev(it)->second > at) at = std::prev(it)->second;
    for (; at < end; ++it) {
        const std::uint64_t stop = it == claims.end() ? end : std::min(end, it->first);
        if (stop > at) out.push_back({a.zone, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(stop - at)});
        if (it == claims.end()) break;
        at = std::max(at, it->second);
    }
    for (const Area& part : out) claims[part.start] = std::uint64_t{part.start} + part.count;
    return out;
}

// The books made again from the files: each file keeps its extents in order, less what a file
// before it holds, up to its length; the free runs are every block no file holds; a file short
// of its length books the rest. Records of files the walk saw gone are dropped; those it could
// not see (an unreadable folder, one being written) stay.
void rebuildBooks(State& s, const VolumeFiles& found) {
    std::map<std::uint32_t, Claims> claims;
    std::map<std::string, std::vector<Area>> kept;
    // Files being written claim first, then the files seen, then records the walk could not check.
    const auto rank = [&](const std::string& path) {
        return found.heldBack(path) ? 0 : found.files.count(path) ? 1 : found.seenGone(path) ? 3 : 2;
    };
    std::vector<std::pair<int, const std::string*>> order;
    for (const auto& file : s.extents) order.emplace_back(rank(file.first), &file.first);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [fileRank, name] : order) {
        const std::string& path = *name;
        const std::vector<Area>& areas = s.extents.at(path);
        if (fileRank == 3) continue;
        std::uint64_t room = fileRank == 1 ? blocksFor(found.files.at(path)) : ~std::uint64_t{0};
        std::vector<Area> list;
        for (const Area& a : areas) {
            if (room == 0) break;
            const Area wanted{a.zone, a.start, static_cast<std::uint32_t>(std::min<std::uint64_t>(room, a.count))};
            for (const Area& part : claimFree(claims[a.zone], wanted)) {
                room -= part.count;
                if (!list.empty() && list.back().zone == part.zone &&
                    std::uint64_t{list.back().start} + list.back().count == part.start)
                    list.back().count += part.count;
                else
                    list.push_back(part);
            }
        }
        if (!list.empty()) kept[path] = std::move(list);
    }
    s.extents = std::move(kept);
    s.freeRuns.clear();
    for (const Zone& z : s.zones) {
        std::uint64_t at = 0;
        for (const auto& [start, end] : claims[z.id]) {
            if (start > at) s.freeRuns.push_back({z.id, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(start - at)});
            at = end;
        }
        if (z.blocks > at) s.freeRuns.push_back({z.id, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(z.blocks - at)});
    }
    normalize(s.freeRuns);
    // A file the volume has no room for keeps the books it has.
    for (const auto& [path, length] : found.files)
        if (!found.heldBack(path)) bookFile(s, path, blocksFor(length));
}

}  // namespace

std::uint32_t reconcileBooks(const std::string& root, std::size_t* changed) {
    std::size_t moved = 0;
    const std::uint32_t error = tidyState(root, [&](State& s) -> std::uint32_t {
        VolumeFiles found;
        if (const std::uint32_t walkError = walkVolume(root, found)) return walkError;
        const std::map<std::string, std::vector<Area>> before = s.extents;
        rebuildBooks(s, found);
        const auto& after = s.extents;
        for (auto a = before.begin(), b = after.begin(); a != before.end() || b != after.end();) {
            if (b == after.end() || (a != before.end() && a->first < b->first)) {
                ++moved;
                ++a;
            } else if (a == before.end() || b->first < a->first) {
                ++moved;
                ++b;
            } else {
                moved += a->second != b->second;
                ++a;
                ++b;
            }
        }
        return 0;
    });
    if (changed) *changed = moved;
    return error;
}

namespace {

std::uint32_t findingsOnce(const std::string& root, std::vector<std::string>& findings) {
    findings.clear();
    State s;
    if (const std::uint32_t error = readState(root, s)) return error;
    VolumeFiles found;
    if (const std::uint32_t error = walkVolume(root, found)) return error;
    if (const std::string journal = journalFinding(root); !journal.empty()) findings.push_back(journal);
    // Every block once, free or a file's.
    std::vector<Area> all = s.freeRuns;
    for (const auto& [path, areas] : s.extents) {
        all.insert(all.end(), areas.begin(), areas.end());
        if (!found.heldBack(path) && found.seenGone(path)) findings.push_back("books of a file that is gone: " + path);
    }
    std::sort(all.begin(), all.end(), [](const Area& a, const Area& b) { return std::tie(a.zone, a.start) < std::tie(b.zone, b.start); });
    std::uint64_t lost = 0, twice = 0;
    for (const Zone& z : s.zones) {
        std::uint64_t at = 0;
        for (const Area& a : all) {
            if (a.zone != z.id) continue;
            const std::uint64_t end = std::uint64_t{a.start} + a.count;
            if (a.start > at) lost += a.start - at;
            else twice += std::min(at, end) - a.start;
            at = std::max(at, end);
        }
        if (z.blocks > at) lost += z.blocks - at;
    }
    if (lost) findings.push_back(std::to_string(lost) + " blocks neither free nor any file's");
    if (twice) findings.push_back(std::to_string(twice) + " blocks booked twice");
    return 0;
}

}  // namespace

std::uint32_t booksFindings(const std::string& root, std::vector<std::string>& findings) {
    // The books are read before the folders are walked: a change between the two (a rename on
    // disk, its books a moment later) is no finding, and a second look tells.
    for (int look = 0; look < 2; ++look)
        if (const std::uint32_t error = findingsOnce(root, findings); error || findings.empty()) return error;
    return 0;
}

}  // namespace discfs
