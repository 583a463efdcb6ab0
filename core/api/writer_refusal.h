#pragma once
// Why the disc writer refused a clip, in plain words: one line from the writer's error point, code
// and refusal detail and from what the check itself read of the header, for a user who cannot read
// the writer's step names.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "truv/types.h"
#include "truv/uuid.h"
#include "writer/base/refusal_detail.h"

namespace velk {
namespace veridane {

class MXFStatistics;

// What the check read of the clip that names what the disc writer refused.
struct RefusalFacts {
    std::optional<std::uint32_t> headerKag;
    bool hasFooter = false;
    std::uint64_t footerHeaderBytes = 0;  // as the footer partition pack counts them
    std::uint64_t footerIndexBytes = 0;
    // The last partition pack the check read, when it is a footer's (of any status), and where.
    std::optional<truv::KLVKey> footerKey;
    std::uint64_t footerAt = 0;
    std::int64_t runIn = 0;  // bytes before the header partition
    std::int64_t duration = -1;  // frames; -1 unknown
    truv::MXFRational editRate;
    truv::MXFRational pictureSampleRate;  // the picture descriptor's SampleRate; 0/0 unknown
    bool progressive = true;
    std::uint32_t videoKind = 0;  // 1 D-10, 3 MPEG-2 long GOP, 6 AVC (as format detection names them)
    std::pair<std::uint32_t, std::uint32_t> displaySize{0, 0};  // interlaced: the field height
    std::uint32_t bitRate = 0;  // as the picture descriptor gives it
    truv::KLVKey pictureCoding{};
    std::vector<std::uint32_t> trackChannels;  // channels of each sound track
    std::uint32_t channelCount = 0;
    std::uint32_t quantizationBits = 0;
    bool unresolvedReference = false;  // the check found a reference to a set the header does not hold
    // What the writer's refusing check read itself: offsets, keys and values the line names.
    NorlWriter::RefusalDetail detail;
};

// The header's values from format detection; the check's own findings are added by the caller.
RefusalFacts refusalFactsOf(const MXFStatistics& statistics);

// The plain-reason line in the current language; always a line, general where the facts cannot
// name the cause.
std::string refusalReason(const util::uuid& errorPoint, std::uint32_t code, const RefusalFacts& facts);

}  // namespace veridane
}  // namespace velk
