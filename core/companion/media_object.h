#pragma once
// Media objects of an edit list: what each one names, where that file lies, and the
// description of the media once it is opened.

#include <cstdint>
#include <ios>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "core/sidecar/edl.h"
#include "core/sidecar/media_profile.h"
#include "truv/MasterMetadata.h"
#include "truv/uuid.h"

namespace lumbra {

const std::map<std::string, std::uint32_t>& mediaObjectKinds();
constexpr std::uint32_t kMediaObjectMXF = 0;
constexpr std::uint32_t kMediaObjectEditList = 4;
constexpr std::uint32_t kMediaObjectMP4 = 5;
constexpr std::uint32_t kMediaObjectMOV = 6;
constexpr std::uint32_t kMediaObjectPrivate = 10;

// One finding waiting to be forwarded to the error handler.
struct CollectedMessage {
    std::streampos position{std::streamoff(0)};
    std::string level;  // "warning" or "error"
    util::uuid id;
    std::string text;
};

struct MediaObject {
    bool fileFound = false;
    std::uint32_t kind = kMediaObjectPrivate;
    std::streampos position{std::streamoff(0)};
    std::shared_ptr<Edl::MediaProtoAttrs> prototype;
    std::shared_ptr<truv::TRUVMasterMetadata> media;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint32_t clipBegin = 0;
    std::uint32_t clipEnd = 0;
    // False when neither the list nor the media tells where the object stops; end is then 0.
    bool endKnown = true;
};

// The folder that holds the path, with one trailing separator; a folder path given with a final
// separator gives its parent. A path without a separator comes back whole.
std::string parentFolderOf(const std::string& path);

// A name rooted at "/" is taken below the folder, never at the file-system root.
std::string joinRelativePath(const std::string& folder, const std::string& name);

// Whether path, after case matching and symbolic links, is a regular file inside root. Returns
// the path to open, or empty with the reason in why.
std::string confinedRegularFile(const std::string& path, const std::string& root, std::string* why);

// Fills kind, fileFound and media from the prototype's src. Paths are found below pathBase, UMID
// references below umidBase, the medium's root; a path may leave pathBase only towards that root.
// A refused reference or a media file that cannot be read is an error on messages, its text
// beginning with messagePrefix.
void resolveMediaObject(MediaObject& object, const std::string& pathBase, const std::string& umidBase,
                        const MediaProfile* mediaProfile, std::vector<CollectedMessage>& messages,
                        const std::string& messagePrefix);

}  // namespace lumbra
