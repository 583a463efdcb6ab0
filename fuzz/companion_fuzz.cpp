// The checks of a clip's non-real-time metadata file with the files around it: a clip folder is
// laid out afresh for each input and read as a check reads it (the companion files found, the
// clip's media, edit list and media profile read), then the NRT validator runs with its change
// tables. Input: a flag byte (bit 0: a synthesised clip beside the NRT file; bit 1: the media
// profile path given rather than searched for), then the NRT file, the media profile and the edit
// list, separated by NUL bytes.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>
#include "core/companion/clip_companion_check.h"
#include "core/companion/nrt_validator.h"
#include "fuzz/companion_clip.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Clip {
    fuzzsupport::TempFolder folder;
    std::string path = folder.write("C0001.MXF", fuzzsupport::companionClip().bytes);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Clip clip;
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::vector<std::string> parts(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 3) parts.emplace_back();
        else parts.back().push_back(static_cast<char>(data[i]));
    }
    parts.resize(3);

    const fuzzsupport::TempFolder folder;
    const std::string nrt = folder.write("Clip/C0001/C0001M01.XML", parts[0]);
    if (!parts[1].empty()) folder.write("MEDIAPRO.XML", parts[1]);
    if (!parts[2].empty()) folder.write("Clip/C0001/C0001E01.SMI", parts[2]);
    if (flags & 1) {
        std::error_code error;
        std::filesystem::create_hard_link(clip.path, folder.root() + "/Clip/C0001/C0001.MXF", error);
        if (error) std::abort();
    }
    const std::string profile = (flags & 2) ? folder.root() + "/MEDIAPRO.XML" : lumbra::findMediaProfilePath(nrt);

    fuzzsupport::SilentErrorHandler sink;
    try {
        const lumbra::ClipCompanionCheck check(nrt, profile, "", &sink);
        lumbra::NonRealTimeMetaValidator validator;
        validator.setErrorHandler(&sink);
        validator.validate(check);
    } catch (const std::exception&) {
        // A finding in a check.
    }
    return 0;
}
