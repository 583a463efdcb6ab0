#pragma once
// Why the disc writer refused a clip, in plain words: one line from the writer's error point and
// code and from what the check itself read of the file, for a user who cannot read the writer's
// step names.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "truv/types.h"
#include "truv/uuid.h"

namespace velk {
namespace veridane {

class MXFStatistics;

// What the check read of the clip that names what the disc writer refused.
struct RefusalFacts {
    std::optional<std::uint32_t> headerKag;
    bool hasFooter = false;
    std::uint64_t footerHeaderBytes = 0;  // as the footer partition pack counts them
    std::uint64_t footerIndexBytes = 0;
    std::int64_t duration = -1;  // frames; -1 unknown
    truv::MXFRational editRate;
    bool progressive = true;
    std::uint32_t videoKind = 0;  // 1 D-10, 3 MPEG-2 long GOP, 6 AVC (as format detection names them)
    std::pair<std::uint32_t, std::uint32_t> displaySize{0, 0};  // interlaced: the field height
    std::uint32_t bitRate = 0;  // as the picture descriptor gives it
    truv::KLVKey pictureCoding{};
    std::vector<std::uint32_t> trackChannels;  // channels of each sound track
    std::uint32_t channelCount = 0;
    std::uint32_t quantizationBits = 0;
    bool unresolvedReference = false;  // the check found a reference to a set the header does not hold
    std::string path;  // the file, re-read for what the check did not keep (a refused length form)
};

// The first KLV, in the order the disc writer walks the file up to its footer partition, whose
// length is not in the 4-byte BER long form.
struct LengthFormAt {
    std::uint64_t offset = 0;  // of its key
    std::uint8_t form = 0;     // the first byte of its length
    truv::KLVKey key{};
    std::uint32_t length = 0;  // in the long form
};
std::optional<LengthFormAt> firstLengthNotLongForm(const std::string& path);
// The offset of the first edit unit when it does not begin with a system item.
std::optional<std::uint64_t> firstEditUnitWithoutSystemItem(const std::string& path);
// The offset of the first picture element of no bytes.
std::optional<std::uint64_t> firstEmptyPicture(const std::string& path);

// The header's values from format detection; the check's own findings are added by the caller.
RefusalFacts refusalFactsOf(const MXFStatistics& statistics);

// The plain-reason line in the current language; always a line, general where the facts cannot
// name the cause.
std::string refusalReason(const util::uuid& errorPoint, std::uint32_t code, const RefusalFacts& facts);

}  // namespace veridane
}  // namespace velk
