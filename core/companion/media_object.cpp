/*
 * Turns the src of an edit list's object into a kind, a found flag and, for MXF, MP4 and MOV, the
 * opened metadata. resolveMediaObject looks a UMID up in the media profile or joins a plain path
 * to its base folder, and an existing file then has to pass confinedRegularFile before it is
 * opened. A file that does not exist shows only in fileFound, while a refused or unreadable one
 * also adds an error to messages.
 */
#include "core/companion/media_object.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include "core/api/message_ids.h"
#include "core/companion/companion_media.h"
#include "core/companion/umid_text.h"
#include "core/movie/movie_metadata.h"
#include "core/sidecar/path.h"

namespace lumbra {

const std::map<std::string, std::uint32_t>& mediaObjectKinds() {
    static const std::map<std::string, std::uint32_t> kinds = {
        {"MXF", 0}, {"XML", 1}, {"BiM", 2}, {"KLV", 3}, {"LM-EDL", 4}, {"MP4", 5},
        {"MOV", 6}, {"JPG", 7}, {"AVI", 8}, {"PPN", 9}, {"private", 10}};
    return kinds;
}

std::string parentFolderOf(const std::string& path) {
    if (path.size() < 2) return path;
    // The search starts one character before the end, so a final separator does not count:
    // "C:\clips\" finds the one at index 2 and gives "C:\".
    const std::size_t last = path.find_last_of("/\\", path.size() - 2);
    if (last == std::string::npos) return path;
    // Steps back over a run of separators, so "/m/Clip//C0001M01.XML" gives "/m/Clip/" with a
    // single one at the end.
    std::size_t first = last;
    while (first > 0 && (path[first - 1] == '/' || path[first - 1] == '\\')) --first;
    return path.substr(0, first + 1);
}

std::string joinRelativePath(const std::string& folder, const std::string& name) {
    return util::path::combine(folder, !name.empty() && name[0] == '/' ? "." + name : name);
}

namespace {

std::string withSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Both paths absolute; compared after "." and ".." and doubled separators are resolved.
bool isInside(const std::string& path, const std::string& root) {
    // The closing separator ends the prefix at a whole folder name; without it "/m/Clip2/x" would
    // count as inside "/m/Clip".
    const std::string prefix = withSeparator(util::path::combine(root, "."));
    const std::string normalised = util::path::combine(path, ".");
    // The second test accepts the root itself, written without its final separator.
    return normalised.compare(0, prefix.size(), prefix) == 0 || withSeparator(normalised) == prefix;
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string upperCased(std::string text) {
    // toupper is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string extensionOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t separator = path.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: "Clip.d/C0001" has no extension.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return {};
    return path.substr(dot + 1);
}

std::uint32_t kindOf(const std::string& text) {
    const auto found = mediaObjectKinds().find(text);
    return found == mediaObjectKinds().end() ? kMediaObjectPrivate : found->second;
}

}  // namespace

std::string confinedRegularFile(const std::string& path, const std::string& root, std::string* why) {
    const auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return std::string();
    };
    // The spelling is judged first, so a path that climbs out with ".." is refused before it is
    // looked up.
    if (!isInside(path, root)) return refuse("outside the medium");
    const std::string spelled = util::path::resolve(path);
    if (spelled.empty()) return refuse("not found");
    // Symbolic links are followed before the root is compared, so none leads out of it.
    const std::string real = realPath(spelled);
    // The root is resolved too; if it were itself reached through a link, no resolved path would
    // begin with it.
    const std::string realRoot = realPath(root);
    if (real.empty() || realRoot.empty()) return refuse("not found");
    if (!isInside(real, realRoot)) return refuse("outside the medium");
    struct stat info {};
    if (::stat(real.c_str(), &info) != 0) return refuse("not found");
    // Opening a FIFO for reading would block until a writer appears; folders and devices are
    // turned away here as well.
    if (!S_ISREG(info.st_mode)) return refuse("not a regular file");
    return real;
}

void resolveMediaObject(MediaObject& object, const std::string& pathBase, const std::string& umidBase,
                        const MediaProfile* mediaProfile, std::vector<CollectedMessage>& messages,
                        const std::string& messagePrefix) {
    object.fileFound = false;
    object.kind = kMediaObjectPrivate;
    const std::string& src = object.prototype->src;
    std::string mediaPath;
    std::string root = umidBase;
    if (isUmidUrn(src)) {
        // Parsed before the profile is looked at, and outside the try block, so a malformed UMID
        // throws to the caller.
        const Umid umid = parseUmidUrn(src);
        if (!mediaProfile) return;
        const MediaProfile::Material* material = nullptr;
        for (const auto& entry : mediaProfile->Contents) {
            if (entry.value.umid && *entry.value.umid == umid) {
                material = &entry.value;
                break;
            }
        }
        if (!material) return;
        object.kind = kindOf(material->type);
        mediaPath = joinRelativePath(umidBase, material->uri);
    } else {
        const std::string extension = extensionOf(src);
        // SMI is matched in either case and is not in the table; the other extensions must match
        // it exactly.
        object.kind = upperCased(extension) == "SMI" ? kMediaObjectEditList : kindOf(extension);
        mediaPath = joinRelativePath(pathBase, src);
        // With pathBase "/m/Clip/" and umidBase "/m/", "../x" is still allowed. A pathBase outside
        // the medium is confined to itself.
        if (!isInside(pathBase, umidBase)) root = pathBase;
    }
    std::string why;
    std::string openPath;
    // Tested before existence, so a reference leading outside is reported even when nothing lies
    // there.
    if (!isInside(mediaPath, root)) {
        why = "outside the medium";
    } else if (util::path::exists(mediaPath)) {
        openPath = confinedRegularFile(mediaPath, root, &why);
    } else {
        return;
    }
    if (openPath.empty()) {
        messages.push_back({object.position, "error", E_XMLVALIDATOR_EDL_REFERRAL_INTEGRITY,
                            messagePrefix + " src '" + src + "' refused - " + why});
        return;
    }
    // Set before opening: a damaged file counts as found but has no media.
    object.fileFound = true;
    try {
        if (object.kind == kMediaObjectMXF) object.media = openMxfMediaObject(openPath);
        if (object.kind == kMediaObjectMP4 || object.kind == kMediaObjectMOV)
            object.media = readMovieCompanion(openPath)->masterMetadata;
    } catch (const std::exception& error) {
        // A damaged media file is a finding about that file; the list's other objects still count.
        messages.push_back({object.position, "error", E_XMLVALIDATOR_FILE_READ,
                            messagePrefix + " src '" + src + "' - cannot read media file '" + openPath + "' - " +
                                error.what()});
    }
}

}  // namespace lumbra
