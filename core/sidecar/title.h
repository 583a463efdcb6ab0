#pragma once
// The title type the non-real-time metadata and disc metadata documents share.

#include <optional>
#include <string>
#include "core/sidecar/positioned.h"

namespace lumbra {

struct Title {
    struct Alias {
        std::string text;
        std::optional<std::string> lang;
    };

    // The elaborated form keeps the type reachable next to the member of the same name.
    std::optional<Positioned<struct Alias>> Alias;
    std::string usAscii;
};

}  // namespace lumbra
