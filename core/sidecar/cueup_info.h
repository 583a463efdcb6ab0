#pragma once
// The cue-up history of a disc: clip and sequential entries with their start timing.

#include <ios>
#include <optional>
#include <string>
#include <vector>
#include <libxml/tree.h>
#include "core/companion/umid_text.h"
#include "core/sidecar/positioned.h"
#include "core/sidecar/smpte_timecode.h"

namespace lumbra {

struct CueupInfo {
    struct ClipEssence {
        std::string uri;
        std::optional<Umid> umid;
        smptetimecode::Timecode ftc;  // all zero when absent
    };

    std::vector<Positioned<ClipEssence>> clip;
    std::vector<Positioned<ClipEssence>> sequential;
    std::streampos position{std::streamoff(0)};  // of the history element
};

class CueupInfoParser {
public:
    CueupInfoParser() = default;
    virtual ~CueupInfoParser() = default;

    CueupInfo parse(const xmlDoc* doc) const;
    // True for the root cueupinfo in the 2.10 namespace; fails "has root node".
    bool isCueupInfo(const xmlDoc* doc) const;
};

}  // namespace lumbra
