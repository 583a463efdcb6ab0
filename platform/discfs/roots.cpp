// Which volume a path is on. The volume is the root a caller named: a state file above it or
// further down is no root of the files between.

#include <sys/stat.h>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>
#include "platform/discfs/discfs.h"

namespace discfs {

namespace {

// The roots this process's callers named, the latest last; a few hundred at most are kept.
constexpr std::size_t kMostNamedRoots = 256;
std::mutex namedLock;
std::vector<std::string> named;

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Anything under the state's name marks a root: one that is no regular file makes the volume
// unrecognised, never its files plain ones.
bool holdsStateName(const std::string& folder) {
    struct stat st{};
    const std::string probe = (folder == "/" ? std::string() : folder) + "/" + kStateFileName;
    return ::lstat(probe.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isBelow(const std::string& path, const std::string& root) {
    return root == "/" ? path.size() > 1 : path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                                                path[root.size()] == '/';
}

// The innermost named root that the path lies below (or is, with `itself`) and that holds a state.
std::string namedRootFor(const std::string& path, bool itself) {
    std::lock_guard<std::mutex> guard(namedLock);
    std::string best;
    for (const std::string& root : named)
        if ((isBelow(path, root) || (itself && path == root)) && root.size() > best.size() && holdsStateName(root))
            best = root;
    return best;
}

}  // namespace

void nameVolumeRoot(const std::string& root) {
    if (root.empty() || root.front() != '/') return;
    const std::string r = withoutTrailingSlashes(root);
    std::lock_guard<std::mutex> guard(namedLock);
    const auto it = std::find(named.begin(), named.end(), r);
    if (it != named.end()) {
        if (it + 1 == named.end()) return;
        named.erase(it);
    }
    if (named.size() >= kMostNamedRoots) named.erase(named.begin());
    named.push_back(r);
}

std::string namedVolumeRootOf(const std::string& path) {
    if (path.empty() || path.front() != '/') return {};
    return namedRootFor(withoutTrailingSlashes(path), true);
}

std::string volumeRootOf(const std::string& path) {
    if (path.empty() || path.front() != '/') return {};
    if (std::string root = namedRootFor(withoutTrailingSlashes(path), false); !root.empty()) return root;
    // No caller of this process named the volume: the outermost root, one volume per medium, so a
    // state's name further down is a stray file of that volume, never a volume of its own.
    std::string folder = path;
    std::string root;
    while (!folder.empty()) {
        const std::size_t slash = folder.find_last_of('/');
        folder.resize(slash == std::string::npos ? 0 : slash);
        if (holdsStateName(folder.empty() ? "/" : folder)) root = folder.empty() ? "/" : folder;
    }
    return root;
}

}  // namespace discfs
