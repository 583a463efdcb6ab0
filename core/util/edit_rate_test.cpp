/*
 * Checks the rounding on whole, fractional and extreme rates, and that a denominator of zero or
 * less is refused before the division.
 */
#include "core/util/edit_rate.h"

#include <gtest/gtest.h>

#include <limits>
#include "core/util/assertion.h"

TEST(EditRate, CeilingOfTheRate) {
    // With big over big the sum n + d - 1 is 2^32 - 3, which only fits because the arithmetic is
    // 64-bit; the quotient is then 1.
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    const struct {
        truv::MXFRational rate;
        std::int64_t expected;
    } cases[] = {
        {{25, 1}, 25}, {{50, 1}, 50}, {{24000, 1001}, 24}, {{30000, 1001}, 30},
        {{60000, 1001}, 60}, {{big, 1}, big}, {{big, big}, 1}, {{0, 1}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, util::editRateCeiling(c.rate)) << c.rate.numerator << "/" << c.rate.denominator;
}

TEST(EditRate, ZeroOrNegativeDenominatorFailsInsteadOfDividing) {
    for (const truv::MXFRational rate : {truv::MXFRational{25, 0}, truv::MXFRational{0, 0},
                                         truv::MXFRational{25, -1}}) {
        try {
            util::editRateCeiling(rate);
            // ADD_FAILURE does not leave the test, so the remaining rates are still tried.
            ADD_FAILURE() << rate.numerator << "/" << rate.denominator;
        } catch (const util::assertion_failure& e) {
            EXPECT_STREQ("assertion failure: valid edit rate", e.what());
        }
    }
}
