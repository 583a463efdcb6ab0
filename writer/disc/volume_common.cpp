#include "writer/disc/volume_common.h"

#include <sys/stat.h>
#include <utf8.h>
#include "platform/discfs/discfs.h"

namespace AnnulusFileIO {

std::string nativePath(const std::wstring& path) {
    std::wstring p = path;
    if (p.rfind(L"\\\\?\\", 0) == 0) p.erase(0, 4);
    std::string out;
    out.reserve(p.size());
    for (wchar_t c : p) {
        auto cp = static_cast<std::uint32_t>(c == L'\\' ? L'/' : c);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        utf8::append(static_cast<char32_t>(cp), std::back_inserter(out));
    }
    return out;
}

std::wstring widePath(const std::string& path) {
    std::wstring out;
    if (utf8::is_valid(path.begin(), path.end())) utf8::utf8to32(path.begin(), path.end(), std::back_inserter(out));
    return out;
}

std::string volumeRootFor(const std::string& path) {
    if (path.empty() || path.front() != '/') return {};
    std::string root = path;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The root a caller named is the volume of every path below it; a state's name below it is
    // a stray file of it, one above it no root of its files.
    if (std::string named = discfs::namedVolumeRootOf(root); !named.empty()) return named;
    struct stat st{};
    if (::lstat((root + "/" + discfs::kStateFileName).c_str(), &st) == 0) return root;
    const std::string above = discfs::volumeRootOf(root);
    return above.empty() ? root : above;
}

}  // namespace AnnulusFileIO
