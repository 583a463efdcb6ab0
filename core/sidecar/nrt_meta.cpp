#include "core/sidecar/nrt_meta.h"

#include "core/util/assertion.h"

namespace lumbra {

namespace {
// The drop-frame flag of an LTC word whose frames byte comes first.
const std::uint8_t dropFrameMask = 0x40;
}  // namespace

bool NonRealTimeMeta::LtcChangeTable::dropFrame() const {
    util::assert_true(!LtcChange.empty(), "has ltcchanges");
    const Bytes& first = LtcChange.front().value.value;
    return !first.empty() && (first[0] & dropFrameMask) != 0;
}

}  // namespace lumbra
