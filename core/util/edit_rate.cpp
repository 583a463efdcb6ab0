/*
 * Rounds up by adding d - 1 before an integer division: 24000/1001 becomes 25000/1001, which gives
 * 24.
 */
#include "core/util/edit_rate.h"

#include "core/util/assertion.h"

namespace util {

std::int64_t editRateCeiling(const truv::MXFRational& rate) {
    assert_true(rate.denominator > 0, "valid edit rate");
    const std::int64_t n = rate.numerator;
    const std::int64_t d = rate.denominator;
    return (n + d - 1) / d;
}

}  // namespace util
