// Every side-file reader over a file made of the input: the kind the document claims picks the
// reader (non-real-time metadata, media profile, the three edit-list kinds, disc metadata, cue-up
// information); an edit list then goes through the media-object calculator with a fixed profile.
// The readers turn damage into exceptions the check reports, so only faults count here.
#include <exception>
#include <string>
#include <vector>
#include "core/companion/edl_media_objects.h"
#include "fuzz/fuzz_support.h"
#include "core/sidecar/sidecar_reader.h"

namespace {

const char kProfile[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<MediaProfile xmlns="urn:schemas-lumbraMedia:mediaProfile" createdAt="2016-01-25T10:00:00+09:00" version="2.30">
<Properties><System systemId="0123" systemKind="QORVA" masterVersion="1.0"/></Properties>
<Contents><Material uri="./Clip/C0001.MXF" type="MXF" fps="50i" dur="300" umid="060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1"/></Contents>
</MediaProfile>
)";

struct Folder {
    fuzzsupport::TempFolder folder;
    std::string profilePath = folder.write("MEDIAPRO.XML", kProfile);
    lumbra::MediaProfile profile = lumbra::readMediaProfile(profilePath, nullptr);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumbra;
    static Folder folder;
    fuzzsupport::SilentErrorHandler sink;
    const std::string text = fuzzsupport::textOf(data, size);
    XmlFileType kind = XmlFileType::None;
    {
        auto doc = makeSharedDoc(readXmlFromMemory(text, nullptr, &sink));
        if (!doc) return 0;
        kind = detectXmlFileType(doc.get()).type;
    }
    const std::string path = folder.folder.write("Clip/C0001X01.XML", text);
    try {
        switch (kind) {
        case XmlFileType::NonRealTimeMeta: readNonRealTimeMeta(path, &sink); break;
        case XmlFileType::MediaPro: readMediaProfile(path, &sink); break;
        case XmlFileType::DiscMeta: readDiscMeta(path, &sink); break;
        case XmlFileType::CueupInfo: readCueupInfo(path, &sink); break;
        case XmlFileType::ClipInfo:
        case XmlFileType::EditList:
        case XmlFileType::TakeInfo: {
            const Edl edl = readEdl(path, &sink);
            EdlMediaObjectCalculator calculator;
            std::vector<CollectedMessage> messages;
            calculator.calculate(edl.kind, folder.folder.root() + "/Clip/", folder.profilePath,
                                 edl.smil.value.body.value.par, &folder.profile, messages);
            calculator.duration();
            break;
        }
        case XmlFileType::None: break;
        }
    } catch (const std::exception&) {
        // A finding in a check.
    }
    return 0;
}
