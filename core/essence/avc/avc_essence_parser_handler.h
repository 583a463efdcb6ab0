#pragma once
// A listener of the AVC essence parser: one call per AVC picture element of the file.

#include <cstdint>
#include <vector>
#include "core/essence/avc/avc_records.h"

namespace velk {
namespace veridane {

class AVCEssenceParserHandler {
public:
    virtual ~AVCEssenceParserHandler() = default;
    // second is all zero unless first is a field picture followed by a delimiter in the element;
    // secondPresent: an access unit delimiter start code follows the first access unit.
    virtual void accessUnit(const AVCAccessUnitInfo& first, const AVCAccessUnitInfo& second, bool secondPresent,
                            std::vector<std::int32_t> firstNalTypes, std::vector<std::int32_t> secondNalTypes,
                            std::uint64_t elementLength) = 0;
};

}  // namespace veridane
}  // namespace velk
