#pragma once
// The files recorded around one clip, found and read for the checks of its non-real-time
// metadata: the NRT record, the clip's media, its edit list, the media profile and a proxy.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <libxml/tree.h>
#include "core/companion/companion_media.h"
#include "core/companion/edl_media_objects.h"
#include "core/sidecar/edl.h"
#include "core/sidecar/media_profile.h"
#include "core/sidecar/nrt_meta.h"
#include "truv/ErrorHandler.h"
#include "truv/MasterMetadata.h"

namespace lumbra {

enum CompanionKind : std::uint32_t {
    kCompanionNone = 0,
    kCompanionMXF = 1,
    kCompanionMP4 = 2,
    kCompanionMOV = 3,
    kCompanionSMI = 4,
};

// Built once, read by the NRT checks, never changed. The error handler is borrowed and may be null.
class ClipCompanionCheck {
public:
    // The embedded NRT of a clip: the document is schema-valid; clipRecord is what the read of the
    // clip's MXF file gathered.
    ClipCompanionCheck(const std::string& nrtPath, const xmlDoc* nrtDocument, const std::string& clipPath,
                       std::shared_ptr<ClipMediaMetadata> clipRecord, truv::ErrorHandler* handler);
    // An NRT side file checked without its MXF file.
    ClipCompanionCheck(const std::string& nrtPath, const std::string& mediaProfilePath,
                       const std::string& proxyPath, truv::ErrorHandler* handler);

    std::string nrtPath;
    std::string nrtFolder;
    std::string nrtFileName;
    std::string parentFolder;
    std::string clipBaseName;
    std::string clipFile;
    bool clipFileGiven = false;
    NonRealTimeMeta nrt;
    std::uint32_t companionKind = kCompanionNone;
    std::shared_ptr<ClipMediaMetadata> companion;
    std::shared_ptr<Edl> edl;
    EdlMediaObjectCalculator edlCalculator;
    std::shared_ptr<MediaProfile> mediaProfile;
    std::shared_ptr<truv::TRUVMasterMetadata> proxy;

    std::string mediaProfilePath;  // the one searched for or given; empty when none
    std::string proxyPath;         // the proxy file opened; empty when none

private:
    void listClipFiles(const std::string& path, const std::string& clipPath);
    void readCompanions(truv::ErrorHandler* handler, const std::string& profilePath);
    void readMovie(const std::string& path, truv::ErrorHandler* handler);
    void chooseProxy(truv::ErrorHandler* handler);
    std::string companionName(const std::string& suffix) const;
    std::string companionPath(const std::string& name) const;
    std::string clipOrCompanionName(const char* lower, const char* upper) const;
};

// Folder of the NRT file, then the folder above it, then (a clip in a folder named after it) one
// more up; the first candidate when none exists.
std::string findMediaProfilePath(const std::string& nrtPath);

// ".*<letter>\d{2}\.XML", whole name, letter case ignored.
bool matchesSidecarSuffix(const std::string& fileName, char letter);

}  // namespace lumbra
