#pragma once
// The disc as a whole: its identifier, initialisation date, titles, key frame and user data.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <libxml/tree.h>
#include "core/companion/umid_text.h"
#include "core/sidecar/date_time.h"
#include "core/sidecar/positioned.h"
#include "core/sidecar/title.h"

namespace lumbra {

struct DiscMeta {
    struct DiscKeyFrame {
        std::optional<std::string> clipId;
        std::optional<std::string> uri;
        std::optional<Umid> umid;
        std::uint32_t frameCount = 0;
    };
    struct UserSpecificDate {
        DateTime value;  // the time of reading when the document gives none
        std::string type;
    };

    DiscMeta();

    Positioned<std::string> QarinIdRef;
    Positioned<DateTime> InitializedDate;  // the time of construction until read
    std::optional<Positioned<Title>> MainTitle;
    std::vector<Positioned<Title>> SubTitle;
    std::optional<Positioned<struct DiscKeyFrame>> DiscKeyFrame;
    std::vector<Positioned<struct UserSpecificDate>> UserSpecificDate;
    std::optional<Positioned<std::string>> UserDiscId;
    std::optional<Positioned<std::string>> Description;
};

class DiscMetaParser {
public:
    DiscMetaParser() = default;
    virtual ~DiscMetaParser() = default;

    DiscMeta parse(const xmlDoc* doc) const;
    // True for the root DiscMeta in the 2.00 namespace; fails "has root node".
    bool isDiscMeta(const xmlDoc* doc) const;
};

}  // namespace lumbra
